/*
 * Runs the database upgrade step from end to end: numbered script files in a SCRIPTS folder are
 * applied to a test database and the outcome is read back. Each fixture points the application
 * directory at its own temporary folder, writes a config.ini there and leads the step to the test
 * database. Tests then drop scripts in, call VerificarVersaoEAtualizar and look at the version
 * row, the mark tables, the day's application log and the ATUBD upgrade log. The application
 * directory and the clock are shared by the whole process, so the fixture puts them back at the
 * end.
 */
#include "upgrade/dAtualizarBanco.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/DataHora.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"
#include "support/Arquivos.h"
#include "support/BancoTeste.h"

namespace {

using teste::Escrever;
using teste::Ler;

namespace fs = std::filesystem;
using dAtualizarBanco::TdtmAtualizarBanco;

// A script that sets the version to its number and leaves a mark table behind.
std::string ScriptVersao(int n) {
  // The mark table tells whether this script ran even when a later one overwrites the version. The
  // update needs a row in tb_controle, which comes from CriarControle or from the step itself.
  return "create table marca_" + std::to_string(n) +
         " (i integer);\nupdate tb_controle set versao_banco = " + std::to_string(n) + ";\n";
}

class AtualizarBanco : public ::testing::Test {
 protected:
  AtualizarBanco() : FBanco(false) {
    uDiretorios::DefinirDiretorioAplicacao(FBase.Caminho());
    uConfigIni::RecriarConfigIni();
    Configurar(3050);
  }
  // The body runs before the members are destroyed, so the application directory stops pointing at
  // FBase before that folder object goes. Without these resets the next test would inherit a fixed
  // clock or a stale directory.
  ~AtualizarBanco() override {
    DataHora::DefinirRelogio(nullptr);
    uDiretorios::DefinirDiretorioAplicacao("");
    uConfigIni::RecriarConfigIni();
  }

  // The port is a parameter so that a test can aim the step at one where no server answers; 3050
  // is Firebird's usual port. The file name is appended directly to the folder, which relies on
  // Caminho() ending in a separator.
  void Configurar(int porta) {
    Escrever(FBase.Caminho() + "config.ini",
             "[GERAL]\nLogDetalhado=1\n[BANCO_DADOS]\nIp=localhost\nPorta=" + std::to_string(porta) +
                 "\nCaminho=" + FBanco.Caminho() + "\nSenha=" + teste::SenhaSysdba() + "\n");
  }
  // Creates the folder on first use, and create_directories accepts one that is already there. A
  // test that never calls this runs with no SCRIPTS folder at all.
  void Script(const std::string& nome, const std::string& texto) {
    fs::create_directories(FBase.Caminho() + "SCRIPTS");
    Escrever(FBase.Caminho() + "SCRIPTS/" + nome, texto);
  }
  // For tests that need a known starting version. When it is not called, the step creates the
  // control table and its row.
  void CriarControle(int versao) {
    FBanco.Conexao().Executar("create table tb_controle (versao_banco integer)");
    FBanco.Conexao().Executar("insert into tb_controle (versao_banco) values (" + std::to_string(versao) + ")");
  }
  // Firebird stores the unquoted marca_1 as MARCA_1, so names are compared without regard to case.
  bool TemTabela(const std::string& nome) {
    const auto t = FBanco.Conexao().Tabelas();
    return std::any_of(t.begin(), t.end(), [&](const std::string& x) { return uTexto::IgualSemCaixa(x, nome); });
  }
  // Reads through the fixture's own connection, so the result does not depend on what the tested
  // object remembers.
  int Versao() {
    db::Consulta q = FBanco.Conexao().Consultar("select versao_banco from tb_controle");
    return static_cast<int>(q.Inteiro("VERSAO_BANCO"));
  }
  int LinhasControle() {
    db::Consulta q = FBanco.Conexao().Consultar("select count(*) as n from tb_controle");
    return static_cast<int>(q.Inteiro("N"));
  }
  // The log is written in Windows-1252; converting it lets accented literals in the tests match.
  // The file name follows DataHora::Agora(), so a test that moves the clock also changes which
  // file is read.
  std::string LogDoDia() {
    return uTexto::De8Bits(Ler(uDiretorios::DiretorioLog() + uFuncoes::NomeArquivoLog(DataHora::Agora())),
                           uTexto::TCharSet::WIN1252);
  }
  // Finds the warning anywhere in the day's log, so one left by an earlier run in the same test
  // counts as well.
  bool AvisoNaoSuportada() { return LogDoDia().find("NÃO SUPORTADA PELO APLICATIVO") != std::string::npos; }

