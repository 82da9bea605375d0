// A text too long for its column is refused by the server with the lengths it counts: the
// column's and the value's own, in characters, whether the statement runs alone or in a block.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "db/Firebird.h"
#include "support/BancoTeste.h"
#include "support/Retardador.h"

namespace {

using db::Conexao;
using db::Erro;

class ValorRecusadoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FBanco = new teste::BancoTeste(false);
    FBanco->ExecutarScript(R"(
      CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(50), SIGLA CHAR(2));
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
teste::BancoTeste* ValorRecusadoTest::FBanco = nullptr;

struct Caso {
  const char* coluna;
  std::string valor;
  const char* limites;  // what the server's message must say
};

const Caso kCasos[] = {
    {"NOME", std::string(51, 'x'), "expected length 50, actual 51"},
    {"NOME", std::string(70, 'y'), "expected length 50, actual 70"},
    {"SIGLA", "SPX", "expected length 2, actual 3"},
    {"SIGLA", "ÇÃÕ", "expected length 2, actual 3"},  // characters, not the six UTF-8 bytes
};

// Alone: each refused value after one that fitted (the message made for the fitting one is not
// the refused one's), and a fitting value still written after it.
TEST_F(ValorRecusadoTest, TheRefusedValuesLengthIsItsOwnWhenTheStatementRunsAlone) {
  auto ins = FC.Preparar("INSERT INTO T (ID, NOME, SIGLA) VALUES (:ID, :NOME, :SIGLA)");
  int id = 0;
  for (const Caso& caso : kCasos) {
    SCOPED_TRACE(caso.limites);
    ins.LimparParametros();
    ins.Inteiro("ID", ++id);
    ins.Texto(caso.coluna, "ok");
    ins.Executar();
    ins.Inteiro("ID", ++id);
    ins.Texto(caso.coluna, caso.valor);
    try {
      ins.Executar();
      ADD_FAILURE() << "the server took a value too long";
    } catch (const Erro& e) {
      EXPECT_NE(std::string(e.what()).find(caso.limites), std::string::npos) << e.what();
    }
  }
  ins.LimparParametros();
  ins.Inteiro("ID", 100);
  ins.Texto("NOME", std::string(50, 'z'));
  ins.Texto("SIGLA", "AB");
  ins.Executar();
  auto q = FC.Consultar("SELECT COUNT(*) AS N, MAX(CHAR_LENGTH(NOME)) AS M FROM T");
  EXPECT_EQ(q.Inteiro("N"), 5);
  EXPECT_EQ(q.Inteiro("M"), 50);
}

// In groups, through a slow link so that the executions travel as blocks: the refused record's
// message names the same lengths, and the records before it are written.
TEST_F(ValorRecusadoTest, TheRefusedValuesLengthIsItsOwnInABlock) {
  teste::TRetardador r(std::chrono::microseconds(200));
  db::ParametrosConexao p = FBanco->Parametros();
  p.porta = r.Porta();
  Conexao lenta(p);
  lenta.Abrir();
  auto ins = lenta.Preparar("INSERT INTO T (ID, NOME, SIGLA) VALUES (:ID, :NOME, :SIGLA)");
  int base = 0;
  for (const Caso& caso : kCasos) {
    SCOPED_TRACE(caso.limites);
    base += 100;
    std::string erro;
    db::Fila fila(db::Grupo::Padrao());
    try {
      fila.Produzir([&] {
        for (int i = 1; i <= 40; ++i) {
          ins.LimparParametros();
          ins.Inteiro("ID", base + i);
          ins.Texto(caso.coluna, i == 25 ? caso.valor : "ok");
          fila.Executar(ins, "Registro " + std::to_string(i) + ": ");
        }
      });
    } catch (const Erro& e) {
      erro = e.what();
    }
    EXPECT_NE(erro.find("Registro 25: "), std::string::npos) << erro;
    EXPECT_NE(erro.find(caso.limites), std::string::npos) << erro;
    auto q = FC.Consultar("SELECT COUNT(*) AS N FROM T WHERE ID > :A AND ID < :B",
                          {{"A", int64_t{base}}, {"B", int64_t{base + 25}}});
    EXPECT_EQ(q.Inteiro("N"), 24);
  }
}

}  // namespace
