#include "app/dMonitor.h"

#include <chrono>
#include <climits>
#include <exception>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/EstadoServico.h"
#include "app/Instalacao.h"
#include "app/Verificacao.h"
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
#include "platform/Arquivos.h"
#include "platform/TravaArquivo.h"
#include "service/ConexaoConfigurada.h"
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

// Closes a connection's open result sets, logging a failure; the closing goes on.
void FecharTabelasAbertas(db::Conexao& c) noexcept {
  ComLog(">>> ERRO FECHAR TABELAS ABERTAS: ", [&] { c.FecharConsultasAbertas(); });
}

// Writes the configured session key into the new connection's session context. The key travels
// as a bound parameter: whatever it holds, it cannot change the statement. An error here makes
// the opening fail.
void SQLConexaoAfterConnect(db::Conexao& c) {
  c.Consultar("SELECT RDB$SET_CONTEXT('USER_SESSION', 'orvendo_key', :CHAVE) FROM RDB$DATABASE",
              {{"CHAVE", db::Valor(uConfigIni::ConfigIni().ChaveSessao())}})
      .Fechar();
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

void VerificarPastasDeTroca() noexcept {
  ComLog(">>> ERRO \"PastasDeTroca\": ", [] {
    const Verificacao::TUsuario usuario = Verificacao::UsuarioServico();
    if (!usuario.existe || usuario.uid != plataforma::UsuarioEfetivo()) return;
    for (const std::string& problema : Instalacao::ProblemasDeTroca(usuario)) {
      GravarLog(TTipoLog::ERRO, ">>> ERRO \"PastasDeTroca\": " + problema + "; " + Instalacao::ComoRepararTroca());
    }
  });
}

// ---------------------------------------------------------------------------------------------
// TThreadMonitorar

namespace {

// The wake-up event under its name, or a private one when the name cannot be had.
plataforma::TEventoNomeado CriarEvento(const std::string& nome) {
  try {
    return plataforma::TEventoNomeado(nome);
  } catch (const std::exception& e) {
    GravarLog(TTipoLog::ERRO, std::string(">>> ERRO \"ThreadMonitorar.Create\": ") + e.what());
  }
  // Without its name the event still serves this process, so the cycles go on.
  return plataforma::TEventoNomeado(std::string());
}

// A step of a phase: on the point-of-sale connection; in direct mode, on both.
using TPasso = void (*)(db::Conexao&);
using TPassoDireto = void (*)(db::Conexao&, db::Conexao&);

// The error that ends a phase whose connection was lost, naming that database and its address.
[[noreturn]] void ConexaoPerdida(const db::Conexao& perdida) {
  const db::ParametrosConexao& p = perdida.Parametros();
  throw std::runtime_error("Conexão com o " + (p.nome.empty() ? std::string("banco de dados") : p.nome) + " (" +
                           p.StringConexao() + ") perdida; os passos seguintes ficam para o próximo ciclo");
}

// Runs the steps of a phase in order; a step that lost the connection ends the phase.
void ExecutarPassos(db::Conexao& bd, std::initializer_list<TPasso> passos) {
  for (TPasso passo : passos) {
    passo(bd);
    if (bd.Perdida()) ConexaoPerdida(bd);
  }
}

// Closes a phase's connections (their result sets first) and ends its log banner, however the
// phase ends.
class TFimDaFase {
 public:
  explicit TFimDaFase(std::initializer_list<db::Conexao*> conexoes) : FConexoes(conexoes) {}
  TFimDaFase(const TFimDaFase&) = delete;
  TFimDaFase& operator=(const TFimDaFase&) = delete;
  ~TFimDaFase() {
    for (db::Conexao* c : FConexoes) FecharTabelasAbertas(*c);
    for (db::Conexao* c : FConexoes) c->Fechar();
    uFuncoes::FinalizarLog();
  }

 private:
  std::vector<db::Conexao*> FConexoes;
};

}  // namespace

TThreadMonitorar::TThreadMonitorar(db::Conexao& bd, db::Conexao& orvendo,
                                   dAtualizarBanco::TdtmAtualizarBanco& atualizar, int intervalo,
                                   const TOpcoesMonitor& opcoes)
    : FConexaoBD(bd),
      FConexaoOrvendo(orvendo),
      FAtualizar(atualizar),
      FIntervalo(intervalo),
      FCicloUnico(opcoes.ciclo_unico),
      FEventoExecutar(CriarEvento(opcoes.nome_evento)) {}

void TThreadMonitorar::Iniciar() {
  if (!FThread.joinable()) FThread = std::thread([this] { Execute(); });
}

TThreadMonitorar::~TThreadMonitorar() {
  ComLog(">>> ERRO \"ThreadMonitorar.Destroy\": ", [&] {
    {
      std::lock_guard<std::mutex> l(FMutex);
      FDestruindo = true;
    }
    FDestruindoCv.notify_all();
    SetExecute();
    WaitFor();
  });
  if (FThread.joinable()) FThread.detach();  // only if joining itself failed
}

void TThreadMonitorar::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TThreadMonitorar::SetExecute() {
  ComLog(">>> ERRO \"ThreadMonitorar.SetExecute\": ", [&] { FEventoExecutar.Sinalizar(); });
}

void TThreadMonitorar::Execute() {
  if (FCicloUnico) {
    ExecuteUpdate();
    return;
  }
  while (!FTerminado) {
    ExecuteUpdate();
    Esperar();
  }
}

void TThreadMonitorar::Esperar() {
  const long long ms = static_cast<long long>(FIntervalo) * 1000;
  const int espera = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
  try {
    FEventoExecutar.Esperar(espera);
    return;
  } catch (...) {
    // Falls back to a plain pause below.
  }
  std::unique_lock<std::mutex> l(FMutex);
  if (espera < 0) {
    FDestruindoCv.wait(l, [&] { return FDestruindo; });
  } else {
    FDestruindoCv.wait_for(l, std::chrono::milliseconds(espera), [&] { return FDestruindo; });
  }
}

void TThreadMonitorar::ExecuteUpdate() {
  ComLog(">>> ERRO \"ThreadMonitorar.ExecuteUpdate\": ", [&] { FEventoExecutar.Resetar(); });
  if (FTerminado) return;
  std::lock_guard<std::mutex> trava(TravaCiclo());
  // Counts the cycle's figures; at its end, records them for --estado and systemd's status.
  const EstadoServico::TCicloEmCurso ciclo;
  try {
    // A config.ini that cannot be read is said at every cycle; the cycle goes on with the
    // defaults.
    VerificarConfigIni();
    // So are folders shared with the back office that it or the service can no longer use.
    VerificarPastasDeTroca();
    // The cycle lock across processes: waits while another process runs its cycle on this base
    // folder. A stop asked for meanwhile ends the wait, and this cycle does not run.
    const std::optional<plataforma::TTravaArquivo> trava_processos =
        plataforma::TTravaArquivo::Travar(ArquivoTravaCiclo(), [this] { return FTerminado.load(); });
    if (!trava_processos) return;
    FAtualizar.VerificarVersaoEAtualizar();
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
  ComLog("ERRO \"ThreadMonitorar.ReceberDados\": ", [&] {
    uFuncoes::IniciarLog(1);
    FConexaoBD.Abrir();
    const TFimDaFase fim({&FConexaoBD});
    // The file imports, in their fixed order, each catching and logging its own errors.
    ExecutarPassos(FConexaoBD,
                   {&ReceberOperadores::AtualizarTabelaOperadores, &ReceberParcelamentos::AtualizarTabelaParcelamentos,
                    &ReceberFinalizadoras::AtualizarTabelaFinalizadoras, &ReceberClientes::AtualizarTabelaClientes,
                    &ReceberProdutos::AtualizarTabelaProdutos, &ReceberEstoque::AtualizarTabelaEstoque,
                    &ReceberPreVenda::AtualizarTabelaPreVenda, &ReceberDAV::AtualizarTabelaDav});
  });
}

void TThreadMonitorar::ReceberDadosOrvendo() {
  ComLog("ERRO \"ThreadMonitorar.ReceberDadosOrvendo\": ", [&] {
    uFuncoes::IniciarLog(1);
    FConexaoBD.Abrir();
    try {
      if (FConexaoOrvendo.Parametros().caminho.empty()) {
        throw std::runtime_error(
            "Conexão com o banco Orvendo sem parâmetros: [ORVENDO] Utilizar estava desligado quando o "
            "serviço iniciou; pause e continue o serviço");
      }
      FConexaoOrvendo.Abrir();
    } catch (...) {
      // The phase has not begun: nothing may stay attached to the PAF-ECF database.
      FConexaoBD.Fechar();
      throw;
    }
    const TFimDaFase fim({&FConexaoOrvendo, &FConexaoBD});
    // The direct imports, in their fixed order, each on both connections. Each catches and logs
    // its own errors, except the two pre-sale steps: their failure ends the phase. A step that
    // lost either connection ends it too.
    for (TPassoDireto passo : std::initializer_list<TPassoDireto>{
             &Orvendo::Receber::Empresa::Orvendo_AtualizarTabelaEmpresa,
             &Orvendo::Receber::Contador::AtualizarTabelaContador,
             &Orvendo::Receber::Operadores::AtualizarTabelaOperadores,
             &Orvendo::Receber::Garcons::AtualizarTabelaGarcom,
             &Orvendo::Receber::Parcelamentos::AtualizarTabelaParcelamentos,
             &Orvendo::Receber::Finalizadoras::AtualizarTabelaFinalizadoras,
             &Orvendo::Receber::Clientes::AtualizarTabelaClientes, &Orvendo::Receber::Produtos::AtualizarTabelaProdutos,
             &Orvendo::Receber::DAV::AtualizarTabelaDav, &Orvendo::Receber::PreVenda::AtualizarTabelaPreVendaComandas,
             &Orvendo::Receber::PreVenda::AtualizarTabelaPreVendaVendas}) {
      passo(FConexaoBD, FConexaoOrvendo);
      for (const db::Conexao* c : {&FConexaoBD, &FConexaoOrvendo})
        if (c->Perdida()) ConexaoPerdida(*c);
    }
  });
}

void TThreadMonitorar::EnviarDados() {
  ComLog(">>> ERRO \"ThreadMonitorar.EnviarDados\": ", [&] {
    uFuncoes::IniciarLog(0);
    FConexaoBD.Abrir();
    const TFimDaFase fim({&FConexaoBD});
    // The exports, in their fixed order: fiscal coupons, DAVs, pre-sales, Z reductions, card
    // transactions, customer accounts. Each catches and logs its own errors, so one failing kind
    // never keeps the next from running.
    ExecutarPassos(FConexaoBD,
                   {&EnviarCuponsFiscais::GravarCuponsFiscais, &EnviarDAV::GravarDAVFechados,
                    &EnviarPreVenda::GravarPreVendasFechadas, &EnviarReducaoZ::GravarReducoesZ,
                    &EnviarTransacaoCartao::GravarTransacoesCartao, &EnviarContasCliente::GravarContasCliente});
  });
}

// ---------------------------------------------------------------------------------------------
// TdtmMonitor

TdtmMonitor::TdtmMonitor(const TOpcoesMonitor& opcoes)
    : FSQLConexao(ConexaoConfigurada::Parametros(uConfigIni::ConfigIni().Conexao(), db::CharSet::WIN1252)),
      // The back-office connection gets its parameters only when direct mode is on now.
      FSQLConexaoOrvendo(uConfigIni::ConfigIni().Orvendo().Utilizar()
                             ? ConexaoConfigurada::Parametros(uConfigIni::ConfigIni().Orvendo(), db::CharSet::ISO8859_1)
                             : db::ParametrosConexao{}),
      FMonitorar(FSQLConexao, FSQLConexaoOrvendo, FAtualizarBanco, uConfigIni::ConfigIni().IntervaloMonitoracao(),
                 opcoes) {
  for (db::Conexao* c : {&FSQLConexao, &FSQLConexaoOrvendo}) {
    c->AoConectar([](db::Conexao& aberta) { SQLConexaoAfterConnect(aberta); });
    c->AntesDeDesconectar([](db::Conexao& fechando) { FecharTabelasAbertas(fechando); });
  }
  // Everything the thread uses is ready: its first cycle may begin.
  if (!opcoes.parado) FMonitorar.Iniciar();
}

// The members go in reverse order: the thread, asked to stop, is woken and joined first.
TdtmMonitor::~TdtmMonitor() { FMonitorar.Terminate(); }

void TdtmMonitor::Parar() { FMonitorar.Terminate(); }

void TdtmMonitor::AguardarThread() { FMonitorar.WaitFor(); }

}  // namespace dMonitor
