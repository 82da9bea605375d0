#include "service/uFuncoes.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/Arquivos.h"
#include "platform/Systemd.h"
#include "service/ArquivoDoDia.h"
#include "service/MensagemDoLog.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"

namespace uFuncoes {
namespace {

// The descriptors of standard output and standard error, which POSIX fixes.
constexpr int kSaidaPadrao = 1;
constexpr int kErroPadrao = 2;

// The room the line's buffers keep between lines.
constexpr size_t kEspacoMantido = 64 * 1024;

// Counted before the log's lock is taken, and read without it.
std::atomic<uint64_t> g_linhas[6] = {};
std::atomic<bool> g_eco{false};

// Writes the line (its prefix and its message in UTF-8, without a line break) to the standard
// streams it belongs on (see the header): `no_arquivo` tells whether the day's file took it,
// `repetida` whether it replaced an earlier line of the day there.
void CopiarParaFluxos(TTipoLog tipo, std::string_view prefixo, std::string_view mensagem, bool no_arquivo,
                      bool repetida) noexcept {
  try {
    const bool eco = g_eco.load();
    // An ERRO line the file already held goes to the journal no more than to the file.
    const bool erro_novo = tipo == TTipoLog::ERRO && !repetida;
    if (no_arquivo && !erro_novo && !eco) return;
    std::string linha;
    linha.reserve(prefixo.size() + mensagem.size() + 1);
    linha.append(prefixo).append(mensagem);
    // Whether standard error is the journal matters only for a new ERRO line or a line the file
    // did not take.
    const bool journal = (!no_arquivo || erro_novo) && plataforma::ErroPadraoNoJournal();
    if (!no_arquivo || (erro_novo && journal)) {
      std::string s;
      if (journal) {
        s = plataforma::PrefixoJournal(tipo == TTipoLog::ERRO ? plataforma::TPrioridade::ERRO
                                                              : plataforma::TPrioridade::INFORMACAO);
      }
      s.append(linha).push_back('\n');
      (void)plataforma::GravarTudo(kErroPadrao, s);
    }
    if (eco) (void)plataforma::GravarTudo(kSaidaPadrao, linha + "\n");
  } catch (...) {
    // Out of memory: the line stays where it got.
  }
}

// The line's prefix, as the format "%s %-10s = " gives it from the time as hh:mm:ss and the
// category's name.
std::string Prefixo(DataHora::TDateTime agora, TTipoLog tipo) {
  std::string p = "00:00:00 ";
  const int partes[] = {agora.Hora(), agora.Minuto(), agora.Segundo()};
  for (size_t i = 0; i < 3; ++i) {
    p[i * 3] = static_cast<char>('0' + partes[i] / 10 % 10);
    p[i * 3 + 1] = static_cast<char>('0' + partes[i] % 10);
  }
  const std::string nome = NomeTipoLog(tipo);
  p += nome;
  if (nome.size() < 10) p.append(10 - nome.size(), ' ');
  p += " = ";
  return p;
}

// The paths of the day's log file and of the file of 15 months before, worked out again when the
// day or the application folder changes, not at every line.
struct TNomesDoDia {
  int64_t dia = INT64_MIN;
  std::string aplicacao;  // the application folder they belong to
  std::string pasta;      // LOG/
  std::string hoje;       // LOG/LOG_yyyymmdd.TXT
  std::string antigo;     // the same 15 months before
};

// The log of the process: the day's file, the names of the day and the buffers of a line. One
// object (g_log below), made before main and alive until the process ends, owned by this unit.
// Every member is used under FMutex only, so that the service's thread and the worker thread
// write one line at a time and never read and rewrite the day's file together.
class TLogDoProcesso {
 public:
  // GravarLog's work, after the line was counted. Never throws.
  void Gravar(TTipoLog tipo, std::string_view mensagem) noexcept {
    try {
      std::lock_guard<std::mutex> lock(FMutex);
      try {
        GravarSerializado(tipo, mensagem);
      } catch (...) {
        FArquivo.Esquecer();
      }
    } catch (...) {
      // A log write that cannot be done is dropped: callers log from their own error handlers.
    }
  }

  size_t Memoria() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FArquivo.Memoria();
  }

  // Writes `texto` on standard output, between two lines of the log rather than amid one.
  void EscreverNoTerminal(std::string_view texto) {
    std::lock_guard<std::mutex> lock(FMutex);
    (void)plataforma::GravarTudo(kSaidaPadrao, texto);
  }

 private:
  void GravarSerializado(TTipoLog tipo, std::string_view mensagem);

