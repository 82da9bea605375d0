#include "app/dMonitor.h"

#include <libxml/parser.h>

#include <chrono>
#include <climits>
#include <exception>
#include <optional>
#include <stdexcept>

#include "backoffice/Orvendo.Receber.Clientes.h"
#include "backoffice/Orvendo.Receber.Contador.h"
#include "backoffice/Orvendo.Receber.DAV.h"
#include "backoffice/Orvendo.Receber.Empresa.h"
#include "backoffice/Orvendo.Receber.Finalizadoras.h"
#include "backoffice/Orvendo.Receber.Garcons.h"
#include "backoffice/Orvendo.Receber.Operadores.h"
#include "backoffice/Orvendo.Receber.Parcelamentos.h"
#include "backoffice/Orvendo.Receber.PreVenda.h"
#include "backoffice/Orvendo.Receber.Produtos.h"
#include "export/EnviarContasCliente.h"
#include "export/EnviarCuponsFiscais.h"
#include "export/EnviarDAV.h"
#include "export/EnviarPreVenda.h"
#include "export/EnviarReducaoZ.h"
#include "export/EnviarTransacaoCartao.h"
#include "import/ReceberClientes.h"
#include "import/ReceberDAV.h"
#include "import/ReceberEstoque.h"
#include "import/ReceberFinalizadoras.h"
#include "import/ReceberOperadores.h"
#include "import/ReceberParcelamentos.h"
#include "import/ReceberPreVenda.h"
#include "import/ReceberProdutos.h"
#include "platform/TravaArquivo.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "upgrade/dAtualizarBanco.h"

namespace dMonitor {

namespace {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

std::string Mensagem(const std::exception_ptr& e) { return uFuncoes::MensagemDoErro(e); }

// Runs `f`; an error is logged as one ERRO line with `texto` in front of its message.
template <typename F>
void ComLog(const char* texto, F&& f) noexcept {
  try {
    f();
  } catch (...) {
    GravarLog(TTipoLog::ERRO, texto + Mensagem(std::current_exception()));
  }
}

db::ParametrosConexao ParametrosDe(const uConfigIni::TConfigFile_Conexao& secao, db::CharSet charset) {
  db::ParametrosConexao p;
  p.host = secao.Ip();
  p.porta = secao.Porta();
  p.caminho = secao.Caminho();
  p.usuario = "sysdba";
  p.senha = secao.Senha();
  p.charset = charset;
  return p;
}

// Closes a connection's open result sets, logging a failure; the closing goes on.
void FecharTabelasAbertas(db::Conexao& c) noexcept {
  ComLog(">>> ERRO FECHAR TABELAS ABERTAS: ", [&] { c.FecharConsultasAbertas(); });
}

}  // namespace

std::mutex& TravaCiclo() {
  static std::mutex trava;
  return trava;
}

std::string ArquivoTravaCiclo() { return uDiretorios::DiretorioAplicacao() + kArquivoTravaCiclo; }

void VerificarConfigIni() noexcept {
  ComLog(">>> ERRO \"ConfigIni\": ", [] {
    const std::string problema = uConfigIni::ConfigIni().VerificarArquivo();
    if (!problema.empty()) GravarLog(TTipoLog::ERRO, ">>> ERRO \"ConfigIni\": " + problema);
  });
}

// ---------------------------------------------------------------------------------------------
// TThreadMonitorar

TThreadMonitorar::TThreadMonitorar(bool CreateSuspended, const std::string& nome_evento, bool ciclo_unico)
    : ciclo_unico_(ciclo_unico) {
  try {
    FExecuteLock = std::make_unique<plataforma::TEventoNomeado>(nome_evento);
  } catch (const std::exception& e) {
    GravarLog(TTipoLog::ERRO, std::string(">>> ERRO \"ThreadMonitorar.Create\": ") + e.what());
    // Without its name the event still serves this process, so the cycles go on.
    ComLog(">>> ERRO \"ThreadMonitorar.Create\": ",
           [&] { FExecuteLock = std::make_unique<plataforma::TEventoNomeado>(std::string()); });
  }
  if (!CreateSuspended) Resume();
}

TThreadMonitorar::~TThreadMonitorar() {
  ComLog(">>> ERRO \"ThreadMonitorar.Destroy\": ", [&] {
    {
      std::lock_guard<std::mutex> l(mutex_);
      destruindo_ = true;
    }
    liberado_cv_.notify_all();
    SetExecute();
    WaitFor();
  });
  if (thread_.joinable()) thread_.detach();  // only if joining itself failed
  FExecuteLock.reset();
}

void TThreadMonitorar::Resume() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TThreadMonitorar::Liberar(dAtualizarBanco::TdtmAtualizarBanco& atualizar) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    atualizar_ = &atualizar;
    liberado_ = true;
  }
  liberado_cv_.notify_all();
}

