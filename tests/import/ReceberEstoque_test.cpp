/*
 * Drives the stock-adjustment import against the database, send folder and log that
 * ImportacaoTeste supplies. A typical test writes XML documents with Enviar, runs
 * AtualizarTabelaEstoque as one import cycle, then checks three traces: whether the file is still
 * in the folder, which rows TB_PRODUTO_MOVIMENTO holds, and what was logged. Tests with several
 * cycles rely on rows and files surviving from one call to the next, and clear the log where a
 * later check must see one cycle alone.
 */
#include "import/ReceberEstoque.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"
#include "support/ImportacaoTeste.h"

namespace {

using ReceberEstoque::AtualizarTabelaEstoque;

// The adjustments go in as raw text, without escaping, so a caller can also pass markup that the
// schema refuses.
std::string Documento(const std::string& ajustes) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ajustes>" + ajustes + "</ajustes>";
}
// Quantity is text rather than a number so that a case can send a decimal comma, "abc" or a
// negative value.
std::string Ajuste(const std::string& produto, const std::string& tipo, const std::string& quantidade) {
  return "<ajuste><codigo_produto>" + produto + "</codigo_produto><tipo>" + tipo + "</tipo><quantidade>" + quantidade +
         "</quantidade></ajuste>";
}

size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count as well: "aa" is
  // found twice in "aaa".
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

class ReceberEstoqueTest : public ::testing::Test {
 protected:
  // Counting one product at a time lets a test tell a duplicated movement from a missing one,
  // which a table total can hide.
  int64_t Movimentos(int produto) {
    db::Consulta c = FTeste.Conexao().Consultar("SELECT COUNT(*) AS N FROM TB_PRODUTO_MOVIMENTO WHERE ID_PRODUTO = " +
                                                std::to_string(produto));
    return c.Inteiro("N");
  }
  // GoogleTest builds a new fixture object for each test, so this member is constructed before
  // each test body and destroyed after it.
  teste::ImportacaoTeste FTeste;
};

