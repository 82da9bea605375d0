// The access layer against the real Firebird server.
#include "db/Firebird.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/BancoTeste.h"

using DataHora::TDateTime;
using db::Conexao;
using db::Erro;

namespace {

class FirebirdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FBanco = new teste::BancoTeste(false);
    FBanco->ExecutarScript(R"(
      CREATE TABLE T (
        ID INTEGER NOT NULL PRIMARY KEY,
        NOME VARCHAR(10),
        SIGLA CHAR(4),
        VALOR NUMERIC(15,2),
        QTD NUMERIC(15,3),
        TAXA DOUBLE PRECISION,
        DIA DATE,
        MOMENTO TIMESTAMP,
        GRANDE BIGINT,
        OBS BLOB SUB_TYPE TEXT
      );
      CREATE VIEW VW_T AS SELECT ID, NOME FROM T;
    )");
  }
  static void TearDownTestSuite() {
    delete FBanco;
    FBanco = nullptr;
  }
  void SetUp() override {
    FC.DefinirParametros(FBanco->Parametros());
    FC.Abrir();
    FC.Executar("DELETE FROM T");
  }

  static teste::BancoTeste* FBanco;
  Conexao FC;
};
teste::BancoTeste* FirebirdTest::FBanco = nullptr;

TEST_F(FirebirdTest, EveryParameterTypeRoundTripsAndNullsReadAsZeroValues) {
  const TDateTime momento = TDateTime::De(2024, 3, 15, 14, 7, 9, 1234);
  auto ins = FC.Preparar(
      "INSERT INTO T (ID, NOME, SIGLA, VALOR, QTD, TAXA, DIA, MOMENTO, GRANDE, OBS) "
      "VALUES (:ID, :NOME, :SIGLA, :VALOR, :QTD, :TAXA, :DIA, :MOMENTO, :GRANDE, :OBS)");
  ins.Inteiro("id", 1);
  ins.Texto("NOME", "Ação É");
  ins.Texto("SIGLA", "AB");
  ins.Real("VALOR", 12.34);
  ins.Real("QTD", 1.5);
  ins.Real("TAXA", 0.125);
  ins.Data("DIA", momento);
  ins.DataHora("MOMENTO", momento);
  ins.Inteiro("GRANDE", 9000000000LL);
  ins.Texto("OBS", std::string(100000, 'x') + "çãÉ");
  ins.Executar();
  EXPECT_EQ(ins.LinhasAfetadas(), 1);

  ins.LimparParametros();
  ins.Inteiro("ID", 2);
  ins.Executar();

  auto q = FC.Consultar("SELECT * FROM T WHERE ID = :ID", {{"ID", int64_t{1}}});
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Inteiro("id"), 1);
  EXPECT_EQ(q.Texto("Nome"), "Ação É");
  EXPECT_EQ(q.Texto("SIGLA"), "AB  ");  // CHAR keeps its padding
  EXPECT_DOUBLE_EQ(q.Real("VALOR"), 12.34);
  EXPECT_TRUE(std::holds_alternative<double>(q.Campo("VALOR")));
  EXPECT_DOUBLE_EQ(q.Real("QTD"), 1.5);
  EXPECT_TRUE(std::holds_alternative<double>(q.Campo("QTD")));
  EXPECT_DOUBLE_EQ(q.Real("TAXA"), 0.125);
  EXPECT_EQ(q.DataHora("DIA"), TDateTime::De(2024, 3, 15));
  EXPECT_EQ(q.DataHora("MOMENTO"), momento);  // to the ten-thousandth of a second
  EXPECT_EQ(q.Inteiro("GRANDE"), 9000000000LL);
  EXPECT_EQ(q.Texto("OBS"), std::string(100000, 'x') + "çãÉ");
  q.Proximo();
  EXPECT_TRUE(q.Eof());

  auto n = FC.Consultar("SELECT * FROM T WHERE ID = 2");
  ASSERT_FALSE(n.Eof());
  for (const char* col : {"NOME", "SIGLA", "VALOR", "QTD", "TAXA", "DIA", "MOMENTO", "GRANDE", "OBS"}) {
    SCOPED_TRACE(col);
    EXPECT_TRUE(n.Nulo(col));
    EXPECT_EQ(n.Inteiro(col), 0);
    EXPECT_EQ(n.Real(col), 0.0);
    EXPECT_EQ(n.Texto(col), "");
    EXPECT_EQ(n.DataHora(col), TDateTime{});
  }
}

TEST(ValorComoTexto, GivesTheTextFormOfEachKind) {
  EXPECT_EQ(db::ValorComoTexto(db::Valor{}), "");
  EXPECT_EQ(db::ValorComoTexto(db::Valor{int64_t{-12}}), "-12");
  EXPECT_EQ(db::ValorComoTexto(db::Valor{60.0}), "60");
  EXPECT_EQ(db::ValorComoTexto(db::Valor{0.125}), "0.125");
  EXPECT_EQ(db::ValorComoTexto(db::Valor{12.34}), "12.34");
  EXPECT_EQ(db::ValorComoTexto(db::Valor{std::string("ação")}), "ação");
  EXPECT_EQ(db::ValorComoTexto(db::Valor{db::DataSemHora{TDateTime::De(2024, 3, 15)}}), "15/03/2024");
  EXPECT_EQ(db::ValorComoTexto(db::Valor{TDateTime::De(2024, 3, 15, 14, 7, 9, 5000)}), "15/03/2024 14:07:09");
}

TEST_F(FirebirdTest, NamedParametersRepeatAndLiteralsAndCommentsAreLeftAlone) {
  FC.Executar("INSERT INTO T (ID, NOME) VALUES (1, ':B -- /* x')");
  EXPECT_EQ(FC.Consultar("SELECT NOME FROM T").Texto("NOME"), ":B -- /* x");
  auto up = FC.Preparar(
      "UPDATE T SET NOME = :NOME || ':NOME' -- :NADA\n"
      "/* :OUTRO */ WHERE ID = :ID AND NOME <> :NOME");
  EXPECT_EQ(up.NomesParametros(), (std::vector<std::string>{"NOME", "ID"}));
  EXPECT_THROW(up.Texto("NADA", "x"), Erro);
  up.Texto("nome", "ab");
  up.Inteiro("ID", 1);
  up.Executar();
  EXPECT_EQ(up.LinhasAfetadas(), 1);
  EXPECT_EQ(FC.Consultar("SELECT NOME FROM T").Texto("NOME"), "ab:NOME");
}

