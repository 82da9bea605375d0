// uServico: the service module and the two routines that bring the synchronization machinery up
// and down in answer to the service manager's start, stop, pause and continue requests.
//
// A pause is a full stop of the machinery and a continue a full start: nothing survives a pause
// but the configuration object, so a changed interval or connection section takes effect at
// continue. Errors while starting or stopping are logged and never fail the request.
//
// The module globals (dtmMonitor, dtmAtualizarBanco) exist exactly while the service runs; they
// change only in IniciarMonitoracao and FinalizarMonitoracao, which run in the service host's
// thread, and the upgrade module is freed only after the worker thread has ended.
//
// The name of the wake-up event is "TThreadMonitorar"; the environment variable ORVENDO_EVENTO
// names another (tests use it to run several services side by side; --sinalizar reads it too).
#pragma once

#include <memory>
#include <string>

#include "app/dMonitor.h"
#include "upgrade/dAtualizarBanco.h"

namespace uServico {

constexpr const char* kNomeServico = "Orvendo_IntegracaoPAFECF";
constexpr const char* kDescricaoServico = "Orvendo integração Paf-ECF";
// The local Firebird server's unit; "FirebirdServerDefaultInstance" names it on Windows.
constexpr const char* kServicoFirebird = "firebird3.0.service";

extern std::unique_ptr<dMonitor::TdtmMonitor> dtmMonitor;
extern std::unique_ptr<dAtualizarBanco::TdtmAtualizarBanco> dtmAtualizarBanco;

// ORVENDO_EVENTO when set, else "TThreadMonitorar".
std::string NomeEvento();

// Creates the monitor and the upgrade module and lets the first cycle begin. Errors are logged
// as ">>> ERRO AO INICIAR MONITORAÇÃO: ".
void IniciarMonitoracao(const dMonitor::TOpcoesMonitor& opcoes);
void IniciarMonitoracao();
// Stops the worker thread (a cycle in progress finishes first) and frees both modules. Nothing
// when the monitor does not exist. Errors are logged as ">>> ERRO AO FINALIZAR MONITORAÇÃO: ".
void FinalizarMonitoracao();

class TOrvendo_IntegracaoPAFECF {
 public:
  void ServiceCreate();    // creates the LOG folder
  void ServiceStart();     // logs what is wrong with config.ini, if anything; IniciarMonitoracao
  void ServiceStop();      // FinalizarMonitoracao
  void ServicePause();     // FinalizarMonitoracao
  void ServiceContinue();  // IniciarMonitoracao
  // Runs the service in the foreground until the manager stops it; returns the exit status.
  int ServiceExecute();
};

// One cycle as the service runs it, then everything freed: returns 0 when the cycle wrote no
// ERRO line, 1 when it did. The wake-up event of this run is private to the process.
int ExecutarCicloUnico();

}  // namespace uServico
