#include "export/Exportacao.h"

#include <libxml/parser.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "exchange/ArquivosXML.h"
#include "service/FuncoesXML.h"
#include "service/uConfigIni.h"
#include "service/uFuncoes.h"

namespace Exportacao {
namespace {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

// A group of the grouped mode closes after this many files, or once this long has passed since
// its first file, whichever comes first, and at the end of the rows. Measured with the database's
// forced writes on (bench/exportar_documentos_bench): see Exportacao.h.
constexpr size_t kArquivosPorGrupo = 32;
constexpr std::chrono::milliseconds kDuracaoGrupo{250};

// The printer's CRO (see TExecucao::CRO), with the printer as a parameter so that one preparation
// serves every row of the run.
const char* const kSqlCRO =
    "SELECT FIRST 1 CRO\n"
    "FROM TB_REDUCAOZ\n"
    "WHERE 1=1\n"
    "AND ECF = :ECF\n"
    "AND DT_MOVIMENTO BETWEEN (CURRENT_DATE - 15) and CURRENT_DATE\n"
    "ORDER BY TB_REDUCAOZ.DT_MOVIMENTO DESC";

db::Comando& Preparado(db::Conexao& conexao, std::optional<db::Comando>& comando, const char* sql) {
  if (!comando) comando.emplace(conexao.Preparar(sql));
  return *comando;
}

// The name as the technician should read it in the log: a control character shown by its code
// ("#9"), since the log line must stay one line.
std::string NomeLegivel(std::string_view nome) {
  std::string r;
  for (const char c : nome) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32)
      r += "#" + std::to_string(u);
    else
      r += c;
  }
  return r;
}

// The failure of the file stage: its prefix, then (for the exports that name it) the system's
// text for the error of the call that failed and " - ", then the hand-over's message.
std::runtime_error FalhaDoArquivo(const TExportacao& exportacao, const std::exception& e) {
  std::string texto = exportacao.prefixo_arquivo;
  if (exportacao.arquivo_com_texto_do_sistema) texto += ArquivosXML::TextoErroSistema(e) + " - ";
  return std::runtime_error(texto + e.what());
}

// Writes the document into ARQUIVOS/RECEBER under its name (see ArquivosXML::SalvarArquivoXML); a
// failure rises with the file stage's text.
void Entregar(const TExportacao& exportacao, const TEntrega& entrega, ArquivosXML::TSincronizacao sincronizacao) {
  try {
    if (!NomeArquivoValido(entrega.arquivo))
      throw ArquivosXML::ErroGravacao("Nome de arquivo inválido \"" + NomeLegivel(entrega.arquivo) + "\"", EINVAL);
    ArquivosXML::SalvarArquivoXML(entrega.documento, entrega.arquivo, sincronizacao);
  } catch (const std::exception& e) {
    throw FalhaDoArquivo(exportacao, e);
  }
}

void RegistrarErro(const char* rotina, const char* texto) noexcept {
  try {
    GravarLog(TTipoLog::ERRO, "ERRO \"" + std::string(rotina) + "\": " + texto);
  } catch (...) {
    // Only building the line can fail, for lack of memory; the log itself never throws.
  }
}

// Hands documents over on a thread of its own, one at a time, so that the next row is read and
// its document built while a file is written and flushed. When no thread can be started, each
// hand-over runs when it is waited for. With TSincronizacao::Grupo the outgoing folder is left
// for the group's end (TGrupo::Fechar).
class TEntregador {
 public:
  explicit TEntregador(ArquivosXML::TSincronizacao sincronizacao) : FSincronizacao(sincronizacao) {}
  TEntregador(const TEntregador&) = delete;
  TEntregador& operator=(const TEntregador&) = delete;
  ~TEntregador() {
    {
      std::lock_guard<std::mutex> trava(FMutex);
      FFim = true;
    }
    FMudou.notify_all();
    if (FThread.joinable()) FThread.join();
  }

  // Starts handing `entrega` over; at most one at a time (Concluir before the next).
  void Iniciar(const TExportacao& exportacao, TEntrega entrega) {
    std::unique_lock<std::mutex> trava(FMutex);
    FExportacao = &exportacao;
    FEntrega.emplace(std::move(entrega));
    FErro = nullptr;
    FPronta = false;
    FPendente = true;
    if (!FThread.joinable() && !FSemThread) {
      try {
        FThread = std::thread([this] { Trabalhar(); });
      } catch (const std::system_error&) {
        FSemThread = true;
      }
    }
    trava.unlock();
    FMudou.notify_all();
  }