  teste::PastaTemporaria FBase;
  teste::BancoTeste FBanco;
};

// The files are written as 2, 1, 3 on purpose. Had 3 run first, 1 and 2 would no longer be newer
// than the database and their mark tables would be missing.
TEST_F(AtualizarBanco, CreatesTheControlTableThenRunsScriptsInAscendingOrderWithoutRegardToCase) {
  Script("UP0002.SQL", ScriptVersao(2));
  Script("up0001.sql", ScriptVersao(1));
  Script("Up0003.Sql", ScriptVersao(3));
  Script("LEIA-ME.TXT", "not a script");
  TdtmAtualizarBanco m;
  m.VerificarVersaoEAtualizar();
  EXPECT_EQ(LinhasControle(), 1);
  EXPECT_EQ(Versao(), 3);
  EXPECT_TRUE(TemTabela("MARCA_1") && TemTabela("MARCA_2") && TemTabela("MARCA_3"));
  EXPECT_EQ(m.GetVersaoAtualBD(), 3) << "the connection is closed: the last version read";
  EXPECT_TRUE(AvisoNaoSuportada());

  // The upgrade log: "hh:mm:ss - " lines and empty lines, CR LF.
  const std::string atubd = Ler(TdtmAtualizarBanco::NomeArquivoLogAtualizacao());
  ASSERT_FALSE(atubd.empty());
  EXPECT_EQ(fs::path(TdtmAtualizarBanco::NomeArquivoLogAtualizacao()).filename().string(),
            "ATUBD_" + DataHora::Agora().Formatar("yyyymmdd") + ".LOG");
  std::istringstream linhas(atubd);
  std::string linha;
  // An empty line, or "hh:mm:ss - " and a text; each ends with CR before the LF.
  auto da_forma = [](const std::string& l) {
    if (l == "\r") return true;
    // 13 is the shortest line with text: 8 for the time, 3 for " - ", one character and the CR.
    // The size is tested first, which keeps substr and the indexes below within the string.
    if (l.size() < 13 || l.back() != '\r' || l.substr(8, 3) != " - ") return false;
    for (size_t i : {0, 1, 3, 4, 6, 7})
      if (l[i] < '0' || l[i] > '9') return false;
    return l[2] == ':' && l[5] == ':';
  };
  int comandos = 0;
  while (std::getline(linhas, linha)) {
    EXPECT_TRUE(da_forma(linha)) << linha;
    // The comparison adds 1 or 0; three scripts with one such update each give 3.
    comandos += linha.find(" - update tb_controle set versao_banco = ") != std::string::npos;
  }
  EXPECT_EQ(comandos, 3);
  EXPECT_EQ(atubd.substr(atubd.size() - 4), "\r\n\r\n") << "a command line is followed by an empty line";
}

// Starting from 2050, script 2049 is too old and 2089 lies above the supported version, so only
// 2051 and 2052 run.
TEST_F(AtualizarBanco, RunsOnlyScriptsNewerThanTheDatabaseUpToTheSupportedVersion) {
  CriarControle(2050);
  Script("UP2049.SQL", ScriptVersao(2049));
  Script("UP2051.SQL", ScriptVersao(2051));
  Script("UP2052.SQL", ScriptVersao(2052));  // sees the 2051 the script before it set
  Script("UP2089.SQL", ScriptVersao(2089));
  TdtmAtualizarBanco m;
  m.VerificarVersaoEAtualizar();
  EXPECT_EQ(Versao(), 2052);
  EXPECT_FALSE(TemTabela("MARCA_2049"));
  EXPECT_TRUE(TemTabela("MARCA_2051"));
  EXPECT_TRUE(TemTabela("MARCA_2052"));
  EXPECT_FALSE(TemTabela("MARCA_2089"));
}

TEST_F(AtualizarBanco, MalformedScriptNameFailsTheStepAfterTheScriptsBeforeIt) {
  Script("UP0001.SQL", ScriptVersao(1));
  // Sorts between UP0001 and UP0020, so the first script has already run when this name is read
  // and the last is not reached.
  Script("UP001-.SQL", ScriptVersao(15));  // characters 3 to 6 are "001-"
  Script("UP0020.SQL", ScriptVersao(20));
  TdtmAtualizarBanco m;
  try {
    m.VerificarVersaoEAtualizar();
    // FAIL records the failure and returns from the test; by default it throws nothing, so the
    // handler below does not swallow it.
    FAIL() << "the step must fail";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("'001-'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Versao(), 1);
  EXPECT_FALSE(TemTabela("MARCA_15"));
  EXPECT_FALSE(TemTabela("MARCA_20"));
  EXPECT_TRUE(fs::exists(TdtmAtualizarBanco::NomeArquivoLogAtualizacao())) << "the log is still written";
  EXPECT_TRUE(AvisoNaoSuportada()) << "the supported-version check still runs";
}

TEST_F(AtualizarBanco, WithoutScriptsOnlyTheVersionIsChecked) {
  TdtmAtualizarBanco m;
  m.VerificarVersaoEAtualizar();  // no SCRIPTS folder
  // The step created the control table by itself, starting at version 0.
  EXPECT_EQ(Versao(), 0);
  EXPECT_TRUE(AvisoNaoSuportada());
  EXPECT_FALSE(fs::exists(TdtmAtualizarBanco::NomeArquivoLogAtualizacao())) << "nothing ran: no upgrade log";

  FBanco.Conexao().Executar("update tb_controle set versao_banco = 2088");
  // Drops the warning logged by the first run, which would otherwise still be found after the
  // second. The version is now 2088, which the application supports, so no new one is expected.
  fs::remove(uDiretorios::DiretorioLog() + uFuncoes::NomeArquivoLog(DataHora::Agora()));
  fs::create_directories(FBase.Caminho() + "SCRIPTS");
  m.VerificarVersaoEAtualizar();
  EXPECT_FALSE(AvisoNaoSuportada());
}

TEST_F(AtualizarBanco, BadScriptFilesAreErrorLinesAndTheNextScriptsStillRun) {
  // The length is given because the text starts with a zero byte and would otherwise become an
  // empty string, which is the next case.
  Script("UP0001.SQL", std::string("\x00\x01\x02\x03 binary", 11));
  Script("UP0002.SQL", "");
  Script("UP0003.SQL", "update tb_controle set versao_banco = 3");
  // With no final ";" the update does not run, so this script leaves the version as it was.
  Script("UP0004.SQL", "insert into nao_existe values (1);\n" + ScriptVersao(4));
  TdtmAtualizarBanco m;
  EXPECT_NO_THROW(m.VerificarVersaoEAtualizar());
  EXPECT_EQ(Versao(), 4);
  const std::string atubd =
      uTexto::De8Bits(Ler(TdtmAtualizarBanco::NomeArquivoLogAtualizacao()), uTexto::TCharSet::WIN1252);
  for (const char* esperado :
       {"não é texto UTF-8 nem Windows-1252", "Script vazio", "sem o terminador", "Erro na linha 1:"}) {
    EXPECT_NE(atubd.find(esperado), std::string::npos) << esperado << "\n" << atubd;
  }
}

// A folder whose name matches the mask is not a script: skipped without a line, even when its
// name would not give a version.
TEST_F(AtualizarBanco, FoldersNamedLikeScriptsAreSkipped) {
  Script("UP0001.SQL", ScriptVersao(1));
  fs::create_directories(FBase.Caminho() + "SCRIPTS/UP0002.SQL");
  // The four characters after "UP" are "DATE", which VersaoDoScript rejects by throwing. The
  // folder must therefore be skipped before its name is read as a version.
  fs::create_directories(FBase.Caminho() + "SCRIPTS/UPDATE.SQL");
  Script("UP0003.SQL", ScriptVersao(3));
  TdtmAtualizarBanco m;
  EXPECT_NO_THROW(m.VerificarVersaoEAtualizar());
  EXPECT_EQ(Versao(), 3);
  const std::string atubd = Ler(TdtmAtualizarBanco::NomeArquivoLogAtualizacao());
  EXPECT_EQ(atubd.find("UP0002"), std::string::npos) << atubd;
  // Leaves out the first letter so that both "Erro" and "erro" would be caught.
  EXPECT_EQ(atubd.find("rro"), std::string::npos) << atubd;
}

// A script that never sets its version runs at every cycle and adds its lines every time: the
// lines kept, and the day's file, stay bounded, the newest kept.
TEST_F(AtualizarBanco, GatheredLinesStayBoundedWhenAScriptRunsEveryCycle) {
  std::string texto;
  for (int i = 0; i < 3000; ++i) texto += "select " + std::to_string(i) + " from rdb$database;\n";
  Script("UP0001.SQL", texto);
  TdtmAtualizarBanco m;
  // The version stays at 0, so the script is newer than the database each time and 12000
  // statements run in all.
  for (int ciclo = 0; ciclo < 4; ++ciclo) m.VerificarVersaoEAtualizar();
  EXPECT_LE(m.LogAtualizacao().size(), dAtualizarBanco::kMaxLinhasLogAtualizacao);
  // A lower bound as well, so that trimming cannot pass by throwing nearly everything away.
  EXPECT_GT(m.LogAtualizacao().size(), dAtualizarBanco::kMaxLinhasLogAtualizacao / 2);
  const std::string atubd = Ler(TdtmAtualizarBanco::NomeArquivoLogAtualizacao());
  EXPECT_LE(static_cast<size_t>(std::count(atubd.begin(), atubd.end(), '\n')),
            dAtualizarBanco::kMaxLinhasLogAtualizacao);
  // The last statement of the script is among the newest lines, so it must survive the trimming.
  EXPECT_NE(atubd.find("select 2999 from rdb$database"), std::string::npos);
}

TEST_F(AtualizarBanco, TheNewDayFileBeginsWithTheLinesOfTheDayBefore) {
  const auto ontem = DataHora::TDateTime::De(2026, 3, 9, 23, 50, 0);
  DataHora::DefinirRelogio([ontem] { return ontem; });
  Script("UP0001.SQL", ScriptVersao(1));
  // The same object has to serve both days: the lines carried into the new file are those it
  // gathered on the first.
  TdtmAtualizarBanco m;
  m.VerificarVersaoEAtualizar();
  const std::string dia1 = Ler(uDiretorios::DiretorioLog() + "ATUBD_20260309.LOG");
  // Also keeps dia1 from being empty, in which case the prefix comparison below would hold for any
  // file.
  ASSERT_NE(dia1.find("23:50:00 - "), std::string::npos);

  const auto hoje = DataHora::TDateTime::De(2026, 3, 10, 0, 10, 0);
  DataHora::DefinirRelogio([hoje] { return hoje; });
  Script("UP0002.SQL", ScriptVersao(2));
  m.VerificarVersaoEAtualizar();
  const std::string dia2 = Ler(uDiretorios::DiretorioLog() + "ATUBD_20260310.LOG");
  EXPECT_EQ(dia2.substr(0, dia1.size()), dia1);
  EXPECT_NE(dia2.find("00:10:00 - "), std::string::npos);
  EXPECT_EQ(Ler(uDiretorios::DiretorioLog() + "ATUBD_20260309.LOG"), dia1) << "yesterday's file is left alone";
}

// The step attaches once: the version check that ends it reuses the connection the scripts ran
// on, and the step leaves it closed. A database trigger counts the attachments.
TEST_F(AtualizarBanco, TheStepAttachesOnceAndLeavesNoAttachmentOpen) {
  FBanco.Conexao().Executar("create table conexoes (id bigint)");
  // The fixture's connection is already attached when the trigger is created, so it adds no row of
  // its own. Each later attachment to this database adds one.
  FBanco.Conexao().ExecutarTexto(
      "create trigger contar_conexoes on connect as begin insert into conexoes (id) values (current_connection); end");
  auto conexoes = [this] {
    db::Consulta q = FBanco.Conexao().Consultar("select count(*) as n from conexoes");
    return static_cast<int>(q.Inteiro("N"));
  };
  Script("UP0001.SQL", ScriptVersao(1));
  TdtmAtualizarBanco m;
  m.VerificarVersaoEAtualizar();
  EXPECT_EQ(Versao(), 1);
  EXPECT_TRUE(AvisoNaoSuportada());
  EXPECT_EQ(conexoes(), 1);

  m.VerificarVersaoEAtualizar();  // nothing left to run
  EXPECT_EQ(conexoes(), 2);
  // mon$attachments lists the attachments open now. Joined with the recorded ids, it would show
  // one that the step had left behind.
  db::Consulta q = FBanco.Conexao().Consultar(
      "select count(*) as n from mon$attachments a join conexoes c on a.mon$attachment_id = c.id");
  EXPECT_EQ(q.Inteiro("N"), 0) << "the step's attachment is closed";
}

// A null version is an error and is not taken as 0. No script runs in either attempt, so no
// upgrade log appears.
TEST_F(AtualizarBanco, NullVersionAndUnreachableDatabaseFailTheStep) {
  CriarControle(0);
  FBanco.Conexao().Executar("update tb_controle set versao_banco = null");
  TdtmAtualizarBanco m;
  EXPECT_THROW(m.VerificarVersaoEAtualizar(), std::exception);

  Configurar(1);  // nothing listens there
  EXPECT_THROW(m.VerificarVersaoEAtualizar(), std::exception);
  EXPECT_FALSE(fs::exists(TdtmAtualizarBanco::NomeArquivoLogAtualizacao()));
}

TEST(VersaoDoScript, FourCharactersAfterUP) {
  EXPECT_EQ(dAtualizarBanco::VersaoDoScript("UP2051.SQL"), 2051);
  EXPECT_EQ(dAtualizarBanco::VersaoDoScript("UP0007.SQL"), 7);
  // Anything after the four version characters is ignored, and a lower-case prefix is accepted.
  EXPECT_EQ(dAtualizarBanco::VersaoDoScript("up2088_extra.sql"), 2088);
  // The same reading as every integer setting: blanks before the number, hexadecimal.
  EXPECT_EQ(dAtualizarBanco::VersaoDoScript("UP 123.SQL"), 123);
  // A leading $ marks hexadecimal: 7FF is 7*256 + 15*16 + 15 = 2047.
  EXPECT_EQ(dAtualizarBanco::VersaoDoScript("UP$7FF.SQL"), 2047);
  // The four characters must form a number as a whole. These names give "DATE", "1.SQ", ".SQL",
  // "12 ." and "12-4", so a short number that runs into the extension is refused, not cut short.
  for (const char* ruim : {"UPDATE.SQL", "UP1.SQL", "UP.SQL", "UP12 .SQL", "UP12-4.SQL"}) {
    EXPECT_THROW(dAtualizarBanco::VersaoDoScript(ruim), std::runtime_error) << ruim;
  }
}

}  // namespace