TEST_F(ReceberEstoqueTest, PostsTheValidAdjustmentsSkipsTheOthersAndDeletesEachFile) {
  // A folder whose name matches the mask and a file that does not match are left alone.
  std::filesystem::create_directory(uDiretorios::DiretorioEnviar() + "ES_PASTA.XML");
  // Product 20 is a valid adjustment, so reading the .TXT by mistake would show up as a third
  // movement.
  FTeste.Enviar("ES_1.TXT", Documento(Ajuste("20", "E", "1")));
  // Of these eight adjustments only product 15 is posted. The others have a quantity that is no
  // number (16), negative (17) or zero (18), a code of 0 or -3, an empty code, or neither type nor
  // quantity (19). The empty code is skipped only because its quantity is zero; with a positive
  // quantity it fails the whole file, as a later test shows.
  FTeste.Enviar("ES_1.XML", Documento(Ajuste("15", "E", "1,5") + Ajuste("16", "E", "abc") + Ajuste("17", "S", "-2") +
                                      Ajuste("18", "E", "0") + Ajuste("0", "E", "3") + Ajuste("-3", "E", "3") +
                                      Ajuste("", "E", "0") + "<ajuste><codigo_produto>19</codigo_produto></ajuste>"));
  // The lower-case name must match the mask too, and the decimal point is accepted just like the
  // comma sent for product 15.
  FTeste.Enviar("es_2.xml", Documento(Ajuste("21", " saida ", "2.25")));
  FTeste.Enviar("ES_3.XML", Documento(Ajuste("22", "E", "0")));  // every adjustment skipped

  AtualizarTabelaEstoque(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("ES_1.XML"));
  EXPECT_FALSE(FTeste.ExisteEmEnviar("es_2.xml"));
  EXPECT_FALSE(FTeste.ExisteEmEnviar("ES_3.XML"));
  EXPECT_TRUE(FTeste.ExisteEmEnviar("ES_1.TXT"));
  EXPECT_TRUE(std::filesystem::is_directory(uDiretorios::DiretorioEnviar() + "ES_PASTA.XML"));
  EXPECT_EQ(FTeste.Contar("TB_PRODUTO_MOVIMENTO"), 2);

  // Ordering by product fixes which row comes first, whatever order the files were processed in.
  db::Consulta c = FTeste.Conexao().Consultar("SELECT * FROM TB_PRODUTO_MOVIMENTO ORDER BY ID_PRODUTO");
  ASSERT_FALSE(c.Eof());
  EXPECT_EQ(c.Inteiro("ID_PRODUTO"), 15);
  EXPECT_EQ(c.Texto("TIPO"), "E");
  EXPECT_DOUBLE_EQ(c.Real("QUANTIDADE"), 1.5);
  EXPECT_EQ(c.Texto("OBSERVACAO"), "LANCAMENTO INTEGRACAO");
  EXPECT_FALSE(c.Nulo("DT_CADASTRO"));
  c.Proximo();
  ASSERT_FALSE(c.Eof());
  EXPECT_EQ(c.Inteiro("ID_PRODUTO"), 21);
  EXPECT_EQ(c.Texto("TIPO"), " saida ");  // passed through unchanged
  EXPECT_DOUBLE_EQ(c.Real("QUANTIDADE"), 2.25);
  c.Fechar();

  const std::string log = FTeste.Log();
  EXPECT_NE(log.find("ENVIAR     = ES_1.XML: EFETUADO LANÇAMENTO DE ESTOQUE, PRODUTO: 15, TIPO: E\r\n"),
            std::string::npos)
      << log;
  // Log text is in upper case, so es_2.xml is searched as ES_2.XML. The two spaces before SAIDA
  // are the separator and the type's own leading space; its trailing space does not reach the end
  // of the line.
  EXPECT_NE(log.find("ENVIAR     = ES_2.XML: EFETUADO LANÇAMENTO DE ESTOQUE, PRODUTO: 21, TIPO:  SAIDA\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(Ocorrencias(log, "\r\n"), 2u) << log;  // skipped adjustments and ES_3 log nothing
}

// A file is applied whole or not at all: a failure at its third movement leaves none of it
// committed and the file in place, and the next cycle applies all of it once.
TEST_F(ReceberEstoqueTest, FileFailingAtTheThirdMovementLeavesNoneAndLaterGoesInWhole) {
  // The constraint refuses product 3 alone, so the failure comes from the database after two
  // movements of the same file have been executed.
  FTeste.Conexao().Executar(
      "ALTER TABLE TB_PRODUTO_MOVIMENTO ADD CONSTRAINT CK_TESTE_BLOQUEIO CHECK (ID_PRODUTO <> 3)");
  FTeste.Enviar("ES_7.XML", Documento(Ajuste("1", "E", "1") + Ajuste("2", "E", "2") + Ajuste("3", "E", "3") +
                                      Ajuste("4", "E", "4")));
  FTeste.Enviar("ES_8.XML", Documento(Ajuste("9", "E", "1")));  // the other file goes on

  AtualizarTabelaEstoque(FTeste.Conexao());

  EXPECT_TRUE(FTeste.ExisteEmEnviar("ES_7.XML"));
  EXPECT_FALSE(FTeste.ExisteEmEnviar("ES_8.XML"));
  // The single row is product 9 from ES_8.XML; products 1 and 2 must have been rolled back.
  EXPECT_EQ(FTeste.Contar("TB_PRODUTO_MOVIMENTO"), 1);
  std::string log = FTeste.Log();
  EXPECT_NE(log.find("ERRO       = ERRO \"ATUALIZARTABELAESTOQUE\": \"LANCARESTOQUE\": "), std::string::npos) << log;
  EXPECT_NE(log.find("CK_TESTE_BLOQUEIO"), std::string::npos) << log;
  EXPECT_EQ(log.find("ES_7.XML"), std::string::npos) << "the file's movements are logged only once committed";
  EXPECT_NE(log.find("ES_8.XML: EFETUADO"), std::string::npos) << log;

  // With the constraint gone the next call is a retry of the file left behind. Its four movements
  // join the earlier product 9, which gives five rows.
  FTeste.Conexao().Executar("ALTER TABLE TB_PRODUTO_MOVIMENTO DROP CONSTRAINT CK_TESTE_BLOQUEIO");
  FTeste.LimparLog();
  AtualizarTabelaEstoque(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("ES_7.XML"));
  EXPECT_EQ(FTeste.Contar("TB_PRODUTO_MOVIMENTO"), 5);
  for (int p = 1; p <= 4; ++p) EXPECT_EQ(Movimentos(p), 1) << p;
  log = FTeste.Log();
  EXPECT_EQ(Ocorrencias(log, "ES_7.XML: EFETUADO"), 4u) << log;
  EXPECT_EQ(log.find("ERRO"), std::string::npos) << log;
}

// The two cases fail for different reasons: an adjustment with no code but a positive quantity,
// and a document that does not pass validation.
TEST_F(ReceberEstoqueTest, ReadFailuresLeaveTheFileWithALineWithoutTheName) {
  const std::string prefixo = "ERRO       = ERRO \"ATUALIZARTABELAESTOQUE\": \"LANCARESTOQUE\": ";
  const struct {
    const char* caso;
    std::string bytes;
    std::string inicio;
  } casos[] = {
      {"codigo vazio com quantidade positiva", Documento(Ajuste("1", "E", "1") + Ajuste("", "E", "2")),
       "ELEMENTO \"CODIGO_PRODUTO\""},
      {"documento invalido", Documento("<ajuste><produto>1</produto></ajuste>"), "ARQUIVO XML INVÁLIDO ("},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    FTeste.LimparLog();
    // Each case leaves ES_5.XML in the folder, so the next one writes its bytes under the same
    // name.
    FTeste.Enviar("ES_5.XML", c.bytes);
    AtualizarTabelaEstoque(FTeste.Conexao());
    EXPECT_TRUE(FTeste.ExisteEmEnviar("ES_5.XML"));
    // In the first case a valid adjustment for product 1 precedes the faulty one, so zero rows
    // shows that it is not kept on its own.
    EXPECT_EQ(FTeste.Contar("TB_PRODUTO_MOVIMENTO"), 0);
    const std::string log = FTeste.Log();
    EXPECT_EQ(Ocorrencias(log, "\r\n"), 1u) << log;
    EXPECT_NE(log.find(prefixo + c.inicio), std::string::npos) << log;
    EXPECT_EQ(log.find("ES_5"), std::string::npos) << log;
  }

  FTeste.LimparLog();
  // The last case left ES_5.XML in place, so this cycle has a file to import but no schema to
  // check it against.
  FTeste.RemoverSchema("AjusteEstoque.xsd");
  AtualizarTabelaEstoque(FTeste.Conexao());
  EXPECT_TRUE(FTeste.ExisteEmEnviar("ES_5.XML"));
  EXPECT_NE(FTeste.Log().find(uTexto::Maiusculas(prefixo + "Arquivo de schema \"" + uDiretorios::DiretorioSchemas() +
                                                 "AjusteEstoque.xsd\" não encontrado")),
            std::string::npos)
      << FTeste.Log();
}

TEST_F(ReceberEstoqueTest, IdenticalAdjustmentsInOneFileAreAllPosted) {
  std::string ajustes;
  // Fifty adjustments of 12 must give 50 rows and a sum of 600; merging or dropping repeats would
  // lower at least one of these.
  for (int i = 0; i < 50; ++i) ajustes += Ajuste("9", "E", "12");
  FTeste.Enviar("ES_9.XML", Documento(ajustes));
  AtualizarTabelaEstoque(FTeste.Conexao());
  EXPECT_FALSE(FTeste.ExisteEmEnviar("ES_9.XML"));
  EXPECT_EQ(FTeste.Contar("TB_PRODUTO_MOVIMENTO"), 50);
  EXPECT_EQ(db::ValorComoTexto(FTeste.Valor("SELECT SUM(QUANTIDADE) FROM TB_PRODUTO_MOVIMENTO WHERE ID_PRODUTO = 9")),
            "600");
}

TEST_F(ReceberEstoqueTest, VanishedFileIsSkippedWithoutALine) {
  // Calls the per-file step directly with a name that is not in the folder, as when a file
  // disappears after being listed.
  EXPECT_NO_THROW(ReceberEstoque::LancarEstoque(FTeste.Conexao(), "ES_SUMIU.XML"));
  EXPECT_EQ(FTeste.Log(), "");
}

}  // namespace

namespace {

// A file applied and committed, then found again by the next cycle (its deletion failed, or the
// process died between the commit and the deletion): same name, same modification time, same
// content. It is deleted without a second application. The same content sent again later (a new
// modification time) is a new file and is applied.
TEST_F(ReceberEstoqueTest, AlreadyAppliedFileIsNotAppliedAgain) {
  namespace fs = std::filesystem;
  // The two equal adjustments keep two kinds of repetition apart: repeats inside a file are both
  // posted, a repeat of the file is not.
  const std::string bytes = Documento(Ajuste("15", "E", "2") + Ajuste("15", "E", "2"));
  const std::string caminho = FTeste.Enviar("ES_1.XML", bytes);
  // The time has to be read before the import, because the import deletes the file.
  const fs::file_time_type modificado = fs::last_write_time(caminho);

  AtualizarTabelaEstoque(FTeste.Conexao());
  EXPECT_FALSE(FTeste.ExisteEmEnviar("ES_1.XML"));
  EXPECT_EQ(Movimentos(15), 2);

  for (int ciclo = 0; ciclo < 3; ++ciclo) {
    FTeste.Enviar("ES_1.XML", bytes);
    // Writing the file again gives it a new modification time. Without putting the saved one back,
    // it would count as a new file and be applied.
    fs::last_write_time(caminho, modificado);
    AtualizarTabelaEstoque(FTeste.Conexao());
    EXPECT_FALSE(FTeste.ExisteEmEnviar("ES_1.XML"));
    EXPECT_EQ(Movimentos(15), 2);
  }
  const std::string log = FTeste.Log();
  // Three cycles met the repeated file, yet the line is expected once.
  EXPECT_EQ(Ocorrencias(log, "ES_1.XML: ARQUIVO DE ESTOQUE JÁ APLICADO, EXCLUÍDO SEM NOVO LANÇAMENTO"), 1u) << log;
  EXPECT_EQ(log.find("ERRO"), std::string::npos) << log;

  // Sent again by the back office: same name and content, another modification time.
  FTeste.Enviar("ES_1.XML", bytes);
  fs::last_write_time(caminho, modificado + std::chrono::seconds(5));
  AtualizarTabelaEstoque(FTeste.Conexao());
  EXPECT_EQ(Movimentos(15), 4);
  // And another content under the same name and time is another file too.
  FTeste.Enviar("ES_1.XML", Documento(Ajuste("15", "E", "3")));
  // Only the content differs from the first import now, and its single adjustment takes the count
  // from 4 to 5.
  fs::last_write_time(caminho, modificado);
  AtualizarTabelaEstoque(FTeste.Conexao());
  EXPECT_EQ(Movimentos(15), 5);
}

// The record of the file commits with its movements: a file that fails half-way leaves neither,
// so its retry applies it whole, once.
TEST_F(ReceberEstoqueTest, FailureMidwayDoesNotRecordTheFile) {
  FTeste.Conexao().Executar("ALTER TABLE TB_PRODUTO_MOVIMENTO ADD CONSTRAINT CK_TESTE CHECK (ID_PRODUTO <> 16)");
  FTeste.Enviar("ES_1.XML", Documento(Ajuste("15", "E", "1") + Ajuste("16", "E", "1") + Ajuste("17", "E", "1")));
  AtualizarTabelaEstoque(FTeste.Conexao());
  EXPECT_TRUE(FTeste.ExisteEmEnviar("ES_1.XML"));
  EXPECT_EQ(FTeste.Contar("TB_PRODUTO_MOVIMENTO"), 0);
  // A row left here would make the retry delete the file as already applied, and its movements
  // would be lost.
  EXPECT_EQ(FTeste.Contar("TB_ESTOQUE_ARQUIVO"), 0);

  FTeste.Conexao().Executar("ALTER TABLE TB_PRODUTO_MOVIMENTO DROP CONSTRAINT CK_TESTE");
  AtualizarTabelaEstoque(FTeste.Conexao());
  // The extra cycle shows that nothing is added once the file has been applied: still three
  // movements and one file record.
  AtualizarTabelaEstoque(FTeste.Conexao());
  EXPECT_FALSE(FTeste.ExisteEmEnviar("ES_1.XML"));
  EXPECT_EQ(FTeste.Contar("TB_PRODUTO_MOVIMENTO"), 3);
  EXPECT_EQ(FTeste.Contar("TB_ESTOQUE_ARQUIVO"), 1);
}

// Per-movement lines are gathered only when they will be written.
TEST(ReceberEstoqueWithoutDetail, MovementLinesOnlyWithLogDetalhado) {
  // Uses its own ImportacaoTeste because the fixture's member is built with the default argument.
  // The movement is still posted; only its line is absent.
  teste::ImportacaoTeste t(false);
  t.Enviar("ES_1.XML", Documento(Ajuste("15", "E", "1")));
  AtualizarTabelaEstoque(t.Conexao());
  EXPECT_FALSE(t.ExisteEmEnviar("ES_1.XML"));
  EXPECT_EQ(t.Contar("TB_PRODUTO_MOVIMENTO"), 1);
  EXPECT_EQ(t.Log(), "");
}

}  // namespace