  // Waits until the file is in place and returns its row; raises the file stage's failure.
  const TEntrega& Concluir() {
    std::unique_lock<std::mutex> trava(FMutex);
    if (FSemThread && FPendente) {
      FPendente = false;
      trava.unlock();
      Entregar(*FExportacao, *FEntrega, FSincronizacao);
      return *FEntrega;
    }
    FMudou.wait(trava, [&] { return FPronta; });
    if (FErro) std::rethrow_exception(FErro);
    return *FEntrega;
  }

  // Releases the row's document.
  void Liberar() {
    std::lock_guard<std::mutex> trava(FMutex);
    FEntrega.reset();
  }

 private:
  void Trabalhar() {
    std::unique_lock<std::mutex> trava(FMutex);
    for (;;) {
      FMudou.wait(trava, [&] { return FPendente || FFim; });
      if (!FPendente) return;
      FPendente = false;
      trava.unlock();
      std::exception_ptr erro;
      try {
        Entregar(*FExportacao, *FEntrega, FSincronizacao);
      } catch (...) {
        erro = std::current_exception();
      }
      trava.lock();
      FErro = erro;
      FPronta = true;
      FMudou.notify_all();
    }
  }

  const ArquivosXML::TSincronizacao FSincronizacao;
  std::mutex FMutex;
  std::condition_variable FMudou;
  std::thread FThread;
  bool FSemThread = false;
  const TExportacao* FExportacao = nullptr;
  std::optional<TEntrega> FEntrega;
  bool FPendente = false;  // a hand-over waits for the thread
  bool FPronta = false;    // the last hand-over is over
  bool FFim = false;
  std::exception_ptr FErro;
};

// The rows delivered in grouped mode whose files are in ARQUIVOS/RECEBER but not yet flushed
// there, nor marked: their marks and RECEBER lines, in row order.
class TGrupo {
 public:
  TGrupo(db::Conexao& conexao, const TExportacao& exportacao, TExecucao& execucao)
      : FConexao(conexao), FExportacao(exportacao), FExecucao(execucao) {}

  // The row whose file has just been put in place.
  void Adicionar(const TEntrega& entrega) {
    if (FPendentes.empty()) FInicio = std::chrono::steady_clock::now();
    FPendentes.push_back({entrega.marca, entrega.linha});
  }

  // Whether the group has reached its size or its age (see kArquivosPorGrupo, kDuracaoGrupo).
  bool Completo() const {
    return !FPendentes.empty() &&
           (FPendentes.size() >= kArquivosPorGrupo || std::chrono::steady_clock::now() - FInicio >= kDuracaoGrupo);
  }

  // Makes the group's files durable (one flush of ARQUIVOS/RECEBER), then marks its rows in one
  // transaction committed once, then writes their lines; the group is empty afterwards, whatever
  // happened. A failed flush rises with the file stage's text and marks nothing. A mark that fails
  // is undone alone by the server: the marks before it are committed and their lines written, then
  // its failure rises. A failed commit marks nothing and rises with the mark's prefix (or, after a
  // failed mark, as that mark's failure). A row left unmarked is delivered again, under the same
  // name, in the next cycle.
  void Fechar() {
    if (FPendentes.empty()) return;
    std::vector<TPendente> pendentes;
    pendentes.swap(FPendentes);
    try {
      ArquivosXML::SincronizarPastaReceber();
    } catch (const std::exception& e) {
      throw FalhaDoArquivo(FExportacao, e);
    }
    size_t marcadas = 0;
    std::exception_ptr falha;
    {
      std::optional<db::Transacao> transacao;
      ComPrefixo(FExportacao.marca.prefixo, [&] { transacao.emplace(FConexao); });
      for (; marcadas < pendentes.size(); ++marcadas) {
        try {
          FExecucao.Marcar(pendentes[marcadas].marca);
        } catch (...) {
          falha = std::current_exception();
          break;
        }
      }
      if (marcadas > 0) {
        try {
          ComPrefixo(FExportacao.marca.prefixo, [&] { transacao->Confirmar(); });
        } catch (...) {
          if (falha) std::rethrow_exception(falha);
          throw;
        }
      }
    }
    for (size_t i = 0; i < marcadas; ++i) GravarLog(TTipoLog::RECEBER, pendentes[i].linha);
    if (falha) std::rethrow_exception(falha);
  }

 private:
  struct TPendente {
    TParametros marca;
    std::string linha;
  };
  db::Conexao& FConexao;
  const TExportacao& FExportacao;
  TExecucao& FExecucao;
  std::vector<TPendente> FPendentes;
  std::chrono::steady_clock::time_point FInicio;
};

