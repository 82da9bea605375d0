// dMonitor: the monitor data module and its worker thread, which repeats the synchronization
// cycle while the service runs.
//
// TdtmMonitor owns the two database connections (the PAF-ECF database, SQLConexao, and the Orvendo
// back-office database, SQLConexaoOrvendo), the record-signature component and the worker thread.
// Every connection of the monitor writes the configured ChaveSessao into the session variable
// orvendo_key right after it opens, and closes its open result sets before it closes.
//
// One cycle (TThreadMonitorar::ExecuteUpdate), inside the cycle lock: what is wrong with
// config.ini, if anything, logged; the schema upgrade; then the direct import from the back office
// (ORVENDO/Utilizar on) or the file import; then the export. The cycle lock is the process-wide
// mutex extended across processes by an exclusive flock on the lock file "ciclo.lock" in the base
// folder, so that two processes on one base folder (the service and a --ciclo, or two --ciclo)
// never run cycles side by side: the second waits for the first's cycle to end. The lock file is
// created when missing and never deleted; when it cannot be opened or locked, the cycle does not
// run and one ERRO line says why. Each phase opens the connection(s) it needs and closes them at its end, so no
// connection stays open between cycles. Between cycles the thread waits on its wake-up event for
// Intervalo seconds; setting the event (SetExecute, or the named event from another process) ends
// the wait at once. The stop flag is looked at only at the top of a cycle: a stop lets the cycle
// in progress finish.
//
// Errors never leave this unit: each handler logs one ERRO line with its own text and goes on.
//
// Thread-safety: the service host's thread creates, stops and frees the module; the worker thread
// alone uses the connections, the component and the upgrade module while it runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "db/Firebird.h"
#include "platform/EventoNomeado.h"

namespace dAtualizarBanco {
class TdtmAtualizarBanco;
}

namespace dMonitor {

// The name of the wake-up event other processes set to start a cycle at once.
constexpr const char* kNomeEvento = "TThreadMonitorar";

// The record-signature component handed to the DAV imports. They take it as an argument and do
// not use it; nothing in the service signs or checks anything with it.
struct TACBrEAD {};

// The process-wide cycle lock, held by the worker thread for the whole of each cycle.
std::mutex& TravaCiclo();

// The lock file that extends the cycle lock across processes, in the base folder.
constexpr const char* kArquivoTravaCiclo = "ciclo.lock";
std::string ArquivoTravaCiclo();

// Logs what is wrong with config.ini, if anything, as one ERRO line ">>> ERRO \"ConfigIni\": "
// followed by what uConfigIni::TIniFile::VerificarArquivo says. Never throws.
void VerificarConfigIni() noexcept;

class TThreadMonitorar {
 public:
  // Creates the wake-up event, manual-reset and initially not set, under `nome_evento` (an empty
  // name makes a private event that no other process can reach). When the name cannot be had (an
  // event of that name exists in another process), the error is logged and a private event is
  // used, so the cycles still run. The thread starts now unless `CreateSuspended`; either way its
  // first cycle waits until Liberar has given it the upgrade module.
  TThreadMonitorar(bool CreateSuspended, const std::string& nome_evento = kNomeEvento, bool ciclo_unico = false);
  // Destroy: sets the event, waits until the thread has left its body, closes the event.
  ~TThreadMonitorar();
  TThreadMonitorar(const TThreadMonitorar&) = delete;
  TThreadMonitorar& operator=(const TThreadMonitorar&) = delete;

  int Intervalo = 30;                      // seconds between the end of a cycle and the next
  db::Conexao* ConexaoBD = nullptr;        // not owned
  db::Conexao* ConexaoOrvendo = nullptr;   // not owned
  TACBrEAD* EAD = nullptr;                 // not owned

  // Starts a thread created suspended (nothing when it runs already).
  void Resume();
  // Hands over the upgrade module and lets the first cycle begin.
  void Liberar(dAtualizarBanco::TdtmAtualizarBanco& atualizar);
  void Terminate() { terminado_ = true; }
  bool Terminated() const { return terminado_; }
  // Waits until the thread has left its body.
  void WaitFor();
  // Sets the wake-up event.
  void SetExecute();
  // One cycle (what the thread does each time round).
  void ExecuteUpdate();

 private:
  void Execute();
  void ReceberDados();
  void ReceberDadosOrvendo();
  void EnviarDados();
  void Esperar();

  std::unique_ptr<plataforma::TEventoNomeado> FExecuteLock;
  std::atomic<bool> terminado_{false};
  bool ciclo_unico_;
  std::mutex mutex_;  // guards the fields below
  std::condition_variable liberado_cv_;
  bool liberado_ = false;
  bool destruindo_ = false;
  dAtualizarBanco::TdtmAtualizarBanco* atualizar_ = nullptr;
  std::thread thread_;
};

struct TOpcoesMonitor {
  std::string nome_evento = kNomeEvento;
  bool ciclo_unico = false;  // the thread runs one cycle and ends
};

class TdtmMonitor {
 public:
  // DataModuleCreate: sets the parameters of both connections from config.ini, creates the
  // worker thread and lets it run (its first cycle waits for Liberar).
  explicit TdtmMonitor(const TOpcoesMonitor& opcoes = {});
  // DataModuleDestroy: frees the thread (waking it and waiting for it), then the connections.
  ~TdtmMonitor();
  TdtmMonitor(const TdtmMonitor&) = delete;
  TdtmMonitor& operator=(const TdtmMonitor&) = delete;

  // Asks the thread to stop; does not wake it.
  void Parar();
  // Gives the thread the upgrade module: its first cycle may begin.
  void Liberar(dAtualizarBanco::TdtmAtualizarBanco& atualizar);
  // Waits until the thread has ended (after its single cycle, in that mode).
  void AguardarThread();

  db::Conexao SQLConexao;
  db::Conexao SQLConexaoOrvendo;
  TACBrEAD ACBrEAD;
  std::unique_ptr<TThreadMonitorar> FMonitorar;

 private:
  void SQLConexaoAfterConnect(db::Conexao& c);
  void SQLConexaoBeforeDisconnect(db::Conexao& c);
};

}  // namespace dMonitor