void TThreadMonitorar::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TThreadMonitorar::SetExecute() {
  ComLog(">>> ERRO \"ThreadMonitorar.SetExecute\": ", [&] {
    if (FExecuteLock) {
      FExecuteLock->Sinalizar();
    } else {
      liberado_cv_.notify_all();
    }
  });
}

void TThreadMonitorar::Execute() {
  // The XML parser of the imports and exports is made ready once for the process.
  xmlInitParser();
  {
    std::unique_lock<std::mutex> l(mutex_);
    liberado_cv_.wait(l, [&] { return liberado_ || destruindo_; });
    if (!liberado_) return;
  }
  if (ciclo_unico_) {
    ExecuteUpdate();
    return;
  }
  while (!terminado_) {
    ExecuteUpdate();
    Esperar();
  }
}

void TThreadMonitorar::Esperar() {
  const long long ms = static_cast<long long>(Intervalo) * 1000;
  const int espera = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  try {
    if (FExecuteLock) {
      FExecuteLock->Esperar(espera);
      return;
    }
  } catch (...) {
    // Falls back to a plain pause below.
  }
  std::unique_lock<std::mutex> l(mutex_);
  if (espera < 0) {
    liberado_cv_.wait(l, [&] { return destruindo_; });
  } else {
    liberado_cv_.wait_for(l, std::chrono::milliseconds(espera), [&] { return destruindo_; });
  }
}

void TThreadMonitorar::ExecuteUpdate() {
  if (FExecuteLock) FExecuteLock->Resetar();
  if (terminado_) return;
  std::lock_guard<std::mutex> trava(TravaCiclo());
  try {
    // A config.ini that cannot be read is said at every cycle; the cycle goes on with the
    // defaults.
    VerificarConfigIni();
    // The cycle lock across processes: waits while another process runs its cycle on this base
    // folder. A stop asked for meanwhile ends the wait, and this cycle does not run.
    const std::optional<plataforma::TTravaArquivo> trava_processos =
        plataforma::TTravaArquivo::Travar(ArquivoTravaCiclo(), [this] { return terminado_.load(); });
    if (!trava_processos) return;
    if (atualizar_ == nullptr) throw std::runtime_error("Módulo de atualização do banco não criado");
    atualizar_->VerificarVersaoEAtualizar();
    if (uConfigIni::ConfigIni().Orvendo().Utilizar()) {
      ReceberDadosOrvendo();
    } else {
      ReceberDados();
    }
    EnviarDados();
  } catch (...) {
    GravarLog(TTipoLog::ERRO, ">>> ERRO \"ThreadMonitorar.ExecuteUpdate\": " + Mensagem(std::current_exception()));
  }
}

