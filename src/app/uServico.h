// uServico: the service module and the two routines that bring the synchronization machinery up
// and down in answer to the service manager's start, stop, pause and continue requests.
//
// A pause is a full stop of the machinery and a continue a full start: nothing survives a pause
// but the configuration object, so a changed interval or connection section takes effect at
// continue. Errors while starting or stopping are logged and never fail the request.
//
// The running service (dMonitor::TdtmMonitor: connections, upgrade module, event and thread) is
// held by the service object and exists exactly while the service runs; it changes only in
// IniciarMonitoracao and FinalizarMonitoracao, which run in the service host's thread.
//
// The name of the wake-up event is "TThreadMonitorar"; the environment variable ORVENDO_EVENTO
// names another (tests use it to run several services side by side; --sinalizar reads it too).
#pragma once

#include <optional>
#include <string>

#include "app/dMonitor.h"
#include "platform/Servico.h"

namespace uServico {

constexpr const char* kNomeServico = "Orvendo_IntegracaoPAFECF";
constexpr const char* kDescricaoServico = "Orvendo integração Paf-ECF";
// The local Firebird server's unit; "FirebirdServerDefaultInstance" names it on Windows.
constexpr const char* kServicoFirebird = "firebird3.0.service";

// The registration of the service for the executable at `executavel` (an absolute path): the unit
// /INSTALL writes and the one the Debian package ships (for its base folder) are both made from
// it. The base folder is the executable's.
plataforma::TRegistroServico RegistroServico(const std::string& executavel);

// ORVENDO_EVENTO when set, else "TThreadMonitorar". It names the wake-up channel: a bare name is
// ESTADO/<name>.sock beside the executable, a name with '/' is the socket's path.
std::string NomeEvento();

class TOrvendo_IntegracaoPAFECF {
 public:
  TOrvendo_IntegracaoPAFECF() = default;
  ~TOrvendo_IntegracaoPAFECF() { FinalizarMonitoracao(); }
  TOrvendo_IntegracaoPAFECF(const TOrvendo_IntegracaoPAFECF&) = delete;
  TOrvendo_IntegracaoPAFECF& operator=(const TOrvendo_IntegracaoPAFECF&) = delete;

  void ServiceCreate();    // creates the LOG folder
  void ServiceStart();     // logs what is wrong with config.ini, if anything; IniciarMonitoracao
  void ServiceStop();      // FinalizarMonitoracao
  void ServicePause();     // FinalizarMonitoracao
  void ServiceContinue();  // IniciarMonitoracao
  // Runs the service in the foreground until the manager stops it; returns the exit status.
  int ServiceExecute();

  // Creates the running service, whose first cycle begins at once. Errors are logged as
  // ">>> ERRO AO INICIAR MONITORAÇÃO: ".
  void IniciarMonitoracao(const dMonitor::TOpcoesMonitor& opcoes);
  void IniciarMonitoracao();
  // Stops the worker thread (a cycle in progress finishes first) and frees the running service.
  // Nothing when it does not exist. Errors are logged as ">>> ERRO AO FINALIZAR MONITORAÇÃO: ".
  void FinalizarMonitoracao();
  // Waits until the worker thread has ended (after its single cycle, in that mode).
  void AguardarMonitoracao();

 private:
  std::optional<dMonitor::TdtmMonitor> FMonitor;
};

// One cycle as the service runs it, then everything freed: returns 0 when the cycle wrote no
// ERRO line, 1 when it did. The wake-up event of this run is private to the process.
int ExecutarCicloUnico();

}  // namespace uServico
