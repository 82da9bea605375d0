#include "export/Exportacao.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
// forced writes on (bench/exportar_documentos_bench): 16 files a group give clearly fewer
// documents per second than 32, while 64 or 100 give about as many as 32 and hold the marks'
// transaction about twice and three times as long (32 marks and their commit: 3 to 7 ms on
// average). Groups of 32 documents take some 25 to 100 ms, so the age closes only the groups of
// slow documents.
constexpr size_t kArquivosPorGrupo = 32;
constexpr std::chrono::milliseconds kDuracaoGrupo{250};
// The threads that write the grouped mode's files at once, and the rows in flight at most. More
// threads gain little past 4 on the machines measured, each holding a document's text.
constexpr size_t kEscritores = 4;
constexpr size_t kEmVoo = 8;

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

// A file name that a Windows file name cannot hold fails the file stage before anything is
// written anywhere.
void ExigirNomeValido(const TEntrega& entrega) {
  if (!NomeArquivoValido(entrega.arquivo))
    throw ArquivosXML::ErroGravacao("Nome de arquivo inválido \"" + NomeLegivel(entrega.arquivo) + "\"", EINVAL);
}

// Writes the document into ARQUIVOS/RECEBER under its name (see ArquivosXML::SalvarArquivoXML); a
// failure rises with the file stage's text.
void Entregar(const TExportacao& exportacao, const TEntrega& entrega) {
  try {
    ExigirNomeValido(entrega);
    ArquivosXML::SalvarArquivoXML(entrega.documento, entrega.arquivo);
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
// hand-over runs when it is waited for. Used one by one (GravacaoEmGrupo off).
class TEntregador {
 public:
  TEntregador() = default;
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
      Entregar(*FExportacao, *FEntrega);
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
        Entregar(*FExportacao, *FEntrega);
      } catch (...) {
        erro = std::current_exception();
      }
      trava.lock();
      FErro = erro;
      FPronta = true;
      FMudou.notify_all();
    }
  }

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

// Writes the documents of the grouped mode into ARQUIVOS/TMP (ArquivosXML::GravarTemporario) on
// up to kEscritores threads at once, so that the next rows are read and built meanwhile: a flush
// to disk mostly waits for the filesystem's journal, and flushes issued together share its
// commits. Rows go out in the order they came in, at most kEmVoo at a time; two rows in flight
// never share a file name (Contem). When no thread can be started, a row is written when it is
// waited for. Rows still in flight when it ends (after a failure of a row before them) are waited
// for and their temporary files deleted: they never reach ARQUIVOS/RECEBER.
class TEscritores {
 public:
  explicit TEscritores(const TExportacao& exportacao) : FExportacao(exportacao) {}
  TEscritores(const TEscritores&) = delete;
  TEscritores& operator=(const TEscritores&) = delete;
  ~TEscritores() {
    Abandonar();
    {
      std::lock_guard<std::mutex> trava(FMutex);
      FFim = true;
    }
    FMudou.notify_all();
    for (std::thread& t : FThreads) t.join();
  }

  size_t EmVoo() const { return FFila.size(); }

  // Whether a row in flight goes under that file name.
  bool Contem(const std::string& nome) const {
    for (const auto& t : FFila)
      if (t->entrega.arquivo == nome) return true;
    return false;
  }

  // Starts writing the row's file.
  void Iniciar(TEntrega entrega) {
    auto trabalho = std::make_unique<TTrabalho>(std::move(entrega));
    std::unique_lock<std::mutex> trava(FMutex);
    FAFazer.push_back(trabalho.get());
    FFila.push_back(std::move(trabalho));
    if (FThreads.size() < kEscritores && FThreads.size() < FFila.size()) {
      try {
        FThreads.emplace_back([this] { Trabalhar(); });
      } catch (const std::system_error&) {
        // The threads already there do the work; with none, Concluir does it.
      }
    }
    trava.unlock();
    FMudou.notify_one();
  }

  // Whether the oldest row's file is written (or failed).
  bool PrimeiraPronta() {
    std::lock_guard<std::mutex> trava(FMutex);
    return !FFila.empty() && FFila.front()->pronto;
  }