TEST_F(FirebirdTest, TextRunAsWrittenKeepsPsqlVariables) {
  FC.ExecutarTexto(
      "EXECUTE BLOCK AS DECLARE VARIABLE N INTEGER = 7; "
      "BEGIN INSERT INTO T (ID, NOME) VALUES (:N, ':N'); END");
  auto q = FC.Consultar("SELECT ID, NOME FROM T");
  EXPECT_EQ(q.Inteiro("ID"), 7);
  EXPECT_EQ(q.Texto("NOME"), ":N");
}

TEST_F(FirebirdTest, PreparedOnceExecutedManyWithTextsOfEveryLength) {
  auto ins = FC.Preparar("INSERT INTO T (ID, NOME) VALUES (:ID, :NOME)");
  for (int i = 1; i <= 10; ++i) {
    ins.Inteiro("ID", i);
    ins.Texto("NOME", std::string(static_cast<size_t>(i), 'a'));
    ins.Executar();
  }
  auto q = FC.Consultar("SELECT SUM(CHAR_LENGTH(NOME)) AS S, COUNT(*) AS N FROM T");
  EXPECT_EQ(q.Inteiro("S"), 55);
  EXPECT_EQ(q.Inteiro("N"), 10);
}

TEST_F(FirebirdTest, EachStatementIsCommittedOnItsOwn) {
  Conexao outra(FBanco->Parametros());
  outra.Abrir();
  auto ins = FC.Preparar("INSERT INTO T (ID, NOME) VALUES (:ID, :NOME)");
  auto contar = outra.Preparar("SELECT COUNT(*) AS N FROM T");
  for (int i = 1; i <= 3; ++i) {
    ins.Inteiro("ID", i);
    ins.Texto("NOME", "x");
    ins.Executar();
    auto q = contar.Abrir();
    EXPECT_EQ(q.Inteiro("N"), i) << "the other connection sees the row at once";
  }
  ins.Inteiro("ID", 1);  // duplicate key
  EXPECT_THROW(ins.Executar(), Erro);
  FC.Fechar();
  auto q = outra.Consultar("SELECT COUNT(*) AS N FROM T");
  EXPECT_EQ(q.Inteiro("N"), 3) << "the rows before the failure stay committed";
}