void TThreadMonitorar::ReceberDados() {
  try {
    uFuncoes::IniciarLog(1);
    ConexaoBD->Abrir();
    auto fechar = [&] {
      FecharTabelasAbertas(*ConexaoBD);
      ConexaoBD->Fechar();
      uFuncoes::FinalizarLog();
    };
    try {
      // The file imports, in their fixed order, each catching and logging its own errors.
      ReceberOperadores::AtualizarTabelaOperadores(*ConexaoBD);
      ReceberParcelamentos::AtualizarTabelaParcelamentos(*ConexaoBD);
      ReceberFinalizadoras::AtualizarTabelaFinalizadoras(*ConexaoBD);
      ReceberClientes::AtualizarTabelaClientes(*ConexaoBD);
      ReceberProdutos::AtualizarTabelaProdutos(*ConexaoBD);
      ReceberEstoque::AtualizarTabelaEstoque(*ConexaoBD);
      ReceberPreVenda::AtualizarTabelaPreVenda(*ConexaoBD);
      ReceberDAV::AtualizarTabelaDav(*ConexaoBD, EAD);
    } catch (...) {
      fechar();
      throw;
    }
    fechar();
  } catch (...) {
    GravarLog(TTipoLog::ERRO, "ERRO \"ThreadMonitorar.ReceberDados\": " + Mensagem(std::current_exception()));
  }
}

void TThreadMonitorar::ReceberDadosOrvendo() {
  try {
    uFuncoes::IniciarLog(1);
    ConexaoBD->Abrir();
    try {
      if (ConexaoOrvendo->Parametros().caminho.empty()) {
        throw std::runtime_error(
            "Conexão com o banco Orvendo sem parâmetros: [ORVENDO] Utilizar estava desligado quando o "
            "serviço iniciou; pause e continue o serviço");
      }
      ConexaoOrvendo->Abrir();
    } catch (...) {
      // The phase has not begun: nothing may stay attached to the PAF-ECF database.
      ConexaoBD->Fechar();
      throw;
    }
    auto fechar = [&] {
      FecharTabelasAbertas(*ConexaoOrvendo);
      FecharTabelasAbertas(*ConexaoBD);
      ConexaoOrvendo->Fechar();
      ConexaoBD->Fechar();
      uFuncoes::FinalizarLog();
    };
    try {
      // The direct imports, in their fixed order, each on both connections. Each catches and
      // logs its own errors, except the two pre-sale steps: their failure ends the phase.
      db::Conexao& bd = *ConexaoBD;
      db::Conexao& orvendo = *ConexaoOrvendo;
      Orvendo::Receber::Empresa::Orvendo_AtualizarTabelaEmpresa(bd, orvendo);
      Orvendo::Receber::Contador::AtualizarTabelaContador(bd, orvendo);
      Orvendo::Receber::Operadores::AtualizarTabelaOperadores(bd, orvendo);
      Orvendo::Receber::Garcons::AtualizarTabelaGarcom(bd, orvendo);
      Orvendo::Receber::Parcelamentos::AtualizarTabelaParcelamentos(bd, orvendo);
      Orvendo::Receber::Finalizadoras::AtualizarTabelaFinalizadoras(bd, orvendo);
      Orvendo::Receber::Clientes::AtualizarTabelaClientes(bd, orvendo);
      Orvendo::Receber::Produtos::AtualizarTabelaProdutos(bd, orvendo);
      Orvendo::Receber::DAV::AtualizarTabelaDav(bd, orvendo, EAD);
      Orvendo::Receber::PreVenda::AtualizarTabelaPreVendaComandas(bd, orvendo);
      Orvendo::Receber::PreVenda::AtualizarTabelaPreVendaVendas(bd, orvendo);
    } catch (...) {
      fechar();
      throw;
    }
    fechar();
  } catch (...) {
    GravarLog(TTipoLog::ERRO, "ERRO \"ThreadMonitorar.ReceberDadosOrvendo\": " + Mensagem(std::current_exception()));
  }
}