  // Waits for the oldest row's file in ARQUIVOS/TMP and hands the row over with it; the row leaves
  // the queue. A failure rises with the file stage's text.
  std::pair<TEntrega, ArquivosXML::TArquivoTemporario> Concluir() {
    std::unique_lock<std::mutex> trava(FMutex);
    TTrabalho& t = *FFila.front();
    if (!t.iniciado && FThreads.empty()) {
      FAFazer.erase(std::find(FAFazer.begin(), FAFazer.end(), &t));
      t.iniciado = true;
      trava.unlock();
      Escrever(t);
      trava.lock();
    }
    FMudou.wait(trava, [&] { return t.pronto; });
    std::unique_ptr<TTrabalho> feito = std::move(FFila.front());
    FFila.pop_front();
    trava.unlock();
    if (feito->erro) std::rethrow_exception(feito->erro);
    return {std::move(feito->entrega), std::move(*feito->arquivo)};
  }

  // Forgets the rows in flight: those not started are dropped, the others waited for and their
  // temporary files deleted.
  void Abandonar() noexcept {
    std::unique_lock<std::mutex> trava(FMutex);
    FAFazer.clear();
    for (const auto& t : FFila) {
      if (!t->iniciado) continue;
      FMudou.wait(trava, [&] { return t->pronto; });
      ArquivosXML::DescartarTemporario(t->entrega.arquivo);
    }
    FFila.clear();
  }

 private:
  struct TTrabalho {
    explicit TTrabalho(TEntrega e) : entrega(std::move(e)) {}
    TEntrega entrega;
    std::optional<ArquivosXML::TArquivoTemporario> arquivo;
    std::exception_ptr erro;
    bool iniciado = false;  // taken by a thread (or by Concluir)
    bool pronto = false;
  };

  // Writes the row's temporary file; runs outside the lock.
  void Escrever(TTrabalho& t) {
    std::optional<ArquivosXML::TArquivoTemporario> arquivo;
    std::exception_ptr erro;
    try {
      try {
        ExigirNomeValido(t.entrega);
        arquivo.emplace(ArquivosXML::GravarTemporario(t.entrega.documento, t.entrega.arquivo));
      } catch (const std::exception& e) {
        throw FalhaDoArquivo(FExportacao, e);
      }
    } catch (...) {
      erro = std::current_exception();
    }
    std::lock_guard<std::mutex> trava(FMutex);
    t.arquivo = std::move(arquivo);
    t.erro = erro;
    t.pronto = true;
  }

  void Trabalhar() {
    std::unique_lock<std::mutex> trava(FMutex);
    for (;;) {
      FMudou.wait(trava, [&] { return !FAFazer.empty() || FFim; });
      if (FAFazer.empty()) return;
      TTrabalho* t = FAFazer.front();
      FAFazer.pop_front();
      t->iniciado = true;
      trava.unlock();
      Escrever(*t);
      FMudou.notify_all();
      trava.lock();
    }
  }

