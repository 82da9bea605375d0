// EscritaArquivos: the writing of an export's files, internal to the export course
// (Exportacao.cpp, which alone includes this header): a file name checked, the failure of the
// file stage formed, a document handed over into ARQUIVOS/RECEBER, and the two writers that
// overlap the writing of files with the reading of the next rows: one file at a time on a thread
// of its own (TEntregador, one by one), or several in ARQUIVOS/TMP on up to kEscritores threads
// (TEscritores, in groups).
//
// Thread-safety: the writers are used by the export's thread; their threads touch files only,
// never the database.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "exchange/ArquivosXML.h"
#include "export/Exportacao.h"

namespace Exportacao {

// The threads that write the grouped mode's files at once, and the rows in flight at most. More
// threads gain little past 4 on the machines measured, each holding a document's text.
constexpr size_t kEscritores = 4;
constexpr size_t kEmVoo = 8;

// The failure of the file stage: its prefix, then (for the exports that name it) the system's
// text for the error of the call that failed and " - ", then the hand-over's message.
std::runtime_error FalhaDoArquivo(const TExportacao& exportacao, const std::exception& e);

// A file name that a Windows file name cannot hold fails the file stage before anything is
// written anywhere.
void ExigirNomeValido(const TEntrega& entrega);

// Writes the document into ARQUIVOS/RECEBER under its name (see ArquivosXML::SalvarArquivoXML),
// never over a file waiting there; a failure rises with the file stage's text.
ArquivosXML::TColocacao Entregar(const TExportacao& exportacao, const TEntrega& entrega);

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

  // Waits until the hand-over is over and returns its row with what became of its file (see
  // ArquivosXML::TColocacao); raises the file stage's failure.
  std::pair<const TEntrega&, ArquivosXML::TColocacao> Concluir() {
    std::unique_lock<std::mutex> trava(FMutex);
    if (FSemThread && FPendente) {
      FPendente = false;
      trava.unlock();
      const ArquivosXML::TColocacao colocacao = Entregar(*FExportacao, *FEntrega);
      return {*FEntrega, colocacao};
    }
    FMudou.wait(trava, [&] { return FPronta; });
    if (FErro) std::rethrow_exception(FErro);
    return {*FEntrega, FColocacao};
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
      ArquivosXML::TColocacao colocacao = ArquivosXML::TColocacao::Colocado;
      try {
        colocacao = Entregar(*FExportacao, *FEntrega);
      } catch (...) {
        erro = std::current_exception();
      }
      trava.lock();
      FErro = erro;
      FColocacao = colocacao;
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
  ArquivosXML::TColocacao FColocacao = ArquivosXML::TColocacao::Colocado;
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

}  // namespace Exportacao
