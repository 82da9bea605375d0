/*
 * Checks how a SQL script is turned into separate statements and how those statements run against
 * a Firebird database. Some tests pass text straight to DividirScript or TextoDoScript and compare
 * the pieces, line numbers or error they get. The ScriptSQLDatabase tests run whole scripts
 * through TScriptSQL on a live connection, gather what its callback reports and then query the
 * tables, so that both the messages and the stored rows are checked.
 */
#include "upgrade/ScriptSQL.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/BancoTeste.h"

namespace {

using ScriptSQL::DividirScript;
using ScriptSQL::TTipoSaida;

std::vector<std::string> Textos(const ScriptSQL::TDivisao& d) {
  std::vector<std::string> r;
  for (const auto& i : d.instrucoes) r.push_back(i.texto);
  return r;
}

TEST(ScriptSQLSplitting, TerminatorsOnlyCountOutsideLiteralsNamesAndComments) {
  struct Caso {
    const char* script;
    std::vector<std::string> esperado;
  };
  const std::vector<Caso> casos = {
      {"a;b;", {"a", "b"}},
      {"  \n select 1 from x ;\n\n", {"select 1 from x"}},
      {"insert into t values ('a;b', 'it''s;');", {"insert into t values ('a;b', 'it''s;')"}},
      {"create table \"A;B\" (\"x\"\"y;\" int);", {"create table \"A;B\" (\"x\"\"y;\" int)"}},
      {"-- first; comment\nselect 1 -- trailing; comment\n from r;", {"select 1 -- trailing; comment\n from r"}},
      {"/* a; b */ x /* c; */ y;", {"x /* c; */ y"}},
      {"select q'{a;'b}' from r; select Q'!x;!' from r;", {"select q'{a;'b}' from r", "select Q'!x;!' from r"}},
      {"a;;  ;b;", {"a", "b"}},
      {"", {}},
      {"-- only a comment\n/* and another */\n", {}},
  };
  for (const auto& c : casos) {
    const auto d = DividirScript(c.script);
    EXPECT_FALSE(d.erro) << c.script << ": " << d.erro.value_or("");
    EXPECT_EQ(Textos(d), c.esperado) << c.script;
  }
}

TEST(ScriptSQLSplitting, SetTermChangesTheTerminatorAndLinesAreCounted) {
  const auto d = DividirScript(
      "create table t (i int);\n"
      "SET TERM ^ ;\n"
      "create procedure p as\n"
      "declare x int;\n"
      "begin x = 1; end^\n"
      "set term ; ^\n"
      "\n"
      "commit;\n");
  ASSERT_FALSE(d.erro);
  ASSERT_EQ(d.instrucoes.size(), 5u);
  // A SET TERM command is itself a statement, closed by the terminator in force before it. "SET
  // TERM ^ ;" therefore loses its ";" and "set term ; ^" loses its "^".
  EXPECT_EQ(d.instrucoes[1].texto, "SET TERM ^");
  EXPECT_EQ(d.instrucoes[2].texto, "create procedure p as\ndeclare x int;\nbegin x = 1; end");
  EXPECT_EQ(d.instrucoes[2].linha, 3);
  EXPECT_EQ(d.instrucoes[3].texto, "set term ;");
  EXPECT_EQ(d.instrucoes[4].texto, "commit");
  EXPECT_EQ(d.instrucoes[4].linha, 8);
}

TEST(ScriptSQLSplitting, UnterminatedTextIsAnErrorAndIsNotReturned) {
  struct Caso {
    const char* script;
    size_t instrucoes;
    const char* erro_contem;
  };
  // Statements completed before the fault are still returned, hence one in each case. In the last
  // case that one is the SET TERM itself: the ";" after the select no longer ends anything, and
  // the error names the "^" that was expected.
  const std::vector<Caso> casos = {
      {"a;\nb", 1, "linha 2"},
      {"a;\ninsert into t values ('x;);\n", 1, "Literal"},
      {"a;\n/* never closed; \n", 1, "Comentário"},
      {"set term ^ ;\nselect 1 from r;\n", 1, "\"^\""},
  };
  for (const auto& c : casos) {
    const auto d = DividirScript(c.script);
    // Must be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(d.erro) << c.script;
    EXPECT_NE(d.erro->find(c.erro_contem), std::string::npos) << *d.erro;
    EXPECT_EQ(d.instrucoes.size(), c.instrucoes) << c.script;
  }
}

TEST(ScriptSQLText, AcceptsUtf8AndWindows1252Only) {
  EXPECT_EQ(ScriptSQL::TextoDoScript("\xEF\xBB\xBFselect 'ç';"), "select 'ç';");
  // E7 followed by E3 is not valid UTF-8, so the bytes are read as Windows-1252. The CR LF passes
  // through unchanged.
  EXPECT_EQ(ScriptSQL::TextoDoScript("select '\xE7\xE3';\r\n"), "select 'çã';\r\n");
  EXPECT_EQ(ScriptSQL::TextoDoScript(""), "");
  // The explicit length keeps the zero bytes; built from the bare literal, the string would stop
  // at the first one.
  EXPECT_FALSE(ScriptSQL::TextoDoScript(std::string("\xFF\xFEs\0e\0", 6)));      // UTF-16
  EXPECT_FALSE(ScriptSQL::TextoDoScript(std::string("select\0\x01\x02;", 10)));  // binary
  // A lone 81 is not valid UTF-8 either, so neither reading accepts it and the result is empty.
  EXPECT_FALSE(ScriptSQL::TextoDoScript("select '\x81';"));                      // undefined in 1252
}

class ScriptSQLDatabase : public ::testing::Test {
 protected:
  // FConexao takes its parameters from FBanco, so FBanco has to stay declared first. Members are
  // destroyed in reverse, which also ends the connection object before the database it uses.
  ScriptSQLDatabase() : FBanco(false), FConexao(FBanco.Parametros()) { FConexao.Abrir(); }