  std::mutex FMutex;
  ArquivoDoDia::TArquivoDoDia FArquivo;
  TNomesDoDia FNomes;
  // The message in its two forms and the line, kept between lines so that a line allocates
  // nothing once they have grown to the longest message.
  std::string FMensagemUtf8, FMensagem8, FLinha;
};

void TLogDoProcesso::GravarSerializado(TTipoLog tipo, std::string_view mensagem) {
  // Both settings from one reading of config.ini, made at every write.
  const uConfigIni::TConfigFile::TOpcoesLog opcoes = uConfigIni::ConfigIni().OpcoesLog();
  if (tipo != TTipoLog::ERRO && !opcoes.Debug) return;

  const DataHora::TDateTime agora = DataHora::Agora();
  const std::string prefixo = Prefixo(agora, tipo);
  MensagemDoLog::Normalizar(mensagem, FMensagemUtf8, FMensagem8);
  ArquivoDoDia::TGravacao gravacao;
  try {
    std::string aplicacao = uDiretorios::DiretorioAplicacao();
    if (agora.Dias() != FNomes.dia || aplicacao != FNomes.aplicacao) {
      // Built whole before it replaces the names kept, so that a failure halfway leaves none of
      // it behind.
      TNomesDoDia nomes;
      nomes.dia = agora.Dias();
      nomes.aplicacao = std::move(aplicacao);
      nomes.pasta = nomes.aplicacao + "LOG/";
      nomes.hoje = nomes.pasta + NomeArquivoLog(agora);
      nomes.antigo = nomes.pasta + NomeArquivoLog(agora.SomarMeses(-15));
      FNomes = std::move(nomes);
      // The first line of the day deletes the file of 15 months before; later lines of that day
      // do not try again (a missing file or a failed deletion is ignored).
      std::error_code ignorado;
      std::filesystem::remove(FNomes.antigo, ignorado);
    }
    FLinha.assign(prefixo).append(FMensagem8);
    gravacao = FArquivo.Gravar(FNomes.hoje, FMensagem8, FLinha, opcoes.IgnorarRepetidos);
  } catch (...) {
    FArquivo.Esquecer();
    gravacao = {};
  }
  CopiarParaFluxos(tipo, prefixo, FMensagemUtf8, gravacao.no_arquivo, gravacao.no_arquivo && gravacao.repetida);
  // A rare long message does not keep its room for the rest of the run.
  for (std::string* t : {&FMensagemUtf8, &FMensagem8, &FLinha})
    if (t->capacity() > kEspacoMantido) std::string().swap(*t);
}

TLogDoProcesso g_log;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Log

std::string NomeArquivoLog(DataHora::TDateTime data) { return "LOG_" + data.Formatar("yyyymmdd") + ".TXT"; }

std::string NomeTipoLog(TTipoLog tipo) {
  switch (tipo) {
    case TTipoLog::NORMAL:
      return "NORMAL";
    case TTipoLog::BANCO:
      return "BANCO";
    case TTipoLog::SERVICO:
      return "SERVICO";
    case TTipoLog::ERRO:
      return "ERRO";
    case TTipoLog::ENVIAR:
      return "ENVIAR";
    case TTipoLog::RECEBER:
      return "RECEBER";
  }
  return {};
}

uint64_t ErrosGravados() noexcept { return LinhasGravadas(TTipoLog::ERRO); }

uint64_t LinhasGravadas(TTipoLog tipo) noexcept {
  const auto i = static_cast<size_t>(tipo);
  return i < std::size(g_linhas) ? g_linhas[i].load() : 0;
}

void DefinirEcoTerminal(bool ligado) noexcept { g_eco = ligado; }

void InformarProgresso(std::string_view arquivo, uint64_t feitos, uint64_t total) noexcept {
  if (!g_eco.load() || total <= kProgressoMinimo) return;
  try {
    std::string s =
        "\r" + std::string(arquivo) + ": " + std::to_string(feitos) + " de " + std::to_string(total) + " registros";
    if (feitos >= total) s += "\n";
    g_log.EscreverNoTerminal(s);
  } catch (...) {
  }
}

size_t MemoriaDoLog() noexcept {
  try {
    return g_log.Memoria();
  } catch (...) {
    return 0;
  }
}

std::string MensagemDoErro(const std::exception_ptr& erro) noexcept {
  try {
    try {
      std::rethrow_exception(erro);
    } catch (const std::exception& x) {
      return x.what();
    } catch (...) {
      return "erro desconhecido";
    }
  } catch (...) {
    return {};
  }
}

void GravarErroDaRotina(std::string_view rotina, std::string_view mensagem) noexcept {
  try {
    std::string linha = "ERRO \"";
    linha.append(rotina).append("\": ").append(mensagem);
    GravarLog(TTipoLog::ERRO, linha);
  } catch (...) {
    // Building the line ran out of memory: nothing more can be reported.
  }
}

void GravarLog(TTipoLog tipo, std::string_view mensagem) noexcept {
  if (const auto i = static_cast<size_t>(tipo); i < std::size(g_linhas)) ++g_linhas[i];
  g_log.Gravar(tipo, mensagem);
}

void IniciarLog(int tipo) noexcept {
  try {
    if (!uConfigIni::ConfigIni().Debug()) return;
    GravarLog(TTipoLog::NORMAL, std::string(80, '-'));
    if (tipo == 0) {
      GravarLog(TTipoLog::NORMAL, ">>> Iniciando geração de logs");
      GravarLog(TTipoLog::NORMAL, ">>> - Diretório envio: " + uDiretorios::DiretorioReceber());
    } else if (tipo == 1) {
      GravarLog(TTipoLog::NORMAL, ">>> Iniciando atualização");
      GravarLog(TTipoLog::NORMAL, ">>> - Diretório recebimento: " + uDiretorios::DiretorioEnviar());
    } else {
      GravarLog(TTipoLog::NORMAL, ">>> Transação desconhecida");
    }
    GravarLog(TTipoLog::NORMAL, ">>> - Banco de dados: " + uConfigIni::ConfigIni().Conexao().GetStringConexao());
    GravarLog(TTipoLog::NORMAL, "");
  } catch (...) {
  }
}

void FinalizarLog() noexcept {
  try {
    if (!uConfigIni::ConfigIni().Debug()) return;
    GravarLog(TTipoLog::NORMAL, "");
    GravarLog(TTipoLog::NORMAL, ">>> TERMINADO");
    GravarLog(TTipoLog::NORMAL, std::string(80, '-'));
  } catch (...) {
  }
}

}  // namespace uFuncoes