  const TExportacao& FExportacao;
  std::mutex FMutex;
  std::condition_variable FMudou;
  std::vector<std::thread> FThreads;
  std::deque<std::unique_ptr<TTrabalho>> FFila;  // the rows in flight, in row order
  std::deque<TTrabalho*> FAFazer;                // those no thread has taken yet
  bool FFim = false;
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
// the first error ends the run, and a failure of an earlier row comes before any failure of a
// later one: reading or building a row, or moving to the next, that fails first finishes what is
// in hand (`concluir`), and so does the end of the rows. `entregar` takes each built row.
template <class Entregar, class Concluir>
void Andar(db::Consulta& linhas, TExecucao& execucao, const TExportacao& exportacao, TMontar montar,
           Entregar entregar, Concluir concluir) {
  while (!linhas.Eof()) {
    std::optional<TEntrega> entrega;
    try {
      entrega.emplace(montar(linhas, execucao));
    } catch (...) {
      concluir();
      throw;
    }
    entregar(std::move(*entrega));
    try {
      ComPrefixo(exportacao.selecao.prefixo, [&] { linhas.Proximo(); });
    } catch (...) {
      concluir();
      throw;
    }
  }
  concluir();
}

// One by one (GravacaoEmGrupo off): the next row is read and built while the previous file is
// being written; a row is handed over only once the row before it is marked and logged.
void PercorrerUmAUm(db::Consulta& linhas, TExecucao& execucao, const TExportacao& exportacao, TMontar montar) {
  TEntregador entregador;
  bool anterior = false;  // a row is being handed over
  // The previous row's file in place, then its mark, then its line.
  auto concluir_anterior = [&] {
    if (!anterior) return;
    anterior = false;
    const TEntrega& entrega = entregador.Concluir();
    execucao.Marcar(entrega.marca);
    GravarLog(TTipoLog::RECEBER, entrega.linha);
    entregador.Liberar();
  };
  Andar(
      linhas, execucao, exportacao, montar,
      [&](TEntrega entrega) {
        concluir_anterior();
        entregador.Iniciar(exportacao, std::move(entrega));
        anterior = true;
      },
      concluir_anterior);
}

// In groups (GravacaoEmGrupo on): the files of the next rows are written in ARQUIVOS/TMP on
// threads of their own while further rows are read and built; in row order, each written file is
// renamed into ARQUIVOS/RECEBER and its row joins the group, which is closed (TGrupo::Fechar) when
// complete and at the end. On a failure, the group's rows before it are closed first (a failure in
// closing them is then the one reported), and the rows after it never reach ARQUIVOS/RECEBER.
void PercorrerEmGrupos(db::Consulta& linhas, TExecucao& execucao, db::Conexao& conexao, const TExportacao& exportacao,
                       TMontar montar) {
  TGrupo grupo(conexao, exportacao, execucao);
  TEscritores escritores(exportacao);
  // The oldest row in flight: its file renamed into place, the row into the group.
  auto concluir_primeira = [&] {
    std::optional<std::pair<TEntrega, ArquivosXML::TArquivoTemporario>> pronta;
    try {
      pronta.emplace(escritores.Concluir());
    } catch (...) {
      grupo.Fechar();
      throw;
    }
    try {
      ArquivosXML::ColocarEmReceber(pronta->second, ArquivosXML::TSincronizacao::Grupo);
    } catch (const std::exception& e) {
      grupo.Fechar();
      // The hand-over's own ERRO line comes after the lines of the rows before it, as one by one.
      if (dynamic_cast<const ArquivosXML::ErroGravacao*>(&e)) GravarLog(TTipoLog::ERRO, e.what());
      throw FalhaDoArquivo(exportacao, e);
    }
    grupo.Adicionar(pronta->first);
    if (grupo.Completo()) grupo.Fechar();
  };
  // Everything before the failure that ends the run is finished first.
  auto concluir_tudo = [&] {
    while (escritores.EmVoo() > 0) concluir_primeira();
    grupo.Fechar();
  };
  Andar(
      linhas, execucao, exportacao, montar,
      [&](TEntrega entrega) {
        // A later row under the same name replaces the earlier one's file, in row order.
        while (escritores.Contem(entrega.arquivo)) concluir_primeira();
        escritores.Iniciar(std::move(entrega));
        // The files already written go into place; with too many in flight, the oldest is waited
        // for.
        while (escritores.EmVoo() > 0 && (escritores.EmVoo() >= kEmVoo || escritores.PrimeiraPronta()))
          concluir_primeira();
      },
      concluir_tudo);
}

void Percorrer(db::Conexao& conexao, const TExportacao& exportacao, TMontar montar) {
  db::Consulta linhas = ComPrefixo(exportacao.selecao.prefixo, [&] { return conexao.Abrir(exportacao.selecao.sql); });
  if (linhas.Eof()) return;
  xmlInitParser();  // before documents are written on other threads
  TExecucao execucao(conexao, exportacao);
  if (uConfigIni::ConfigIni().GravacaoEmGrupo())
    PercorrerEmGrupos(linhas, execucao, conexao, exportacao, montar);
  else
    PercorrerUmAUm(linhas, execucao, exportacao, montar);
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
