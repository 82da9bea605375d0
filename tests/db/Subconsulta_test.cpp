// The rows of many parents in one selection: the server decides which row belongs to which
// parent, exactly as the selection run for each parent alone decides it.
#include "db/Subconsulta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/Firebird.h"
#include "support/BancoTeste.h"

namespace {

using db::Valor;

class SubconsultaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FBanco = new teste::BancoTeste(false);
    // Keys as a shop's schema may hold them: text with leading zeros, CHAR, a case-insensitive
    // collation, NULL.
    FBanco->ExecutarScript(R"(
      CREATE TABLE F (
        ID INTEGER NOT NULL PRIMARY KEY,
        K VARCHAR(10),
        C CHAR(10),
        NSU VARCHAR(10) CHARACTER SET WIN1252 COLLATE WIN_PTBR,
        PAI INTEGER
      );
      CREATE TABLE P (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(10));
      INSERT INTO F VALUES (1, '7', '7', 'P1', 1);
      INSERT INTO F VALUES (2, '007', '007', 'p1', 1);
      INSERT INTO F VALUES (3, '42', '42', 'x', 2);
      INSERT INTO F VALUES (4, '8', '8', 'P2', 2);
      INSERT INTO F VALUES (5, NULL, NULL, NULL, NULL);
      INSERT INTO F VALUES (6, '9', '9', 'p2', 3);
      INSERT INTO P VALUES (1, 'um');
      INSERT INTO P VALUES (2, 'dois');
    )");
  }
  static void TearDownTestSuite() {
    delete FBanco;
    FBanco = nullptr;
  }
  static teste::BancoTeste* FBanco;

  // The IDs of the rows of parent `pai` that the selection run for that parent alone returns.
  static std::vector<int64_t> Sozinho(const std::string& sql, const std::string& condicao,
                                      const std::vector<std::pair<std::string, Valor>>& pai) {
    std::string texto = sql;
    texto.replace(texto.find("{PAIS}"), 6, condicao);
    db::Comando c = FBanco->Conexao().Preparar(texto);
    for (const auto& [nome, valor] : pai) c.Definir(nome, valor);
    std::vector<int64_t> ids;
    for (db::Consulta q = c.Abrir(); !q.Eof(); q.Proximo()) ids.push_back(q.Inteiro("ID"));
    return ids;
  }
};
teste::BancoTeste* SubconsultaTest::FBanco = nullptr;

std::vector<int64_t> Ids(const std::vector<db::LinhaCopiada>& linhas) {
  std::vector<int64_t> ids;
  for (const db::LinhaCopiada& l : linhas) ids.push_back(l.Inteiro("ID"));
  return ids;
}

TEST_F(SubconsultaTest, EachParentGetsWhatItsOwnSelectionReturnsWhateverTheKeysType) {
  struct Caso {
    const char* nome;
    const char* sql;
    const char* condicao;
    std::vector<std::vector<Valor>> pais;  // one value per parameter of the condition
    std::vector<std::vector<int64_t>> esperado;  // the IDs of each parent, in order
    size_t maximo;
  };
  const Caso casos[] = {
      // '007' and '7' are both 7 when the number is compared as a number.
      {"text key against a number", "SELECT * FROM F WHERE {PAIS}", "K = CAST(:N AS BIGINT)",
       {{int64_t{7}}, {int64_t{42}}, {int64_t{5}}, {int64_t{8}}},
       {{1, 2}, {3}, {}, {4}},
       64},
      {"CHAR key with leading zeros", "SELECT * FROM F WHERE {PAIS}", "C = CAST(:N AS BIGINT)",
       {{int64_t{7}}, {int64_t{9}}},
       {{1, 2}, {6}},
       64},
      // The collation decides: 'p1' is 'P1'; a row of two parents comes back for both.
      {"case-insensitive collation", "SELECT F.ID, F.NSU FROM F WHERE {PAIS}", "NSU = :NSU",
       {{std::string("P1")}, {std::string("p1")}, {std::string("P2")}},
       {{1, 2}, {1, 2}, {4, 6}},
       64},
      // More parents than one selection takes, the same parent twice, a NULL key, a join.
      {"slices, repeats and NULL", "SELECT F.ID, P.NOME FROM F JOIN P ON P.ID = F.PAI WHERE {PAIS}", "F.PAI = :PAI",
       {{int64_t{2}}, {int64_t{1}}, {Valor{}}, {int64_t{2}}, {int64_t{3}}},
       {{3, 4}, {1, 2}, {}, {3, 4}, {}},
       2},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    db::Subconsulta s(FBanco->Conexao(), caso.sql, caso.condicao, caso.maximo);
    s.Ler(caso.pais);
    for (size_t i = 0; i < caso.pais.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(s.Lido(caso.pais[i]));
      std::vector<int64_t> lidos = Ids(s.De(caso.pais[i]));
      std::sort(lidos.begin(), lidos.end());
      EXPECT_EQ(lidos, caso.esperado[i]);
      // The same rows as the selection run for this parent alone.
      std::vector<std::pair<std::string, Valor>> pai;
      for (size_t k = 0; k < s.Nomes().size(); ++k) pai.emplace_back(s.Nomes()[k], caso.pais[i][k]);
      std::vector<int64_t> sozinho = Sozinho(caso.sql, caso.condicao, pai);
      std::sort(sozinho.begin(), sozinho.end());
      EXPECT_EQ(lidos, sozinho);
    }
  }
}

TEST_F(SubconsultaTest, AParentIsNamedByItsValuesExactlyAsPassed) {
  db::Subconsulta s(FBanco->Conexao(), "SELECT * FROM F WHERE {PAIS}", "K = :K");
  s.Ler({{std::string("7")}, {std::string("007")}});
  EXPECT_EQ(Ids(s.De({std::string("7")})), std::vector<int64_t>{1});
  EXPECT_EQ(Ids(s.De({std::string("007")})), std::vector<int64_t>{2});
  // Another kind of value, or another text, is another parent, which this read did not hold.
  EXPECT_FALSE(s.Lido({int64_t{7}}));
  EXPECT_FALSE(s.Lido({std::string("7 ")}));
  EXPECT_TRUE(s.De({int64_t{7}}).empty());
  // The next read replaces what the last one held.
  s.Ler({{std::string("42")}});
  EXPECT_FALSE(s.Lido({std::string("7")}));
  EXPECT_EQ(Ids(s.De({std::string("42")})), std::vector<int64_t>{3});
}

TEST_F(SubconsultaTest, ASelectionItCannotExtendIsRefused) {
  EXPECT_THROW(db::Subconsulta(FBanco->Conexao(), "UPDATE F SET K = 1 WHERE {PAIS}", "ID = :ID"), db::Erro);
  EXPECT_THROW(db::Subconsulta(FBanco->Conexao(), "SELECT * FROM F", "ID = :ID"), db::Erro);
}

}  // namespace