void TThreadMonitorar::EnviarDados() {
  try {
    uFuncoes::IniciarLog(0);
    ConexaoBD->Abrir();
    auto fechar = [&] {
      FecharTabelasAbertas(*ConexaoBD);
      ConexaoBD->Fechar();
      uFuncoes::FinalizarLog();
    };
    try {
      // The exports, in their fixed order: fiscal coupons, DAVs, pre-sales, Z reductions, card
      // transactions, customer accounts. Each catches and logs its own errors, so one failing
      // kind never keeps the next from running.
      EnviarCuponsFiscais::GravarCuponsFiscais(*ConexaoBD);
      EnviarDAV::GravarDAVFechados(*ConexaoBD);
      EnviarPreVenda::GravarPreVendasFechadas(*ConexaoBD);
      EnviarReducaoZ::GravarReducoesZ(*ConexaoBD);
      EnviarTransacaoCartao::GravarTransacoesCartao(*ConexaoBD);
      EnviarContasCliente::GravarContasCliente(*ConexaoBD);
    } catch (...) {
      fechar();
      throw;
    }
    fechar();
  } catch (...) {
    GravarLog(TTipoLog::ERRO, ">>> ERRO \"ThreadMonitorar.EnviarDados\": " + Mensagem(std::current_exception()));
  }
}

// ---------------------------------------------------------------------------------------------
// TdtmMonitor

TdtmMonitor::TdtmMonitor(const TOpcoesMonitor& opcoes) {
  auto& cfg = uConfigIni::ConfigIni();
  SQLConexao.DefinirParametros(ParametrosDe(cfg.Conexao(), db::CharSet::WIN1252));
  SQLConexao.AoConectar([this](db::Conexao& c) { SQLConexaoAfterConnect(c); });
  SQLConexao.AntesDeDesconectar([this](db::Conexao& c) { SQLConexaoBeforeDisconnect(c); });
  // The back-office connection gets its parameters only when direct mode is on now.
  if (cfg.Orvendo().Utilizar()) {
    SQLConexaoOrvendo.DefinirParametros(ParametrosDe(cfg.Orvendo(), db::CharSet::ISO8859_1));
  }
  SQLConexaoOrvendo.AoConectar([this](db::Conexao& c) { SQLConexaoAfterConnect(c); });
  SQLConexaoOrvendo.AntesDeDesconectar([this](db::Conexao& c) { SQLConexaoBeforeDisconnect(c); });

  ComLog(">>> ERRO \"DataModuleCreate\": ", [&] {
    FMonitorar = std::make_unique<TThreadMonitorar>(true, opcoes.nome_evento, opcoes.ciclo_unico);
    FMonitorar->ConexaoBD = &SQLConexao;
    FMonitorar->ConexaoOrvendo = &SQLConexaoOrvendo;
    FMonitorar->EAD = &ACBrEAD;
    FMonitorar->Intervalo = cfg.IntervaloMonitoracao();
    FMonitorar->Resume();
  });
}

TdtmMonitor::~TdtmMonitor() {
  ComLog(">>> ERRO \"DataModuleDestroy\": ", [&] { FMonitorar.reset(); });
  SQLConexaoOrvendo.Fechar();
  SQLConexao.Fechar();
}

void TdtmMonitor::Parar() {
  ComLog(">>> ERRO \"dtmMonitor.Parar\": ", [&] {
    if (FMonitorar) FMonitorar->Terminate();
  });
}

void TdtmMonitor::Liberar(dAtualizarBanco::TdtmAtualizarBanco& atualizar) {
  if (FMonitorar) FMonitorar->Liberar(atualizar);
}

void TdtmMonitor::AguardarThread() {
  if (FMonitorar) FMonitorar->WaitFor();
}

void TdtmMonitor::SQLConexaoAfterConnect(db::Conexao& c) {
  // The access value travels as a bound parameter: whatever it holds, it cannot change the
  // statement. An error here makes the opening fail.
  c.Abrir("SELECT RDB$SET_CONTEXT('USER_SESSION', 'orvendo_key', :CHAVE) FROM RDB$DATABASE",
          {{"CHAVE", db::Valor(uConfigIni::ConfigIni().ChaveSessao())}})
      .Fechar();
}

void TdtmMonitor::SQLConexaoBeforeDisconnect(db::Conexao& c) { FecharTabelasAbertas(c); }

}  // namespace dMonitor
