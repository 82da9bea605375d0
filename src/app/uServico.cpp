#include "app/uServico.h"

#include <cstdlib>
#include <exception>

#include "platform/Servico.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"

namespace uServico {

std::unique_ptr<dMonitor::TdtmMonitor> dtmMonitor;
std::unique_ptr<dAtualizarBanco::TdtmAtualizarBanco> dtmAtualizarBanco;

namespace {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

std::string Mensagem(const std::exception_ptr& e) { return uFuncoes::MensagemDoErro(e); }

}  // namespace

std::string NomeEvento() {
  const char* env = std::getenv("ORVENDO_EVENTO");
  return env != nullptr && *env != '\0' ? env : dMonitor::kNomeEvento;
}

void IniciarMonitoracao(const dMonitor::TOpcoesMonitor& opcoes) {
  try {
    dtmMonitor = std::make_unique<dMonitor::TdtmMonitor>(opcoes);
    dtmAtualizarBanco = std::make_unique<dAtualizarBanco::TdtmAtualizarBanco>();
    // Both modules exist and the thread's fields are set: the first cycle may begin.
    dtmMonitor->Liberar(*dtmAtualizarBanco);
  } catch (...) {
    GravarLog(TTipoLog::ERRO, ">>> ERRO AO INICIAR MONITORAÇÃO: " + Mensagem(std::current_exception()));
  }
}

void IniciarMonitoracao() {
  dMonitor::TOpcoesMonitor opcoes;
  opcoes.nome_evento = NomeEvento();
  IniciarMonitoracao(opcoes);
}

void FinalizarMonitoracao() {
  try {
    if (!dtmMonitor) return;
    dtmMonitor->Parar();
    // Freeing the monitor wakes the thread, waits for the cycle in progress and closes the
    // connections; only then may the upgrade module go.
    dtmMonitor.reset();
    dtmAtualizarBanco.reset();
  } catch (...) {
    GravarLog(TTipoLog::ERRO, ">>> ERRO AO FINALIZAR MONITORAÇÃO: " + Mensagem(std::current_exception()));
  }
}

void TOrvendo_IntegracaoPAFECF::ServiceCreate() { uDiretorios::DiretorioLog(); }
void TOrvendo_IntegracaoPAFECF::ServiceStart() {
  // A config.ini that cannot be read is said at once, before the errors its defaults lead to.
  dMonitor::VerificarConfigIni();
  IniciarMonitoracao();
}
void TOrvendo_IntegracaoPAFECF::ServiceStop() { FinalizarMonitoracao(); }
void TOrvendo_IntegracaoPAFECF::ServicePause() { FinalizarMonitoracao(); }
void TOrvendo_IntegracaoPAFECF::ServiceContinue() { IniciarMonitoracao(); }

int TOrvendo_IntegracaoPAFECF::ServiceExecute() {
  plataforma::TManipuladoresServico m;
  m.Criar = [this] { ServiceCreate(); };
  m.Iniciar = [this] { ServiceStart(); };
  m.Parar = [this] { ServiceStop(); };
  m.Pausar = [this] { ServicePause(); };
  m.Continuar = [this] { ServiceContinue(); };
  return plataforma::ExecutarServico(m);
}

int ExecutarCicloUnico() {
  uDiretorios::DiretorioLog();
  const uint64_t erros_antes = uFuncoes::ErrosGravados();
  dMonitor::TOpcoesMonitor opcoes;
  opcoes.nome_evento.clear();  // a one-off run is not reachable from outside
  opcoes.ciclo_unico = true;
  IniciarMonitoracao(opcoes);
  // The thread runs only once it has the upgrade module; without it there is nothing to wait for.
  if (dtmMonitor && dtmAtualizarBanco) dtmMonitor->AguardarThread();
  FinalizarMonitoracao();
  return uFuncoes::ErrosGravados() != erros_antes ? 1 : 0;
}

}  // namespace uServico
