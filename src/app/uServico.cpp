/*
 * Binds the service manager's requests to one object that holds the monitor in an optional: start
 * and continue fill it, stop and pause empty it. Failures on either path end in the log instead of
 * reaching the host. A one-off run drives the same object directly, without the host, and turns
 * the count of logged errors into an exit status.
 */
#include "app/uServico.h"

#include <cstdlib>
#include <exception>

#include "app/Verificacao.h"
#include "platform/Servico.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"

namespace uServico {

namespace {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

std::string Mensagem(const std::exception_ptr& e) { return uFuncoes::MensagemDoErro(e); }

}  // namespace

plataforma::TRegistroServico RegistroServico(const std::string& executavel) {
  plataforma::TRegistroServico r;
  r.nome = kNomeServico;
  r.descricao = kDescricaoServico;
  r.documentacao = "man:orvendo-integracao-pafecf(1)";
  r.executavel = executavel;
  r.dependencia = kServicoFirebird;
  r.usuario = Verificacao::kUsuarioServico;
  const size_t barra = executavel.rfind('/');
  // The slash is kept: "/opt/a/b" gives "/opt/a/". A path without a slash gives an empty folder.
  r.pasta = barra == std::string::npos ? std::string() : executavel.substr(0, barra + 1);
  return r;
}

std::string NomeEvento() {
  const char* env = std::getenv("ORVENDO_EVENTO");
  // A variable set to the empty text counts as unset.
  return env != nullptr && *env != '\0' ? env : dMonitor::kNomeEvento;
}

void TOrvendo_IntegracaoPAFECF::IniciarMonitoracao(const dMonitor::TOpcoesMonitor& opcoes) {
  try {
    // emplace destroys a monitor still held before building the new one. If construction throws,
    // the optional is left empty, so waiting and stopping then do nothing.
    FMonitor.emplace(opcoes);
  } catch (...) {
    GravarLog(TTipoLog::ERRO, ">>> ERRO AO INICIAR MONITORAÇÃO: " + Mensagem(std::current_exception()));
  }
}

void TOrvendo_IntegracaoPAFECF::IniciarMonitoracao() {
  dMonitor::TOpcoesMonitor opcoes;
  opcoes.nome_evento = NomeEvento();
  IniciarMonitoracao(opcoes);
}

void TOrvendo_IntegracaoPAFECF::FinalizarMonitoracao() {
  try {
    if (!FMonitor) return;
    FMonitor->Parar();
    // Freeing it wakes the thread, waits for the cycle in progress, then frees the upgrade
    // module and closes the connections.
    FMonitor.reset();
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

void TOrvendo_IntegracaoPAFECF::AguardarMonitoracao() {
  if (FMonitor) FMonitor->AguardarThread();
}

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
  // Start and stop failures are caught and logged, so comparing this count afterwards is how they
  // reach the exit status.
  const uint64_t erros_antes = uFuncoes::ErrosGravados();
  dMonitor::TOpcoesMonitor opcoes;
  opcoes.nome_evento.clear();  // a one-off run is not reachable from outside
  opcoes.ciclo_unico = true;
  TOrvendo_IntegracaoPAFECF servico;
  servico.IniciarMonitoracao(opcoes);
  // Waiting comes before stopping, so the stop request follows the end of the single cycle.
  servico.AguardarMonitoracao();
  servico.FinalizarMonitoracao();
  return uFuncoes::ErrosGravados() != erros_antes ? 1 : 0;
}

}  // namespace uServico
