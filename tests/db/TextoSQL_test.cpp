#include "db/TextoSQL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/Detalhe.h"
#include "upgrade/ScriptSQL.h"

namespace {

// The named parameters and the script splitter read literals, quoted names and comments alike:
// a ':' or a ';' inside any of them is neither a parameter nor the end of a statement.
TEST(TextoSQL, ParametersAndStatementsAgreeOnLiteralsNamesAndComments) {
  const char* const casos[] = {
      "SELECT ':X;' FROM T WHERE A = :A",
      "SELECT 'it''s :X;' FROM T WHERE A = :A",
      "SELECT q'{it's :X; here}' FROM T WHERE A = :A",
      "SELECT Q'<a > :X; ' b>' FROM T WHERE A = :A",
      "SELECT q'(a) :X;)' FROM T WHERE A = :A",
      "SELECT q'[ ' ; :X ]' FROM T WHERE A = :A",
      "SELECT q'!a'b;:X!' FROM T WHERE A = :A",
      "SELECT \"A:B;C\", \"x\"\":Y;\" FROM T WHERE A = :A",
      "SELECT 1 -- :X; here\nFROM T WHERE A = :A",
      "SELECT 1 /* :X;\n */ FROM T WHERE A = :A",
  };
  for (const char* sql : casos) {
    EXPECT_EQ(std::vector<std::string>{"A"}, db::detalhe::TraduzirParametros(sql).nome_por_posicao) << sql;
    const ScriptSQL::TDivisao d = ScriptSQL::DividirScript(std::string(sql) + ";\nSELECT 2 FROM T;");
    ASSERT_EQ(2u, d.instrucoes.size()) << sql;
    EXPECT_EQ(sql, d.instrucoes[0].texto);
    EXPECT_FALSE(d.erro) << sql;
  }
}

TEST(TextoSQL, WhereEachPieceEnds) {
  struct Caso {
    const char* texto;
    size_t fim;
  } casos[] = {
      {"'a''b' x", 6},
      {"\"a\"\"b\" x", 6},
      {"q'{a'}b}' x", 9},
      {"q'xaxx' x", 7},
      {"-- a\nb", 4},
      {"-- a", 4},
      {"/* a */ b", 7},
      {"'open", std::string::npos},
      {"q'{open}", std::string::npos},
      {"/* open", std::string::npos},
      {"x", 0},
      {"q", 0},
  };
  for (const auto& c : casos) EXPECT_EQ(c.fim, db::FimDeTrecho(c.texto, 0)) << c.texto;
  // A q that ends a name opens no literal; the quote after it opens an ordinary one.
  EXPECT_EQ(0u, db::FimDeTrecho("SEQ'a'", 2));
  EXPECT_EQ(std::vector<std::string>{"A"}, db::detalhe::TraduzirParametros("SELECT SEQ':X' FROM T WHERE A = :A").nome_por_posicao);
}

}  // namespace