  std::vector<std::pair<TTipoSaida, std::string>> Executar(const std::string& script, int* falhas = nullptr) {
    std::vector<std::pair<TTipoSaida, std::string>> saida;
    ScriptSQL::TScriptSQL s(FConexao, [&](TTipoSaida t, const std::string& m) { saida.emplace_back(t, m); });
    const int f = s.Executar(script);
    if (falhas) *falhas = f;
    return saida;
  }
  // The query has to name its count "n"; Firebird folds unquoted names to upper case, hence the
  // "N" read here.
  int64_t Contar(const std::string& sql) {
    db::Consulta q = FConexao.Consultar(sql);
    return q.Inteiro("N");
  }

  teste::BancoTeste FBanco;
  db::Conexao FConexao;
};

TEST_F(ScriptSQLDatabase, RunsEachStatementOnItsOwnAndGoesOnAfterAFailure) {
  int falhas = -1;
  const auto saida = Executar(
      "SET SQL DIALECT 3;\n"
      "SET NAMES WIN1252;\n"
      "create table t (i integer, s varchar(20));\n"
      "insert into t values (1, 'it''s; ok');\n"
      "insert into sem_tabela values (2);\n"
      "insert into t values (3, 'três');\n"
      "SET TERM ^ ;\n"
      "create procedure dobro (a integer) returns (b integer) as\n"
      "begin\n"
      "  b = :a * 2;\n"
      "  suspend;\n"
      "end^\n"
      "execute block as declare x integer; begin select b from dobro(5) into :x;\n"
      "  insert into t values (:x, 'bloco'); end^\n"
      "SET TERM ; ^\n"
      "rollback;\n"
      "commit work;\n",
      &falhas);
  // Only the insert into the missing table fails; the statements after it still run.
  EXPECT_EQ(falhas, 1);
  // Each statement committed on its own: the rollback undoes nothing.
  EXPECT_EQ(Contar("select count(*) as n from t"), 3);
  // The block calls dobro(5), which gives 10. The row shows that the procedure was created by an
  // earlier statement of the same script and that the semicolons inside both bodies did not split
  // them.
  EXPECT_EQ(Contar("select count(*) as n from t where i = 10 and s = 'bloco'"), 1);
  EXPECT_EQ(Contar("select count(*) as n from t where s = 'it''s; ok'"), 1);
  EXPECT_EQ(Contar("select count(*) as n from t where s = 'três'"), 1);

  size_t comandos = 0, erros = 0;
  for (const auto& [tipo, msg] : saida) {
    if (tipo == TTipoSaida::Comando) ++comandos;
    if (tipo == TTipoSaida::Erro) {
      ++erros;
      EXPECT_NE(msg.find("Erro na linha 5:"), std::string::npos) << msg;
      EXPECT_EQ(msg.find('\n'), std::string::npos) << "an error is one line";
    }
  }
  // All twelve statements are echoed as commands: the SET lines, the rollback and the commit
  // count, and so does the insert that fails.
  EXPECT_EQ(comandos, 12u);
  EXPECT_EQ(erros, 1u);
  EXPECT_EQ(saida.front().second, "SET SQL DIALECT 3");
}

TEST_F(ScriptSQLDatabase, BadScriptsAreErrorLinesAndRunNothingUnterminated) {
  struct Caso {
    std::string script;
    std::string erro_contem;
  };
  // An empty script counts as one failure, as does one holding only comments. The third case also
  // creates table u, which the count after the loop needs.
  const std::vector<Caso> casos = {
      {"", "vazio"},
      {"-- nothing but a comment\n", "vazio"},
      {"create table u (i integer);\ninsert into u values (1)", "sem o terminador"},
      {"SET SQL DIALECT 1;", "dialeto"},
  };
  for (const auto& c : casos) {
    int falhas = 0;
    const auto saida = Executar(c.script, &falhas);
    EXPECT_EQ(falhas, 1) << c.script;
    ASSERT_FALSE(saida.empty());
    EXPECT_EQ(saida.back().first, TTipoSaida::Erro);
    EXPECT_NE(saida.back().second.find(c.erro_contem), std::string::npos) << saida.back().second;
  }
  EXPECT_EQ(Contar("select count(*) as n from u"), 0) << "the unterminated insert did not run";
}

TEST_F(ScriptSQLDatabase, ExitEndsTheScript) {
  Executar("create table v (i integer);\ninsert into v values (1);\nexit;\ninsert into v values (2);\n");
  // Only the row inserted before the exit is there.
  EXPECT_EQ(Contar("select count(*) as n from v"), 1);
}

}  // namespace