TEST_F(FirebirdTest, TransactionGroupsStatementsIntoOneUnit) {
  {
    db::Transacao t(FC);
    FC.Executar("INSERT INTO T (ID) VALUES (1)");
    FC.Executar("INSERT INTO T (ID) VALUES (2)");
  }  // left without Confirmar: rolled back
  EXPECT_EQ(FC.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"), 0);
  {
    db::Transacao t(FC);
    FC.Executar("INSERT INTO T (ID) VALUES (3)");
    Conexao outra(FBanco->Parametros());
    outra.Abrir();
    EXPECT_EQ(outra.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"), 0);
    t.Confirmar();
    EXPECT_EQ(outra.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"), 1);
  }
}

std::string NomeDe(Conexao& c, const char* tabela, int id) {
  return c.Consultar(std::string("SELECT NOME FROM ") + tabela + " WHERE ID = :ID", {{"ID", int64_t{id}}})
      .Texto("NOME");
}

TEST_F(FirebirdTest, Win1252TextRoundTripsAndForeignCharactersBecomeQuestionMarks) {
  FC.Executar("INSERT INTO T (ID, NOME) VALUES (1, :N)", {{"N", std::string("çãÉ€ ô")}});
  EXPECT_EQ(FC.Consultar("SELECT NOME FROM T").Texto("NOME"), "çãÉ€ ô");
  FC.Executar("INSERT INTO T (ID, NOME) VALUES (3, 'Ação')");  // a literal in the statement
  EXPECT_EQ(FC.Consultar("SELECT NOME FROM T WHERE NOME = 'Ação'").Texto("NOME"), "Ação");
  FC.Executar("DELETE FROM T WHERE ID = 3");
  // The bytes the server stored are those of Windows-1252.
  EXPECT_EQ(FC.Consultar("SELECT OCTET_LENGTH(NOME) AS B FROM T").Inteiro("B"), 6);

  // A character the set lacks is stored as '?', in a parameter and in the statement's own text
  // alike (through a prepared statement and through text run as written): the row is written,
  // the statement runs.
  FC.Executar("INSERT INTO T (ID, NOME) VALUES (2, :N)", {{"N", std::string("Ayşe Şahin")}});
  EXPECT_EQ(NomeDe(FC, "T", 2), "Ay?e ?ahin");
  FC.Executar("INSERT INTO T (ID, NOME) VALUES (4, 'a→b') -- seta → no comentário");
  EXPECT_EQ(NomeDe(FC, "T", 4), "a?b");
  FC.ExecutarTexto("/* versão → 2 */ INSERT INTO T (ID, NOME) VALUES (5, '日本')");
  EXPECT_EQ(NomeDe(FC, "T", 5), "??");
}

TEST_F(FirebirdTest, Iso88591ConnectionsConvertTheirOwnWay) {
  teste::BancoTeste latin(false, db::CharSet::ISO8859_1);
  Conexao& c = latin.Conexao();
  latin.ExecutarScript("CREATE TABLE L (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(10))");
  c.Executar("INSERT INTO L VALUES (1, :N)", {{"N", std::string("ção")}});
  EXPECT_EQ(NomeDe(c, "L", 1), "ção");
  // "€" is in Windows-1252 but not in ISO-8859-1.
  c.Executar("INSERT INTO L VALUES (2, :N)", {{"N", std::string("€ Ayşe")}});
  EXPECT_EQ(NomeDe(c, "L", 2), "? Ay?e");
  c.Executar("INSERT INTO L VALUES (3, 'ç→€') -- → ");
  EXPECT_EQ(NomeDe(c, "L", 3), "ç??");
  c.ExecutarTexto("INSERT INTO L VALUES (4, 'é') /* € */");
  EXPECT_EQ(NomeDe(c, "L", 4), "é");
}

TEST_F(FirebirdTest, HooksRunAndOpenResultSetsAreClosedBeforeDisconnect) {
  Conexao c(FBanco->Parametros());
  std::string contexto;
  int abertas_ao_fechar = -1;
  c.AoConectar([&](Conexao& x) {
    x.Consultar("SELECT RDB$SET_CONTEXT('USER_SESSION', 'orvendo_key', :K) FROM RDB$DATABASE",
                {{"K", std::string("a'b\\c")}});
  });
  c.AntesDeDesconectar([&](Conexao& x) { abertas_ao_fechar = x.FecharConsultasAbertas(); });
  c.Abrir();
  contexto = c.Consultar("SELECT RDB$GET_CONTEXT('USER_SESSION', 'orvendo_key') AS K FROM RDB$DATABASE").Texto("K");
  EXPECT_EQ(contexto, "a'b\\c");
  FC.Executar("INSERT INTO T (ID) VALUES (1)");
  FC.Executar("INSERT INTO T (ID) VALUES (2)");
  auto aberta = c.Consultar("SELECT ID FROM T");
  c.Fechar();
  EXPECT_EQ(abertas_ao_fechar, 1);
  EXPECT_TRUE(aberta.Eof());
  EXPECT_THROW(aberta.Proximo(), Erro);

  // A failing hook makes the opening fail and leaves the connection closed.
  Conexao d(FBanco->Parametros());
  d.AoConectar([](Conexao& x) { x.Executar("SELECT FROM"); });
  EXPECT_THROW(d.Abrir(), Erro);
  EXPECT_FALSE(d.Aberta());
}

TEST_F(FirebirdTest, TablesAndViewsOfTheUserAreListed) {
  const auto t = FC.Tabelas();
  EXPECT_EQ(t, (std::vector<std::string>{"T", "VW_T"}));
}

struct CasoErro {
  const char* nome;
  std::function<void(teste::BancoTeste&, Conexao&)> fazer;
  const char* trecho;  // part of the message a technician will read
};

TEST_F(FirebirdTest, BadInputsRaiseOneClearError) {
  const std::vector<CasoErro> casos = {
      {"wrong password",
       [](teste::BancoTeste& b, Conexao&) {
         auto p = b.Parametros();
         p.senha += "x";
         Conexao c(p);
         c.Abrir();
       },
       "password"},
      {"missing database file",
       [](teste::BancoTeste& b, Conexao&) {
         auto p = b.Parametros();
         p.caminho += ".nao-existe";
         Conexao c(p);
         c.Abrir();
       },
       "I/O error"},
      {"server down",
       [](teste::BancoTeste& b, Conexao&) {
         auto p = b.Parametros();
         p.porta = 3;  // nothing listens there
         Conexao c(p);
         c.Abrir();
       },
       "connect"},
      {"malformed statement", [](teste::BancoTeste&, Conexao& c) { c.Executar("SELEC * FROM T"); }, "Token unknown"},
      {"value too long",
       [](teste::BancoTeste&, Conexao& c) {
         c.Executar("INSERT INTO T (ID, NOME) VALUES (1, :N)", {{"N", std::string("12345678901")}});
       },
       "truncation"},
      {"unknown parameter",
       [](teste::BancoTeste&, Conexao& c) {
         c.Executar("INSERT INTO T (ID) VALUES (:ID)", {{"XX", int64_t{1}}});
       },
       "XX"},
      {"unknown column", [](teste::BancoTeste&, Conexao& c) { c.Consultar("SELECT ID FROM T").Campo("NAO_EXISTE"); },
       "NAO_EXISTE"},
      {"closed connection",
       [](teste::BancoTeste&, Conexao&) {
         Conexao c;
         c.Executar("SELECT 1 FROM RDB$DATABASE");
       },
       "aberta"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    try {
      caso.fazer(*FBanco, FC);
      ADD_FAILURE() << "no error";
    } catch (const Erro& e) {
      EXPECT_NE(std::string(e.what()).find(caso.trecho), std::string::npos) << e.what();
    }
  }
  // The connection is still usable after its statements failed.
  EXPECT_EQ(FC.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"), 0);
}

TEST_F(FirebirdTest, QueueRunsInOrderAndStopsAtTheFirstFailure) {
  auto ins = FC.Preparar("INSERT INTO T (ID, NOME, OBS) VALUES (:ID, :NOME, :OBS)");
  auto contar = [this] { return FC.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"); };
  {
    db::Fila fila(2);                    // a small queue, so the caller waits for room too
    for (int id : {1, 2, 3, 2, 4, 5}) {  // the second 2 breaks the key
      ins.Inteiro("ID", id);
      ins.Texto("NOME", "n" + std::to_string(id));
      ins.Texto("OBS", std::string(40000, static_cast<char>('a' + id)));  // a BLOB: filled by the worker
      try {
        fila.Executar(ins, "Ao gravar: ");
      } catch (const Erro&) {
        break;  // an earlier failure surfaces at a later call
      }
    }
    try {
      fila.Concluir();
      ADD_FAILURE() << "no error";
    } catch (const Erro& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Ao gravar: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("PRIMARY"), std::string::npos) << e.what();
      EXPECT_NE(e.Codigo(), 0);
    }
    EXPECT_THROW(fila.Executar(ins), Erro) << "a stopped queue takes nothing more";
  }
  EXPECT_EQ(contar(), 3) << "what came before the failure is committed, nothing after it ran";
  auto q = FC.Consultar("SELECT NOME, OBS FROM T WHERE ID = 3");
  EXPECT_EQ(q.Texto("NOME"), "n3");
  EXPECT_EQ(q.Texto("OBS"), std::string(40000, 'd')) << "each execution keeps the values it was queued with";

  // Without BLOBs the caller fills the messages; values bound after queueing do not reach the
  // queued execution, and leaving the scope runs what was queued.
  auto ins2 = FC.Preparar("INSERT INTO T (ID, NOME) VALUES (:ID, :NOME)");
  {
    db::Fila fila;
    for (int id = 10; id < 20; ++id) {
      ins2.Inteiro("ID", id);
      ins2.Texto("NOME", id % 2 ? std::string("Conceição") : std::string(id, 'x').substr(0, 10));
      fila.Executar(ins2);
    }
    ins2.Texto("NOME", "depois");
  }
  EXPECT_EQ(contar(), 13);
  EXPECT_EQ(FC.Consultar("SELECT NOME FROM T WHERE ID = 11").Texto("NOME"), "Conceição");
  EXPECT_EQ(FC.Consultar("SELECT COUNT(*) AS N FROM T WHERE NOME = 'depois'").Inteiro("N"), 0);

  // A value the message cannot carry fails that record alone, with its context; a character
  // the connection's set lacks is no such value.
  {
    db::Fila fila;
    ins2.Inteiro("ID", 30);
    ins2.Texto("NOME", std::string(40000, 'x'));
    try {
      fila.Executar(ins2, "Ao gravar: ");
      ADD_FAILURE() << "no error";
    } catch (const Erro& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Ao gravar: ", 0), 0u) << e.what();
    }
    ins2.Texto("NOME", "ok \u2603");
    fila.Executar(ins2);
    fila.Concluir();
  }
  EXPECT_EQ(FC.Consultar("SELECT NOME FROM T WHERE ID = 30").Texto("NOME"), "ok ?");
}

TEST_F(FirebirdTest, QueueReportsAnEarlierFailureBeforeTheCallersError) {
  auto ins = FC.Preparar("INSERT INTO T (ID) VALUES (:ID)");
  const auto produzir = [&](std::vector<int> ids) {
    db::Fila fila;
    fila.Produzir([&] {
      for (int id : ids) {
        ins.Inteiro("ID", id);
        fila.Executar(ins);
      }
      throw std::runtime_error("leitura");
    });
  };
  // A failing execution queued before the caller's own error is the one raised.
  EXPECT_THROW(produzir({1, 1, 2}), Erro);
  EXPECT_EQ(FC.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"), 1);
  // Otherwise the caller's error goes on, once what it queued has run.
  EXPECT_THROW(
      try {
        produzir({5, 6});
      } catch (const Erro&) { ADD_FAILURE() << "not the caller's error"; },
      std::runtime_error);
  EXPECT_EQ(FC.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"), 3);
}

// Grouped or one by one, a refused execution at position k leaves exactly the executions before
// it committed, and nothing after it: the server undoes the failing statement alone, the group up
// to it is committed and the queue stops there.
TEST_F(FirebirdTest, QueueInGroupsLeavesWhatCommittingOneByOneLeaves) {
  auto ins = FC.Preparar("INSERT INTO T (ID, NOME) VALUES (:ID, :NOME)");
  struct Modo {
    const char* nome;
    std::optional<db::Grupo> grupo;
  };
  const Modo modos[] = {{"one by one", std::nullopt},
                        {"groups of 3", db::Grupo{3, std::chrono::hours(1)}},
                        {"default groups", db::Grupo::Padrao()}};
  for (const int k : {1, 3, 4, 7, 11}) {  // 1-based position of the refused record; 11: none
    std::vector<std::vector<int64_t>> finais;
    for (const Modo& modo : modos) {
      SCOPED_TRACE(std::string(modo.nome) + ", refused at " + std::to_string(k));
      FC.Executar("DELETE FROM T");
      ins.Texto("NOME", "x");
      db::Fila fila(modo.grupo);
      try {
        fila.Produzir([&] {
          for (int i = 1; i <= 10; ++i) {
            if (i == k)
              ins.Definir("ID", db::Valor{});  // NULL: refused by the primary key
            else
              ins.Inteiro("ID", 100 + i);
            fila.Executar(ins);
          }
        });
        EXPECT_EQ(k, 11) << "no error";
      } catch (const Erro& e) {
        EXPECT_LE(k, 10) << e.what();
      }
      const uint64_t confirmadas = fila.Confirmadas();
      std::vector<int64_t> ids;
      for (auto q = FC.Consultar("SELECT ID FROM T ORDER BY ID"); !q.Eof(); q.Proximo()) ids.push_back(q.Inteiro("ID"));
      EXPECT_EQ(confirmadas, ids.size()) << "the committed count is what the table holds";
      // Exactly the executions before the refused one: 101 .. 100 + k - 1.
      std::vector<int64_t> esperados;
      for (int i = 1; i < k && i <= 10; ++i) esperados.push_back(100 + i);
      EXPECT_EQ(ids, esperados);
      finais.push_back(ids);
    }
    for (size_t i = 1; i < finais.size(); ++i) EXPECT_EQ(finais[i], finais[0]) << modos[i].nome << ", k=" << k;
  }
}

// A group is committed once it holds `maximo` executions, or once `intervalo` has passed, even
// while the caller queues nothing: another connection sees the rows without Concluir.
TEST_F(FirebirdTest, QueueCommitsAGroupWhenFullOrDueWithoutWaitingForTheCaller) {
  Conexao outra(FBanco->Parametros());
  outra.Abrir();
  auto visiveis = [&] { return outra.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"); };
  auto esperar = [&](db::Fila& fila, uint64_t n) {
    for (int i = 0; i < 500 && fila.Confirmadas() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fila.Confirmadas();
  };
  auto ins = FC.Preparar("INSERT INTO T (ID) VALUES (:ID)");
  {
    db::Fila fila(db::Grupo{2, std::chrono::hours(1)});
    for (int id = 1; id <= 5; ++id) {
      ins.Inteiro("ID", id);
      fila.Executar(ins);
    }
    EXPECT_EQ(esperar(fila, 4), 4u) << "two full groups";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fila.Confirmadas(), 4u) << "the fifth waits for its group to fill, or for Concluir";
    EXPECT_EQ(visiveis(), 4);
    fila.Concluir();
    EXPECT_EQ(fila.Confirmadas(), 5u);
    EXPECT_EQ(visiveis(), 5);
  }
  {
    db::Fila fila(db::Grupo{1000, std::chrono::milliseconds(50)});
    ins.Inteiro("ID", 6);
    fila.Executar(ins);
    EXPECT_EQ(esperar(fila, 1), 1u) << "the group's time is up while the caller is idle";
    EXPECT_EQ(visiveis(), 6);
  }
}

TEST_F(FirebirdTest, WorkOnTheSideRunsOnAnotherThreadAndHandsOverItsResultOrFailure) {
  const std::thread::id aqui = std::this_thread::get_id();
  std::thread::id onde;
  auto preparo = FC.AoLado([&onde](Conexao& c) {
    onde = std::this_thread::get_id();
    return c.Preparar("INSERT INTO T (ID, NOME) VALUES (:ID, :NOME)");
  });
  db::Comando ins = preparo.get();
  EXPECT_NE(onde, aqui);
  ins.Inteiro("ID", 1);
  ins.Texto("NOME", "lado");
  ins.Executar();
  EXPECT_EQ(FC.Consultar("SELECT NOME FROM T WHERE ID = 1").Texto("NOME"), "lado");

  auto falho = FC.AoLado([](Conexao& c) { return c.Preparar("SELECT * FROM NAO_EXISTE"); });
  try {
    falho.get();
    ADD_FAILURE() << "no error";
  } catch (const Erro& e) {
    EXPECT_NE(std::string(e.what()).find("NAO_EXISTE"), std::string::npos) << e.what();
  }
  // A result never taken is waited for when the future goes, and the connection goes on.
  {
    auto esquecido = FC.AoLado([](Conexao& c) { return c.Preparar("SELECT ID FROM T"); });
  }
  EXPECT_EQ(FC.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"), 1);
}

// ---------------------------------------------------------------------------------------------
// Hostile conditions: a connection the server drops, a database shut down, a server that stops
// answering, a locked row.

using namespace std::chrono_literals;

// Runs `f` on a thread of its own and waits for it at most `prazo`, to prove that it does not
// hang. A call that never returns would leave a thread stuck in the client library on this
// test's objects: the test fails and the process ends here rather than hang.
template <class F>
auto NoPrazo(F f, std::chrono::seconds prazo = 30s) -> decltype(f()) {
  std::packaged_task<decltype(f())()> tarefa(std::move(f));
  auto fim = tarefa.get_future();
  std::thread t(std::move(tarefa));
  if (fim.wait_for(prazo) != std::future_status::ready) {
    ADD_FAILURE() << "did not end within " << prazo.count() << " s";
    std::fflush(stdout);
    std::_Exit(1);
  }
  t.join();
  return fim.get();
}

// The Erro `f` raises; a test failure when it raises none.
template <class F>
Erro ErroDe(F f) {
  try {
    f();
  } catch (const Erro& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return Erro("");
}

bool Contem(const Erro& e, const char* trecho) { return std::string(e.what()).find(trecho) != std::string::npos; }

int64_t IdDaConexao(Conexao& c) {
  return c.Consultar("SELECT CURRENT_CONNECTION AS ID FROM RDB$DATABASE").Inteiro("ID");
}

// What an administrator does from another connection: the server shuts the attachment down.
void Derrubar(const db::ParametrosConexao& p, int64_t id) {
  Conexao adm(p);
  adm.Abrir();
  adm.Executar("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID", {{"ID", id}});
}

// Whatever is tried on a lost connection fails at once with this layer's own error, which shows
// that nothing more went to the server.
void TudoFalhaDeImediato(Conexao& c, const char* motivo) {
  EXPECT_FALSE(c.Aberta());
  EXPECT_TRUE(c.Perdida());
  const std::vector<std::pair<const char*, std::function<void()>>> usos = {
      {"a new statement", [&] { c.Executar("INSERT INTO T (ID) VALUES (99)"); }},
      {"a selection", [&] { c.Consultar("SELECT 1 FROM RDB$DATABASE"); }},
      {"a transaction", [&] { db::Transacao t(c); }},
      {"a queue",
       [&] {
         auto cmd = c.Preparar("SELECT 1 FROM RDB$DATABASE");
         db::Fila f;
         f.Executar(cmd);
         f.Concluir();
       }},
  };
  for (const auto& [nome, uso] : usos) {
    SCOPED_TRACE(nome);
    const Erro e = NoPrazo([&] { return ErroDe(uso); });
    EXPECT_TRUE(e.DeConexao()) << e.what();
    EXPECT_TRUE(e.Transitoria()) << e.what();
    EXPECT_TRUE(Contem(e, "foi perdida")) << e.what();
    EXPECT_TRUE(Contem(e, motivo)) << e.what();
  }
}

TEST_F(FirebirdTest, AConnectionTheServerShutsDownIsLostAtOnceAndOpensAgain) {
  Conexao c(FBanco->Parametros());
  c.Abrir();
  c.Executar("INSERT INTO T (ID) VALUES (1)");
  c.Executar("INSERT INTO T (ID) VALUES (2)");
  auto ins = c.Preparar("INSERT INTO T (ID) VALUES (:ID)");
  auto lidos = c.Consultar("SELECT ID FROM T");  // a result set being read
  Derrubar(FBanco->Parametros(), IdDaConexao(c));

  ins.Inteiro("ID", 3);
  const Erro primeiro = NoPrazo([&] { return ErroDe([&] { ins.Executar(); }); });
  EXPECT_TRUE(primeiro.DeConexao()) << primeiro.what();
  EXPECT_TRUE(primeiro.Transitoria()) << primeiro.what();
  TudoFalhaDeImediato(c, primeiro.what());
  for (const auto& [nome, uso] :
       std::vector<std::pair<const char*, std::function<void()>>>{{"the prepared statement", [&] { ins.Executar(); }},
                                                                  {"its row count", [&] { ins.LinhasAfetadas(); }},
                                                                  {"the result set", [&] { lidos.Proximo(); }}}) {
    SCOPED_TRACE(nome);
    EXPECT_TRUE(Contem(NoPrazo([&] { return ErroDe(uso); }), "foi perdida"));
  }

  NoPrazo([&] { c.Fechar(); });
  EXPECT_FALSE(c.Aberta());
  EXPECT_FALSE(c.Perdida());
  EXPECT_TRUE(lidos.Eof());
  // The next cycle connects anew.
  NoPrazo([&] { c.Abrir(); });
  c.Executar("INSERT INTO T (ID) VALUES (4)");
  EXPECT_EQ(FC.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"), 3);
}

TEST_F(FirebirdTest, ATransactionOpenWhenTheConnectionIsLostIsRolledBackWithoutWaiting) {
  // With a statement after the loss, whose failure finds it; and with the rollback as the first
  // call after it.
  for (const bool comando_depois : {true, false}) {
    SCOPED_TRACE(comando_depois ? "statement after the loss" : "rollback first");
    Conexao c(FBanco->Parametros());
    c.Abrir();
    const int64_t id = IdDaConexao(c);
    NoPrazo([&] {
      db::Transacao t(c);
      c.Executar("INSERT INTO T (ID) VALUES (1)");
      Derrubar(FBanco->Parametros(), id);
      if (comando_depois) {
        EXPECT_TRUE(ErroDe([&] { c.Executar("INSERT INTO T (ID) VALUES (2)"); }).DeConexao());
        const Erro e = ErroDe([&] { t.Confirmar(); });
        EXPECT_TRUE(e.DeConexao()) << e.what();
        EXPECT_TRUE(Contem(e, "foi perdida")) << e.what();
      }
    });
    EXPECT_FALSE(c.Aberta());
    NoPrazo([&] { c.Fechar(); });
    EXPECT_EQ(FC.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"), 0) << "nothing of it was committed";
  }
}

TEST_F(FirebirdTest, AQueueOnALostConnectionEndsWithThatErrorAndNothingWaits) {
  Conexao c(FBanco->Parametros());
  c.Abrir();
  const int64_t id = IdDaConexao(c);
  auto ins = c.Preparar("INSERT INTO T (ID) VALUES (:ID)");
  const Erro e = NoPrazo([&] {
    return ErroDe([&] {
      db::Fila fila(64);
      fila.Produzir([&] {
        for (int i = 1; i <= 20000; ++i) {
          ins.Inteiro("ID", i);
          fila.Executar(ins, "Ao gravar: ");
          if (i == 200) Derrubar(FBanco->Parametros(), id);  // while the worker runs the queue
        }
      });
    });
  });
  EXPECT_TRUE(e.DeConexao()) << e.what();
  EXPECT_EQ(std::string(e.what()).rfind("Ao gravar: ", 0), 0u) << e.what();
  // Sent, the next statement could wait for ever: the server keeps the socket of an attachment
  // it shut down in the middle of such a stream, and reads nothing more from it.
  TudoFalhaDeImediato(c, "shutdown");
  NoPrazo([&] { c.Fechar(); });
  EXPECT_LT(FC.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"), 20000);
}

// Runs gfix of the server's utilities, with the sysdba login in its environment rather than on
// its command line; returns its exit status.
int Gfix(std::vector<std::string> args) {
  args.insert(args.begin(), "gfix");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> ambiente = {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + teste::SenhaSysdba()};
  std::vector<char*> envp;
  for (auto& v : ambiente) envp.push_back(v.data());
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("ISC_", 0) != 0) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "gfix", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int estado = 0;
  while (waitpid(pid, &estado, 0) < 0) {
  }
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

// Shuts the database down on the server at once, as an administrator may, and brings it back
// online when the scope ends, so that it can be dropped.
class Desligamento {
 public:
  explicit Desligamento(teste::BancoTeste& b) : FAlvo("localhost:" + b.Caminho()) {}
  ~Desligamento() {
    if (FDesligado) {
      EXPECT_EQ(Gfix({"-online", FAlvo}), 0);
    }
  }
  void Agora() {
    FDesligado = true;
    ASSERT_EQ(Gfix({"-shut", "full", "-force", "0", FAlvo}), 0);
  }

 private:
  std::string FAlvo;
  bool FDesligado = false;
};

// A statement that runs for minutes unless stopped.
const char* const kLongo = "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 2000000000) DO I = I + 1; END";

// Waits until the connection `id` has a statement running on the server.
void EsperarExecucao(const db::ParametrosConexao& p, int64_t id) {
  Conexao monitor(p);
  monitor.Abrir();
  auto q = monitor.Preparar("SELECT COUNT(*) AS N FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = :ID AND MON$STATE = 1");
  q.Inteiro("ID", id);
  for (int i = 0; i < 200; ++i) {
    db::Transacao t(monitor);  // the monitoring tables are a snapshot per transaction
    if (q.Abrir().Inteiro("N") > 0) return;
    t.Desfazer();
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "the statement never ran";
}

TEST(FirebirdShutdownTest, ADatabaseShutDownWhileAStatementRunsOrATransactionIsOpen) {
  for (const bool executando : {true, false}) {
    SCOPED_TRACE(executando ? "statement running" : "transaction open");
    teste::BancoTeste banco(false);
    banco.ExecutarScript("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)");
    Conexao c(banco.Parametros());
    c.Abrir();
    const int64_t id = IdDaConexao(c);
    {
      Desligamento desligamento(banco);
      const Erro e = NoPrazo([&] {
        db::Transacao t(c);
        c.Executar("INSERT INTO T (ID) VALUES (1)");
        if (!executando) {
          desligamento.Agora();
          return ErroDe([&] { t.Confirmar(); });
        }
        auto longo = std::async(std::launch::async, [&] { return ErroDe([&] { c.ExecutarTexto(kLongo); }); });
        EsperarExecucao(banco.Parametros(), id);
        desligamento.Agora();
        return longo.get();
      });
      EXPECT_TRUE(e.DeConexao()) << e.what();
      TudoFalhaDeImediato(c, "shutdown");
      NoPrazo([&] { c.Fechar(); });
    }
    NoPrazo([&] { c.Abrir(); });
    EXPECT_EQ(c.Consultar("SELECT COUNT(*) AS N FROM T").Inteiro("N"), 0) << "nothing of the transaction was committed";
    c.Executar("INSERT INTO T (ID) VALUES (2)");
    // The fixture's own connection went down with the database: it connects anew to drop it.
    NoPrazo([&] {
      banco.Conexao().Fechar();
      banco.Conexao().Abrir();
    });
  }
}

// A TCP relay to the local server that can stop passing bytes on: a server that keeps the socket
// open and answers nothing.
class Intermediario {
 public:
  Intermediario() {
    FEscuta = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (FEscuta < 0 || bind(FEscuta, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(FEscuta, 4) != 0 ||
        getsockname(FEscuta, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      throw std::runtime_error("relay: no listening socket");
    FPorta = ntohs(a.sin_port);
    FAceitador = std::thread([this] { Aceitar(); });
  }
  ~Intermediario() {
    FFim = true;
    FAceitador.join();  // no relay starts after this
    for (auto& f : FFios) f.join();
    close(FEscuta);
  }
  int Porta() const { return FPorta; }
  void Congelar() { FCongelado = true; }

 private:
  void Aceitar() {
    while (!FFim) {
      pollfd p{FEscuta, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int cliente = accept(FEscuta, nullptr, nullptr);
      if (cliente < 0) continue;
      const int servidor = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(3050);
      if (connect(servidor, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(cliente);
        close(servidor);
        continue;
      }
      FFios.emplace_back([this, cliente, servidor] { Passar(cliente, servidor); });
    }
  }

  void Passar(int cliente, int servidor) {
    char buf[65536];
    while (!FFim) {
      pollfd p[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
      if (poll(p, 2, 100) <= 0 || FCongelado) continue;
      bool fechou = false;
      for (int i = 0; i < 2 && !fechou; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(p[i].fd, buf, sizeof buf);
        fechou = n <= 0 || write(p[1 - i].fd, buf, static_cast<size_t>(n)) != n;
      }
      if (fechou) break;
    }
    close(cliente);
    close(servidor);
  }

  int FEscuta = -1;
  int FPorta = 0;
  std::atomic<bool> FFim{false};
  std::atomic<bool> FCongelado{false};
  std::thread FAceitador;
  std::vector<std::thread> FFios;  // the relays, started by FAceitador only
};

TEST_F(FirebirdTest, ACallPastItsBoundIsCancelledAndAServerThatNeverAnswersIsAbandoned) {
  // A statement that runs past the bound: the server cancels it, the connection goes on.
  auto p = FBanco->Parametros();
  p.limites.chamada = 1;
  Conexao c(p);
  c.Abrir();
  const Erro cancelado = NoPrazo([&] { return ErroDe([&] { c.ExecutarTexto(kLongo); }); });
  EXPECT_FALSE(cancelado.DeConexao()) << cancelado.what();
  EXPECT_TRUE(cancelado.Transitoria()) << cancelado.what();
  EXPECT_TRUE(Contem(cancelado, "cancelada")) << cancelado.what();
  EXPECT_TRUE(c.Aberta());
  EXPECT_EQ(c.Consultar("SELECT 7 AS N FROM RDB$DATABASE").Inteiro("N"), 7);

  // A server that reads nothing more: asking it to cancel goes unheard, so the connection is
  // abandoned, which ends the call.
  Intermediario rele;
  auto q = FBanco->Parametros();
  q.porta = rele.Porta();
  q.limites.chamada = 2;
  Conexao d(q);
  d.Abrir();
  d.Executar("INSERT INTO T (ID) VALUES (1)");
  rele.Congelar();
  const Erro abandonada = NoPrazo([&] { return ErroDe([&] { d.Executar("INSERT INTO T (ID) VALUES (2)"); }); });
  EXPECT_TRUE(abandonada.DeConexao()) << abandonada.what();
  EXPECT_TRUE(Contem(abandonada, "não respondeu")) << abandonada.what();
  TudoFalhaDeImediato(d, "não respondeu");
  NoPrazo([&] { d.Fechar(); });
}

TEST(FirebirdLimitsTest, AServerThatNeverAcceptsTheConnectionIsGivenUpOn) {
  // A socket that listens and never answers: the kernel completes the connection, nothing more.
  const int mudo = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(mudo, reinterpret_cast<sockaddr*>(&a), n), 0);
  ASSERT_EQ(listen(mudo, 4), 0);
  ASSERT_EQ(getsockname(mudo, reinterpret_cast<sockaddr*>(&a), &n), 0);
  db::ParametrosConexao p;
  p.host = "127.0.0.1";
  p.porta = ntohs(a.sin_port);
  p.caminho = "/nao/importa.fdb";
  p.senha = "x";
  p.limites.conexao = 2;
  Conexao c(p);
  const Erro e = NoPrazo([&] { return ErroDe([&] { c.Abrir(); }); });
  EXPECT_TRUE(e.DeConexao()) << e.what();
  EXPECT_TRUE(Contem(e, "não aceitou a conexão em 2 s")) << e.what();
  EXPECT_FALSE(c.Aberta());
  close(mudo);
}

TEST_F(FirebirdTest, ALockConflictIsTransientAndARefusedValueIsNot) {
  FC.Executar("INSERT INTO T (ID, NOME) VALUES (1, 'a')");
  auto p = FBanco->Parametros();
  p.limites.bloqueio = 1;
  Conexao outra(p);
  outra.Abrir();
  {
    db::Transacao t(FC);
    FC.Executar("UPDATE T SET NOME = 'b' WHERE ID = 1");
    const Erro e = NoPrazo([&] { return ErroDe([&] { outra.Executar("UPDATE T SET NOME = 'c' WHERE ID = 1"); }); });
    EXPECT_TRUE(e.Transitoria()) << e.what();
    EXPECT_FALSE(e.DeConexao()) << e.what();
  }  // rolled back: the row is free again
  outra.Executar("UPDATE T SET NOME = 'c' WHERE ID = 1");
  EXPECT_EQ(NomeDe(FC, "T", 1), "c");

  const std::vector<std::pair<const char*, const char*>> recusas = {
      {"value too long", "INSERT INTO T (ID, NOME) VALUES (2, '12345678901')"},
      {"primary key", "INSERT INTO T (ID) VALUES (1)"},
  };
  for (const auto& [nome, sql] : recusas) {
    SCOPED_TRACE(nome);
    const Erro e = ErroDe([&] { FC.Executar(sql); });
    EXPECT_FALSE(e.Transitoria()) << e.what();
    EXPECT_FALSE(e.DeConexao()) << e.what();
  }
  EXPECT_TRUE(FC.Aberta());
}

TEST_F(FirebirdTest, SelectionsReadOneSnapshotWhileOtherStatementsSeeWhatIsCommitted) {
  for (int id = 1; id <= 3; ++id) FC.Executar("INSERT INTO T (ID, NOME) VALUES (:ID, 'a')", {{"ID", int64_t{id}}});
  Conexao outra(FBanco->Parametros());
  outra.Abrir();
  auto nomes = [](Conexao& c) {
    std::string r;
    for (db::Consulta q = c.Consultar("SELECT ID, NOME FROM T ORDER BY ID"); !q.Eof(); q.Proximo())
      r += q.Texto("ID") + q.Texto("NOME") + " ";
    return r;
  };
  auto versao = [](Conexao& c, int id) {
    return c.Consultar("SELECT RDB$RECORD_VERSION AS V FROM T WHERE ID = :ID", {{"ID", int64_t{id}}}).Inteiro("V");
  };
  std::optional<db::Consulta> esquecida;
  {
    db::Leitura leitura(FC);
    db::Consulta aberta = FC.Consultar("SELECT ID FROM T ORDER BY ID");  // a cursor read across the changes
    EXPECT_EQ(nomes(FC), "1a 2a 3a ");
    const int64_t v1 = versao(FC, 1);
    const int64_t v2 = versao(FC, 2);
    // Committed by another connection after the snapshot was taken: not seen by the selections.
    outra.Executar("UPDATE T SET NOME = 'b' WHERE ID = 2");
    outra.Executar("DELETE FROM T WHERE ID = 3");
    outra.Executar("INSERT INTO T (ID, NOME) VALUES (4, 'd')");
    EXPECT_EQ(nomes(FC), "1a 2a 3a ");
    std::string ids;
    for (; !aberta.Eof(); aberta.Proximo()) ids += aberta.Texto("ID");
    EXPECT_EQ(ids, "123");
    // A change outside the snapshot sees what is committed: by the version read, it changes the
    // row nobody changed since, and leaves the other.
    db::Comando marcar = FC.Preparar("UPDATE T SET SIGLA = 'S' WHERE ID = :ID AND RDB$RECORD_VERSION = :V");
    for (const auto& [id, v] : {std::pair<int, int64_t>{1, v1}, {2, v2}}) {
      marcar.Inteiro("ID", id);
      marcar.Inteiro("V", v);
      marcar.Executar();
    }
    EXPECT_EQ(outra.Consultar("SELECT LIST(ID) AS L FROM T WHERE SIGLA = 'S'").Texto("L"), "1")
        << "committed on its own";
    EXPECT_EQ(versao(FC, 1), v1) << "the snapshot still reads the version it read";
    EXPECT_THROW({ db::Leitura aninhada(FC); }, Erro) << "not nested";
    esquecida.emplace(FC.Consultar("SELECT ID FROM T"));
    EXPECT_FALSE(esquecida->Eof());
  }
  EXPECT_TRUE(esquecida->Eof()) << "its result sets end with it";
  EXPECT_EQ(nomes(FC), "1a 2b 4d ") << "without it, what is committed";
}

TEST_F(FirebirdTest, AFailureToConnectNamesTheDatabaseAndWhereItWasLookedFor) {
  const std::vector<std::pair<const char*, std::function<void(db::ParametrosConexao&)>>> casos = {
      {"wrong password", [](db::ParametrosConexao& p) { p.senha += "x"; }},
      {"missing database file", [](db::ParametrosConexao& p) { p.caminho += ".nao-existe"; }},
      {"nothing listens on the port", [](db::ParametrosConexao& p) { p.porta = 3; }},
  };
  for (const auto& [nome, estragar] : casos) {
    SCOPED_TRACE(nome);
    auto p = FBanco->Parametros();
    p.nome = "banco de teste [SECAO]";
    estragar(p);
    Conexao c(p);
    const Erro e = ErroDe([&] { c.Abrir(); });
    const std::string esperado = "Não foi possível conectar ao banco de teste [SECAO] (" + p.StringConexao() + "): ";
    EXPECT_EQ(std::string(e.what()).rfind(esperado, 0), 0u) << e.what();
    EXPECT_GT(std::string(e.what()).size(), esperado.size()) << "the server's own message follows";
    EXPECT_NE(e.Codigo(), 0) << "the server's codes are kept";
  }
}

// ---------------------------------------------------------------------------------------------
// The rule that a connection belongs to one thread at a time, checked in debug builds.

// The number of attachments to the database other than the connection's own (the server's own
// excluded).
int64_t OutrasConexoes(Conexao& c) {
  db::Transacao t(c);  // the monitoring tables are a snapshot per transaction
  return c
      .Consultar(
          "SELECT COUNT(*) AS N FROM MON$ATTACHMENTS "
          "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0")
      .Inteiro("N");
}

// The check stops the process, so the threads run in a child: gtest's "threadsafe" style starts
// this test binary anew and runs this test alone up to the death statement. The child finds the
// database the parent made in this environment variable, so that only the parent makes one and
// drops it.
constexpr const char* kBancoDoPai = "ORV_TESTE_BANCO_DOIS_FIOS";

TEST(FirebirdThreadsTest, ASecondThreadCallingWhileAnotherThreadsCallIsInProgressStopsTheProcess) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is built in debug builds only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::unique_ptr<teste::BancoTeste> banco;
  db::ParametrosConexao p;
  if (const char* herdado = std::getenv(kBancoDoPai)) {
    p.caminho = herdado;
    p.senha = teste::SenhaSysdba();
  } else {
    banco = std::make_unique<teste::BancoTeste>(false);
    banco->ExecutarScript("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER); INSERT INTO T VALUES (1, 0)");
    p = banco->Parametros();
    setenv(kBancoDoPai, banco->Caminho().c_str(), 1);
  }
  p.limites.bloqueio = 5;  // without the check the waiting statement gives up, and the child ends
  EXPECT_DEATH(
      {
        // One thread's statement waits on a row another connection holds: its call is in
        // progress until that transaction ends, which only the child's end brings.
        Conexao dono(p);
        dono.Abrir();
        db::Transacao t(dono);
        dono.Executar("UPDATE T SET N = 1 WHERE ID = 1");
        Conexao c(p);
        c.Abrir();
        const int64_t id = IdDaConexao(c);
        std::thread esperando([&c] {
          try {
            c.Executar("UPDATE T SET N = 2 WHERE ID = 1");
          } catch (const Erro&) {
          }
        });
        EsperarExecucao(p, id);
        c.Consultar("SELECT 1 AS N FROM RDB$DATABASE");
        esperando.join();
      },
      "usada por duas threads ao mesmo tempo: a thread [0-9]+ chamou o servidor enquanto a thread [0-9]+ "
      "estava numa chamada");
  unsetenv(kBancoDoPai);
  // The child's attachments end with it; the database can be dropped once they have.
  for (int i = 0; i < 100 && OutrasConexoes(banco->Conexao()) > 0; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(OutrasConexoes(banco->Conexao()), 0);
#endif
}

}  // namespace
