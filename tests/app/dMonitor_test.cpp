// The monitor's connections, in process: the session context and the closing of result sets.
#include "app/dMonitor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "support/BancoTeste.h"

namespace {

// Each test writes its settings with Configurar before it builds a TdtmMonitor, because the
// application directory and the loaded configuration are process-wide state pointing at FBase.
class Monitor : public ::testing::Test {
 protected:
  Monitor() {
    uDiretorios::DefinirDiretorioAplicacao(FBase.Caminho());
    uConfigIni::RecriarConfigIni();
  }
  // This body runs before the members are destroyed, so the directory is reset while FBase still
  // exists.
  ~Monitor() override {
    uDiretorios::DefinirDiretorioAplicacao("");
    uConfigIni::RecriarConfigIni();
  }
  // Both sections name the same database, and the back-office path is filled even when orvendo is
  // false, so only Utilizar tells the two modes apart.
  void Configurar(const std::string& chave, bool orvendo = false) {
    std::ofstream f(FBase.Caminho() + "config.ini", std::ios::binary | std::ios::trunc);
    f << "[GERAL]\n"
      << teste::ModoGravacao("\n") << "ChaveSessao=" << chave
      << "\n[BANCO_DADOS]\nIp=localhost\nCaminho=" << FBanco.Caminho() << "\nSenha=" << teste::SenhaSysdba()
      << "\n[ORVENDO]\nUtilizar=" << (orvendo ? 1 : 0) << "\nCaminho=" << FBanco.Caminho()
      << "\nSenha=" << teste::SenhaSysdba() << "\n";
  }
  std::string Chave(db::Conexao& c) {
    // The unquoted alias k is folded to upper case by the server, hence "K" below.
    db::Consulta q = c.Consultar("select rdb$get_context('USER_SESSION', 'orvendo_key') as k from rdb$database");
    return q.Texto("K");
  }

  teste::PastaTemporaria FBase;
  teste::BancoTeste FBanco{false};
};

TEST_F(Monitor, SessionKeyTravelsAsAValueWhateverItHolds) {
  // Pasted into SQL text, the quote in a'b\c would end the literal early, and the third key would
  // go on as a second statement.
  for (const std::string chave : {"abc123", "a'b\\c", "x'); delete from rdb$database; --", ""}) {
    Configurar(chave, true);
    dMonitor::TdtmMonitor m(dMonitor::TOpcoesMonitor{.nome_evento = "", .ciclo_unico = true, .parado = true});
    m.SQLConexao().Abrir();
    EXPECT_EQ(Chave(m.SQLConexao()), chave);
    m.SQLConexaoOrvendo().Abrir();
    EXPECT_EQ(Chave(m.SQLConexaoOrvendo()), chave);
    // Closing also closes the result sets still open.
    db::Consulta aberta = m.SQLConexao().Consultar("select 1 as um from rdb$database");
    // The result set aberta is still in scope here, so its destructor runs later, on a connection
    // already closed.
    m.SQLConexao().Fechar();
    m.SQLConexaoOrvendo().Fechar();
    EXPECT_FALSE(m.SQLConexao().Aberta());
  }
}

TEST_F(Monitor, SessionKeyErrorFailsTheOpening) {
  Configurar(std::string(300, 'k'));  // longer than a context variable may hold
  dMonitor::TdtmMonitor m(dMonitor::TOpcoesMonitor{.nome_evento = "", .ciclo_unico = true, .parado = true});
  EXPECT_ANY_THROW(m.SQLConexao().Abrir());
  // A failure while the key is being set must not leave a connection open without its session
  // context.
  EXPECT_FALSE(m.SQLConexao().Aberta());
}

TEST_F(Monitor, BackOfficeConnectionHasNoParametersUnlessDirectModeWasOn) {
  Configurar("abc123", false);
  dMonitor::TdtmMonitor m(dMonitor::TOpcoesMonitor{.nome_evento = "", .ciclo_unico = true, .parado = true});
  // Empty because of Utilizar=0, not for want of a path in config.ini; neither connection is
  // opened here.
  EXPECT_TRUE(m.SQLConexaoOrvendo().Parametros().caminho.empty());
  EXPECT_EQ(m.SQLConexao().Parametros().caminho, FBanco.Caminho());
  EXPECT_EQ(m.Monitorar().Intervalo(), 30);
}

}  // namespace