// The rows in the order the selection returns them, each handed over, then marked, then logged;
// the first error ends the run. The next row is only read and built while the previous file is
// being written, and a failure of an earlier row comes before any failure of a later one.
//
// One by one (GravacaoEmGrupo off): a row is handed over only once the row before it is marked
// and logged. In groups: a row is handed over once the row before it is in place; when the group
// is complete it is closed (TGrupo::Fechar) before the next row is handed over; on a failure the
// rows of the group before it are closed first, and a failure in closing them is the one reported.
void Percorrer(db::Conexao& conexao, const TExportacao& exportacao, TMontar montar) {
  const char* const prefixo_selecao = exportacao.selecao.prefixo;
  db::Consulta linhas = ComPrefixo(prefixo_selecao, [&] { return conexao.Abrir(exportacao.selecao.sql); });
  if (linhas.Eof()) return;
  xmlInitParser();  // before documents are written on other threads
  const bool em_grupo = uConfigIni::ConfigIni().GravacaoEmGrupo();
  TExecucao execucao(conexao, exportacao);
  TGrupo grupo(conexao, exportacao, execucao);
  TEntregador entregador(em_grupo ? ArquivosXML::TSincronizacao::Grupo : ArquivosXML::TSincronizacao::Arquivo);
  bool anterior = false;  // a row is being handed over
  // The previous row's file in place; then, one by one, its mark and its line, or, in groups, the
  // row joins the group, which is closed when complete.
  auto concluir_anterior = [&] {
    if (!anterior) return;
    anterior = false;
    if (!em_grupo) {
      const TEntrega& entrega = entregador.Concluir();
      execucao.Marcar(entrega.marca);
      GravarLog(TTipoLog::RECEBER, entrega.linha);
      entregador.Liberar();
      return;
    }
    try {
      grupo.Adicionar(entregador.Concluir());
    } catch (...) {
      grupo.Fechar();
      throw;
    }
    entregador.Liberar();
    if (grupo.Completo()) grupo.Fechar();
  };
  // Everything before the failure that ends the run is finished first.
  auto concluir_tudo = [&] {
    concluir_anterior();
    grupo.Fechar();
  };
  while (!linhas.Eof()) {
    std::optional<TEntrega> entrega;
    try {
      entrega.emplace(montar(linhas, execucao));
    } catch (...) {
      concluir_tudo();
      throw;
    }
    concluir_anterior();
    entregador.Iniciar(exportacao, std::move(*entrega));
    anterior = true;
    entrega.reset();
    try {
      ComPrefixo(prefixo_selecao, [&] { linhas.Proximo(); });
    } catch (...) {
      concluir_tudo();
      throw;
    }
  }
  concluir_tudo();
}

}  // namespace

TExecucao::TExecucao(db::Conexao& conexao, const TExportacao& exportacao)
    : FConexao(conexao), FExportacao(exportacao), FConsultas(exportacao.consultas.size()) {}

db::Comando& TExecucao::Comando(size_t consulta) {
  return Preparado(FConexao, FConsultas.at(consulta), FExportacao.consultas.at(consulta).sql);
}

int64_t TExecucao::CRO(int64_t ecf) {
  db::Comando& cmd = Preparado(FConexao, FCro, kSqlCRO);
  cmd.Inteiro("ECF", ecf);
  db::Consulta q = cmd.Abrir();
  if (q.Eof()) return 0;
  return FuncoesXML::CampoParaInteiro(q.Campo("CRO"));
}

void TExecucao::Marcar(const TParametros& parametros) {
  ComPrefixo(FExportacao.marca.prefixo, [&] {
    db::Comando& cmd = Preparado(FConexao, FMarca, FExportacao.marca.sql);
    for (const auto& [nome, valor] : parametros) cmd.Definir(nome, valor);
    cmd.Executar();
  });
}

void Exportar(db::Conexao& conexao, const TExportacao& exportacao, TMontar montar) noexcept {
  try {
    Percorrer(conexao, exportacao, montar);
  } catch (const std::exception& e) {
    RegistrarErro(exportacao.rotina, e.what());
  } catch (...) {
    RegistrarErro(exportacao.rotina, "erro desconhecido");
  }
}

bool NomeArquivoValido(std::string_view nome) {
  if (nome.empty()) return false;
  for (const char c : nome) {
    if (static_cast<unsigned char>(c) < 32) return false;
    if (std::strchr("\\/:*?\"<>|", c) != nullptr) return false;
  }
  return true;
}

std::string SemBrancosFinais(std::string_view texto) {
  const size_t fim = texto.find_last_not_of(' ');
  return std::string(fim == std::string_view::npos ? std::string_view() : texto.substr(0, fim + 1));
}

std::string Digitos(int64_t valor, int digitos) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*lld", digitos, static_cast<long long>(valor));
  return buf;
}

}  // namespace Exportacao
