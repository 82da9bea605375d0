// dMonitor: the monitor data module and its worker thread, which repeats the synchronization
// cycle while the service runs.
//
// TdtmMonitor is the running service: it owns the two database connections (the PAF-ECF database,
// SQLConexao, and the Orvendo back-office database, SQLConexaoOrvendo), the upgrade module and the
// worker thread with its wake-up event.
// Every connection of the monitor writes the configured ChaveSessao into the session variable
// orvendo_key right after it opens, and closes its open result sets before it closes.
//
// One cycle (TThreadMonitorar::ExecuteUpdate), inside the cycle lock: what is wrong with
// config.ini, if anything, logged; the schema upgrade; then the direct import from the back office
// (ORVENDO/Utilizar on) or the file import; then the export. The cycle lock is the process-wide
// mutex extended across processes by an exclusive flock on the lock file "ciclo.lock" in the base
// folder, so that two processes on one base folder (the service and a --ciclo, or two --ciclo)
// never run cycles side by side: the second waits for the first's cycle to end.
// A phase whose connection is lost (db::Conexao::Perdida) runs none of its remaining steps: they
// would fail one after the other on the dead connection; one ERRO line of the phase says so and
// the next cycle connects anew. The lock file is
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
// alone uses the connections and the upgrade module while it runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "db/Firebird.h"
#include "platform/EventoNomeado.h"
#include "upgrade/dAtualizarBanco.h"

namespace dMonitor {

// The name of the wake-up event other processes set to start a cycle at once.
constexpr const char* kNomeEvento = "TThreadMonitorar";

// The process-wide cycle lock, held by the worker thread for the whole of each cycle.
std::mutex& TravaCiclo();

// The lock file that extends the cycle lock across processes, in the base folder.
constexpr const char* kArquivoTravaCiclo = "ciclo.lock";
std::string ArquivoTravaCiclo();

// Logs what is wrong with config.ini, if anything, as one ERRO line ">>> ERRO \"ConfigIni\": "
// followed by what uConfigIni::TIniFile::VerificarArquivo says. Never throws.
void VerificarConfigIni() noexcept;
// In an installed service (the process runs as the service user), logs each problem of the
// folders shared with the back office (Instalacao::ProblemasDeTroca) as an ERRO line
// ">>> ERRO \"PastasDeTroca\": " with what to run to repair them. Never throws.
void VerificarPastasDeTroca() noexcept;

struct TOpcoesMonitor {
  std::string nome_evento = kNomeEvento;
  bool ciclo_unico = false;  // the thread runs one cycle and ends
  bool parado = false;       // no thread runs at all (the connections alone, for their own use)
};

// The worker thread and its wake-up event. Everything it uses (the connections, the upgrade
// module) is given at construction and outlives it; the thread starts at Iniciar and is woken and
// joined by the destructor.
class TThreadMonitorar {
 public:
  // The wake-up event is manual-reset and initially not set, under `opcoes.nome_evento` (an empty
  // name makes a private event that no other process can reach). When the name cannot be had (an
  // event of that name exists in another process), the error is logged and a private event is
  // used, so the cycles still run.
  TThreadMonitorar(db::Conexao& bd, db::Conexao& orvendo, dAtualizarBanco::TdtmAtualizarBanco& atualizar, int intervalo,
                   const TOpcoesMonitor& opcoes);
  // Destroy: sets the event, waits until the thread has left its body.
  ~TThreadMonitorar();
  TThreadMonitorar(const TThreadMonitorar&) = delete;
  TThreadMonitorar& operator=(const TThreadMonitorar&) = delete;

  // Starts the thread (nothing when it runs already).
  void Iniciar();
  int Intervalo() const { return FIntervalo; }  // seconds between the end of a cycle and the next
  void Terminate() { FTerminado = true; }
  bool Terminated() const { return FTerminado; }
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

  db::Conexao& FConexaoBD;
  db::Conexao& FConexaoOrvendo;
  dAtualizarBanco::TdtmAtualizarBanco& FAtualizar;
  const int FIntervalo;
  const bool FCicloUnico;
  plataforma::TEventoNomeado FEventoExecutar;
  std::atomic<bool> FTerminado{false};
  std::mutex FMutex;  // guards FDestruindo
  std::condition_variable FDestruindoCv;
  bool FDestruindo = false;
  std::thread FThread;  // last: started when everything above exists, joined before it goes
};

// The running service: both connections, the upgrade module and the worker thread, by value.
// The members are made in that order and freed in the reverse one, so the thread is joined
// before anything it uses goes.
class TdtmMonitor {
 public:
  // DataModuleCreate: sets the parameters of both connections from config.ini, creates the
  // upgrade module and the worker thread, and starts its first cycle (unless `opcoes.parado`).
  explicit TdtmMonitor(const TOpcoesMonitor& opcoes = {});
  // DataModuleDestroy: the thread woken and joined, then the connections closed.
  ~TdtmMonitor();
  TdtmMonitor(const TdtmMonitor&) = delete;
  TdtmMonitor& operator=(const TdtmMonitor&) = delete;

  // Asks the thread to stop; does not wake it.
  void Parar();
  // Waits until the thread has ended (after its single cycle, in that mode).
  void AguardarThread();

  db::Conexao& SQLConexao() { return FSQLConexao; }
  db::Conexao& SQLConexaoOrvendo() { return FSQLConexaoOrvendo; }
  const TThreadMonitorar& Monitorar() const { return FMonitorar; }

 private:
  // Members in the order they are made; see the class comment.
  db::Conexao FSQLConexao;
  db::Conexao FSQLConexaoOrvendo;
  dAtualizarBanco::TdtmAtualizarBanco FAtualizarBanco;
  TThreadMonitorar FMonitorar;
};

}  // namespace dMonitor
