// Back-office products against two real databases: the product row, its bar codes, grade and
// references, the synchronized mark, and what a failure leaves behind.
#include "backoffice/Orvendo.Receber.Produtos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "OrvendoTeste.h"

namespace {

using Orvendo::Receber::Produtos::AtualizarTabelaProdutos;
using teste::OrvendoTeste;

class ProdutosTest : public ::testing::Test {
 protected:
  // A back-office product with its tax type and rate.
  void Produto(int id, const std::string& tributacao = "T", double imposto = 18) {
    db::Comando c = FTeste.Retaguarda().Preparar(
        "INSERT INTO TBPRODUTO (PROD_IDPRODUTO, PROD_DESCRICAO, PROD_TPTRIBUTACAO, PROD_IMPOSTO, PROD_UNIDADE) "
        "VALUES (:ID, :DESCRICAO, :TIPO, :IMPOSTO, 'UN')");
    c.Inteiro("ID", id);
    c.Texto("DESCRICAO", "PRODUTO " + std::to_string(id));
    c.Texto("TIPO", tributacao);
    c.Real("IMPOSTO", imposto);
    c.Executar();
  }
  void Ean(int produto, const std::string& codigo) {
    db::Comando c = FTeste.Retaguarda().Preparar(
        "INSERT INTO TBEAN (EAN_IDPRODUTO, EAN_CODEAN, EAN_IDUNIDADE, EAN_MULTIPLICADOR) VALUES (:P, :C, ' CX ', 12)");
    c.Inteiro("P", produto);
    c.Texto("C", codigo);
    c.Executar();
  }
  void Grade(int produto, int grade) {
    FTeste.ExecutarRetaguarda(
        "INSERT INTO TB_PRODUTO_GRADE (ID_PRODUTO, ID_GRADE, COR, TAMANHO, QT_ESTOQUE, "
        "QT_ENTRADAS, QT_SAIDAS) VALUES (" +
        std::to_string(produto) + ", " + std::to_string(grade) + ", ' Azul ', 'GG ', 3.5, 10, 6.5)");
  }
  std::string Pdv(const std::string& sql) { return OrvendoTeste::Texto(FTeste.Pdv(), sql); }
  int64_t ContarPdv(const std::string& de) { return OrvendoTeste::Contar(FTeste.Pdv(), de); }
  // Products marked as synchronized in the back office, in number order ("1,2").
  std::string Marcados() {
    std::string r;
    db::Consulta q =
        FTeste.Retaguarda().Consultar("SELECT PROD_IDPRODUTO FROM TBPRODUTO WHERE PROD_SINCRONIZADO = 'S' ORDER BY 1");
    for (; !q.Eof(); q.Proximo()) r += (r.empty() ? "" : ",") + q.Texto("PROD_IDPRODUTO");
    return r;
  }
  void Rodar() { AtualizarTabelaProdutos(FTeste.Pdv(), FTeste.Orvendo()); }

  OrvendoTeste FTeste;
};

TEST_F(ProdutosTest, FullProductWithCodesGradeAndReferences) {
  FTeste.ExecutarRetaguarda("INSERT INTO TBDEPARTAMENTO VALUES (3, ' Padaria ')");
  FTeste.ExecutarRetaguarda("INSERT INTO TBSECAO VALUES (4, 'Pães')");
  FTeste.ExecutarRetaguarda(
      "INSERT INTO TBPRODUTO (PROD_IDPRODUTO, PROD_ATIVO, PROD_DESCRICAO, PROD_IDDEPARTAMENTO, PROD_IDSECAO, "
      "PROD_UNIDADE, PROD_VLRVENDA, PROD_TPTRIBUTACAO, PROD_IMPOSTO, PROD_BALANCA, PROD_PESADO, PROD_UTIL3DECIMAIS, "
      "PROD_CST, PROD_NCM, PROD_LOCALIZACAO, PROD_REFERENCIA, PROD_ESTOQUE, PROD_ALIQ_APROX, PROD_IMPRIME_COZINHA, "
      "PROD_IMPRIME_COPA, PROD_IMPRIME_PIZZARIA, PROD_PIS_CST, PROD_PIS_BC, PROD_PIS_ALIQUOTA, PROD_COFINS_CST, "
      "PROD_COFINS_BC, PROD_COFINS_ALIQUOTA, PROD_ORIGEM, PROD_CFOP, PROD_CSOSN, PROD_GAS_PGLP, PROD_GAS_PGNN, "
      "PROD_GAS_PGNI, PROD_GAS_VPART, PROD_TRIB_GTIN, PROD_TRIB_UNID, PROD_TRIB_QT) VALUES (42, 'S', "
      "'  Pão Francês Ç  ', 3, 4, ' KG ', 14.9, ' T ', 18, 'S', 'S', 'N', ' 060', '19052090 ', ' Gôndola 2', "
      "' REF-9 ', 50.25, 7.5, 'S', 'N', 'N', '01', 10.5, 1.65, '01', 10.5, 7.6, 0, 5102, ' 102', 1.5, 2.5, 3.5, "
      "4.5, ' 789', ' UN', 2.5)");
  Ean(42, " 78912345 ");  // eight digits with blanks around them: the digits alone
  Ean(42, "1234567");     // seven characters: skipped
  Ean(42, "7891-234-5");  // ten characters, eight of them digits
  Ean(42, "ABCDEFGH");    // eight characters, no digit: the empty text
  Grade(42, 1);
  FTeste.ExecutarRetaguarda("INSERT INTO TB_PRODUTO_REFERENCIA VALUES (42, ' Ref A ')");
  Produto(43);  // nothing but itself

  Rodar();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  db::Consulta p = FTeste.Pdv().Consultar("SELECT * FROM TB_PRODUTO WHERE ID_PRODUTO = 42");
  ASSERT_FALSE(p.Eof());
  EXPECT_EQ(p.Texto("ATIVO"), "S");  // PROD_ATIVO: CHAR(1), trimmed all the same
  EXPECT_EQ(p.Texto("DESCRICAO"), "Pão Francês Ç");
  EXPECT_EQ(p.Inteiro("DEPARTAMENTO"), 3);
  EXPECT_EQ(p.Inteiro("SECAO"), 4);
  EXPECT_EQ(p.Texto("UNIDADE"), "KG");
  EXPECT_DOUBLE_EQ(p.Real("VL_UNITARIO"), 14.9);
  EXPECT_EQ(p.Texto("ALIQUOTA_TIPO"), "T ");  // CHAR(2)
  EXPECT_DOUBLE_EQ(p.Real("ALIQUOTA_VALOR"), 18);
  EXPECT_EQ(p.Texto("TIPO_PRODUCAO") + p.Texto("TIPO_ARREDONDAMENTO") + p.Texto("PRODUTO_COMPOSTO"), "TTN");
  EXPECT_EQ(p.Texto("BALANCA") + p.Texto("PESADO") + p.Texto("UTILIZA_3DECIMAIS"), "SSN");
  EXPECT_EQ(p.Texto("CST"), "060");
  EXPECT_EQ(p.Texto("NCM"), "19052090");
  EXPECT_EQ(p.Texto("LOCALIZACAO"), "Gôndola 2");
  EXPECT_EQ(p.Texto("REFERENCIA"), "REF-9");
  EXPECT_DOUBLE_EQ(p.Real("QT_ESTOQUE"), 50.25);
  EXPECT_FALSE(p.Nulo("DT_ALTERACAO"));
  EXPECT_DOUBLE_EQ(p.Real("ALIQ_APROX_IMPOSTOS"), 7.5);
  EXPECT_EQ(p.Texto("DESCRICAO_DEPARTAMENTO"), "Padaria");
  EXPECT_EQ(p.Texto("DESCRICAO_SECAO"), "Pães");
  EXPECT_EQ(p.Texto("IMPRIME_COZINHA") + p.Texto("IMPRIME_COPA") + p.Texto("IMPRIME_PIZZARIA"), "SNN");
  EXPECT_EQ(p.Texto("PIS_CST") + "/" + p.Texto("COFINS_CST"), "01/01");
  EXPECT_DOUBLE_EQ(p.Real("PIS_BC"), 10.5);
  EXPECT_DOUBLE_EQ(p.Real("PIS_ALIQ"), 1.65);
  EXPECT_DOUBLE_EQ(p.Real("COFINS_BC"), 10.5);
  EXPECT_DOUBLE_EQ(p.Real("COFINS_ALIQ"), 7.6);
  EXPECT_EQ(p.Inteiro("ORIGEM"), 0);
  EXPECT_EQ(p.Inteiro("CFOP"), 5102);
  EXPECT_EQ(p.Texto("CSOSN"), " 102");  // as read
  EXPECT_DOUBLE_EQ(p.Real("GAS_PGLP") + p.Real("GAS_PGNN") + p.Real("GAS_PGNI") + p.Real("GAS_VPART"), 12.0);
  EXPECT_EQ(p.Texto("TRIB_GTIN") + "|" + p.Texto("TRIB_UNID"), " 789| UN");  // as read
  EXPECT_DOUBLE_EQ(p.Real("TRIB_QT"), 2.5);
  p.Fechar();

  std::string eans;
  db::Consulta e = FTeste.Pdv().Consultar("SELECT * FROM TB_PRODUTO_EAN WHERE ID_PRODUTO = 42 ORDER BY EAN");
  for (; !e.Eof(); e.Proximo()) {
    eans += "[" + e.Texto("EAN") + "]";
    EXPECT_EQ(e.Texto("UNIDADE"), "CX");
    EXPECT_EQ(e.Inteiro("MULTIPLICADOR"), 12);
  }
  e.Fechar();
  EXPECT_EQ(eans, "[][78912345]") << "the two codes with eight digits are one row";
  db::Consulta g = FTeste.Pdv().Consultar("SELECT * FROM TB_PRODUTO_GRADE WHERE ID_PRODUTO = 42");
  ASSERT_FALSE(g.Eof());
  EXPECT_EQ(g.Inteiro("ID_GRADE"), 1);
  EXPECT_EQ(g.Texto("COR") + "|" + g.Texto("TAMANHO"), " Azul |GG ");
  EXPECT_DOUBLE_EQ(g.Real("QT_ESTOQUE") + g.Real("QT_ENTRADAS") + g.Real("QT_SAIDAS"), 20);
  g.Fechar();
  EXPECT_EQ(Pdv("SELECT REFERENCIA FROM TB_PRODUTO_REFERENCIA WHERE ID_PRODUTO = 42"), " Ref A ");
  EXPECT_EQ(ContarPdv("TB_PRODUTO WHERE ID_PRODUTO = 43"), 1);
  EXPECT_EQ(Marcados(), "42,43");
  EXPECT_NE(FTeste.Log().find("ENVIAR     = TB_PRODUTOS: ATUALIZADOS 2 REGISTRO(S)."), std::string::npos)
      << FTeste.Log();

  // Nothing more to offer: nothing written, nothing logged. A code removed in the back office
  // stays at the point of sale.
  FTeste.LimparLog();
  FTeste.ExecutarRetaguarda("DELETE FROM TBEAN");
  Rodar();
  EXPECT_EQ(FTeste.Log(), "");
  EXPECT_EQ(ContarPdv("TB_PRODUTO_EAN"), 2);
}

TEST_F(ProdutosTest, TaxTypeAndRate) {
  struct Caso {
    int id;
    const char* tipo;
    double imposto;
    const char* aliquota_tipo;  // as the CHAR(2) column reads
    double aliquota;
  } casos[] = {
      {1, " T ", 18, "T ", 18}, {2, "S", 5, "S ", 5}, {3, "F", 18, "FF", 0}, {4, "I", 7, "II", 0},
      {5, "N ", 7, "NN", 0},    {6, "", 18, "  ", 0}, {7, "f", 18, "f ", 0},
  };
  for (const Caso& c : casos) Produto(c.id, c.tipo, c.imposto);
  Rodar();
  for (const Caso& c : casos) {
    const std::string onde = " FROM TB_PRODUTO WHERE ID_PRODUTO = " + std::to_string(c.id);
    EXPECT_EQ(Pdv("SELECT ALIQUOTA_TIPO" + onde), c.aliquota_tipo) << c.id;
    EXPECT_EQ(Pdv("SELECT ALIQUOTA_VALOR" + onde), db::ValorComoTexto(c.aliquota)) << c.id;
  }
}

TEST_F(ProdutosTest, FailureAtTheSecondGradeLeavesTheProductUnmarked) {
  // The point of sale refuses grade 2 of any product.
  FTeste.Pdv().ExecutarTexto("CREATE EXCEPTION E_TESTE 'grade recusada'");
  FTeste.Pdv().ExecutarTexto(
      "CREATE TRIGGER T_TESTE FOR TB_PRODUTO_GRADE BEFORE INSERT OR UPDATE AS "
      "BEGIN IF (NEW.ID_GRADE = 2) THEN EXCEPTION E_TESTE; END");
  Produto(41);
  Produto(42);
  Ean(42, "78900042");
  Grade(42, 1);
  Grade(42, 2);
  Produto(43);

  Rodar();

  EXPECT_EQ(Marcados(), "41");
  EXPECT_EQ(ContarPdv("TB_PRODUTO WHERE ID_PRODUTO IN (41, 42)"), 2);
  EXPECT_EQ(ContarPdv("TB_PRODUTO_EAN WHERE ID_PRODUTO = 42"), 1);
  EXPECT_EQ(ContarPdv("TB_PRODUTO_GRADE WHERE ID_PRODUTO = 42 AND ID_GRADE = 1"), 1);
  EXPECT_EQ(ContarPdv("TB_PRODUTO WHERE ID_PRODUTO = 43"), 0) << "the step ends at the failure";
  const std::string log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAPRODUTOS\": ERRO AO CADASTRAR GRADE DO PRODUTO \"42\": "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("GRADE RECUSADA"), std::string::npos) << log;
  EXPECT_EQ(log.find("TB_PRODUTOS: ATUALIZADOS"), std::string::npos) << log;

  // A failed product write carries its own prefix; the products before it stay marked.
  FTeste.LimparLog();
  FTeste.Pdv().ExecutarTexto("DROP TRIGGER T_TESTE");
  FTeste.Pdv().ExecutarTexto(
      "CREATE TRIGGER T_TESTE FOR TB_PRODUTO BEFORE INSERT OR UPDATE AS "
      "BEGIN IF (NEW.ID_PRODUTO = 43) THEN EXCEPTION E_TESTE 'produto recusado'; END");
  Rodar();
  EXPECT_EQ(Marcados(), "41,42");
  EXPECT_NE(FTeste.Log().find("ERRO \"ATUALIZARTABELAPRODUTOS\": ERRO AO CADASTRAR PRODUTO: "), std::string::npos)
      << FTeste.Log();
}

TEST_F(ProdutosTest, AnEditCommittedBetweenTheReadAndTheMarkIsCopiedAtTheNextCycle) {
  for (int id = 1; id <= 3; ++id) {
    Produto(id);
    Ean(id, "7890000" + std::to_string(id));
  }
  FTeste.ExecutarRetaguarda("UPDATE TBPRODUTO SET PROD_VLRVENDA = 10");
  // As the step writes product 1, the back office gives product 3 a new bar code and, as the step
  // writes product 2 at its old price, raises that price; each edit flags its product as not
  // synchronized, as the back office's edits do, and commits at once.
  FTeste.NaRetaguardaAoGravar(
      "TB_PRODUTO", "NEW.ID_PRODUTO = 1 AND NEW.VL_UNITARIO = 10",
      "EXECUTE BLOCK AS BEGIN DELETE FROM TBEAN WHERE EAN_IDPRODUTO = 3; INSERT INTO TBEAN VALUES (3, '78999993', "
      "'UN', 1); UPDATE TBPRODUTO SET PROD_SINCRONIZADO = 'N', PROD_VLRVENDA = 11 WHERE PROD_IDPRODUTO = 3; END");
  FTeste.NaRetaguardaAoGravar(
      "TB_PRODUTO", "NEW.ID_PRODUTO = 2 AND NEW.VL_UNITARIO = 10",
      "UPDATE TBPRODUTO SET PROD_VLRVENDA = 99, PROD_SINCRONIZADO = 'N' WHERE PROD_IDPRODUTO = 2");

  Rodar();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  EXPECT_EQ(
      OrvendoTeste::Texto(FTeste.Retaguarda(), "SELECT LIST(PROD_VLRVENDA) FROM TBPRODUTO WHERE PROD_IDPRODUTO > 1"),
      "99.00,11.00")
      << "the edits were committed during the copy";
  // Products 2 and 3 were copied as they were read, together with the bar codes they had then;
  // the marks do not cover the edits.
  EXPECT_EQ(Marcados(), "1");
  EXPECT_EQ(Pdv("SELECT LIST(VL_UNITARIO) FROM TB_PRODUTO WHERE ID_PRODUTO > 1"), "10.00,10.00");
  EXPECT_EQ(Pdv("SELECT LIST(EAN) FROM TB_PRODUTO_EAN WHERE ID_PRODUTO = 3"), "78900003");

  Rodar();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  EXPECT_EQ(Marcados(), "1,2,3");
  EXPECT_EQ(Pdv("SELECT VL_UNITARIO FROM TB_PRODUTO WHERE ID_PRODUTO = 2"), "99");
  EXPECT_EQ(Pdv("SELECT VL_UNITARIO FROM TB_PRODUTO WHERE ID_PRODUTO = 3"), "11");
  EXPECT_EQ(Pdv("SELECT LIST(EAN) FROM TB_PRODUTO_EAN WHERE ID_PRODUTO = 3 AND EAN = '78999993'"), "78999993");
}

TEST_F(ProdutosTest, ARefusedValueIsReportedWithTheRecordItBelongsTo) {
  Produto(41);
  Produto(42);
  Ean(42, "78900042");
  Ean(42, "7891234567890123456789012");  // 25 digits; the point of sale holds 20
  Produto(43);

  Rodar();

  const std::string log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAPRODUTOS\": ERRO AO CADASTRAR CÓDIGO BARRA: PRODUTO 42, CÓDIGO "
                     "\"7891234567890123456789012\": "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("STRING RIGHT TRUNCATION"), std::string::npos) << log;
  EXPECT_EQ(Marcados(), "41") << "the step still stops there";
  EXPECT_EQ(ContarPdv("TB_PRODUTO WHERE ID_PRODUTO = 43"), 0);
}

TEST_F(ProdutosTest, AMarkThatFailsIsTriedOnceAndEndsTheStep) {
  // Each attempt to mark product 2 that will wait on the row (its transaction waits on locks;
  // a group's attempt that gives way at once does not count) counts itself before it waits.
  FTeste.ExecutarRetaguarda("CREATE SEQUENCE TENTATIVAS");
  FTeste.Retaguarda().ExecutarTexto(
      "CREATE TRIGGER T_TENTATIVAS FOR TBPRODUTO BEFORE UPDATE AS DECLARE N BIGINT; BEGIN "
      "IF (NEW.PROD_IDPRODUTO = 2 AND NEW.PROD_SINCRONIZADO = 'S' AND "
      "RDB$GET_CONTEXT('SYSTEM', 'LOCK_TIMEOUT') <> '0') THEN N = GEN_ID(TENTATIVAS, 1); END");
  for (int id = 1; id <= 3; ++id) Produto(id);
  auto p = FTeste.BancoRetaguarda().Parametros();
  p.limites.bloqueio = 2;
  db::Conexao orvendo(p);
  orvendo.Abrir();
  {
    // Product 2's row is held by a transaction of the back office's own.
    db::Transacao trava(FTeste.Retaguarda());
    FTeste.ExecutarRetaguarda("UPDATE TBPRODUTO SET PROD_ESTOQUE = 1 WHERE PROD_IDPRODUTO = 2");
    AtualizarTabelaProdutos(FTeste.Pdv(), orvendo);
    EXPECT_EQ(OrvendoTeste::Texto(FTeste.Retaguarda(), "SELECT GEN_ID(TENTATIVAS, 0) FROM RDB$DATABASE"), "1");
  }
  const std::string log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAPRODUTOS\": ERRO AO MARCAR COMO SINCRONIZADO: PRODUTO 2: "),
            std::string::npos)
      << log;
  EXPECT_EQ(Marcados(), "1") << "no mark after the failed one";
}

TEST_F(ProdutosTest, ViewMissingAColumn) {
  Produto(1);
  FTeste.ExecutarRetaguarda(
      "RECREATE VIEW VW_PRODUTO_CARGA AS SELECT PROD_IDPRODUTO AS PROD_CODPRODUTO, "
      "PROD_DESCRICAO, PROD_TPTRIBUTACAO FROM TBPRODUTO");
  Rodar();
  EXPECT_EQ(ContarPdv("TB_PRODUTO"), 0);
  EXPECT_EQ(Marcados(), "");
  // Reported with the prefix of the write the column was read for, naming the product.
  EXPECT_NE(FTeste.Log().find("ERRO \"ATUALIZARTABELAPRODUTOS\": ERRO AO CADASTRAR PRODUTO: PRODUTO 1: CAMPO NÃO "
                              "ENCONTRADO: PROD_"),
            std::string::npos)
      << FTeste.Log();
}

TEST_F(ProdutosTest, APointOfSaleWithoutGradeAndReferenceTablesTakesProductsWithoutThem) {
  FTeste.Pdv().ExecutarTexto("DROP TABLE TB_PRODUTO_GRADE");
  FTeste.Pdv().ExecutarTexto("DROP TABLE TB_PRODUTO_REFERENCIA");
  Produto(1);
  Produto(2);
  Ean(2, "78900002");

  Rodar();

  EXPECT_EQ(FTeste.LinhasErro(), 0) << FTeste.Log();
  EXPECT_EQ(ContarPdv("TB_PRODUTO WHERE ID_PRODUTO IN (1, 2)"), 2);
  EXPECT_EQ(ContarPdv("TB_PRODUTO_EAN WHERE ID_PRODUTO = 2"), 1);
  EXPECT_EQ(Marcados(), "1,2");

  // A product with a grade fails alone, with the grade's prefix; those before it are marked.
  FTeste.LimparLog();
  Produto(3);
  Grade(3, 1);
  Produto(4);
  Rodar();
  const std::string log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAPRODUTOS\": ERRO AO CADASTRAR GRADE DO PRODUTO \"3\": "), std::string::npos)
      << log;
  EXPECT_EQ(Marcados(), "1,2");
}

// A write refused in the queue and a later failure of the same copy (here the binding of a later
// product, whose bar code lacks a column): the refused write, met first, is the one reported.
TEST_F(ProdutosTest, TheFirstRefusedWriteIsReportedBeforeALaterFailure) {
  FTeste.Pdv().ExecutarTexto("CREATE EXCEPTION E_TESTE 'produto recusado'");
  FTeste.Pdv().ExecutarTexto(
      "CREATE TRIGGER T_TESTE FOR TB_PRODUTO BEFORE INSERT OR UPDATE AS "
      "BEGIN IF (NEW.ID_PRODUTO = 1) THEN EXCEPTION E_TESTE; END");
  Produto(1);
  Produto(2);
  Ean(2, "78900002");
  FTeste.MudarRetaguarda("ALTER TABLE TBEAN DROP EAN_IDUNIDADE");

  Rodar();

  const std::string log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAPRODUTOS\": ERRO AO CADASTRAR PRODUTO: PRODUTO 1: "), std::string::npos)
      << log;
  EXPECT_NE(log.find("PRODUTO RECUSADO"), std::string::npos) << log;
  EXPECT_EQ(Marcados(), "");
}

TEST_F(ProdutosTest, ConnectionLostAmidTheProducts) {
  // The mark of product 3 waits on a row the test holds; meanwhile the back-office server drops
  // the step's connection (as an administrator deleting the attachment would).
  FTeste.ExecutarRetaguarda("CREATE TABLE TRAVA_TESTE (N INTEGER)");
  FTeste.ExecutarRetaguarda("INSERT INTO TRAVA_TESTE VALUES (0)");
  FTeste.Retaguarda().ExecutarTexto(
      "CREATE TRIGGER T_TRAVA FOR TBPRODUTO AFTER UPDATE AS BEGIN "
      "IF (NEW.PROD_IDPRODUTO = 3) THEN UPDATE TRAVA_TESTE SET N = N + 1; END");
  for (int id = 1; id <= 5; ++id) {
    Produto(id);
    Ean(id, "7890000" + std::to_string(id));
  }
  db::Conexao orvendo(FTeste.BancoRetaguarda().Parametros());
  orvendo.Abrir();
  const std::string anexo = OrvendoTeste::Texto(orvendo, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");

  db::Conexao monitor(FTeste.BancoRetaguarda().Parametros());
  monitor.Abrir();
  {
    db::Transacao trava(FTeste.Retaguarda());
    FTeste.ExecutarRetaguarda("UPDATE TRAVA_TESTE SET N = N + 1");
    std::thread passo([&] { AtualizarTabelaProdutos(FTeste.Pdv(), orvendo); });
    // Waits (30 s at most) until the mark of product 3 waits on the row.
    EXPECT_TRUE(OrvendoTeste::EsperarComandoParado(monitor, "UPDATE TBPRODUTO"));
    monitor.Executar("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + anexo);
    trava.Desfazer();
    passo.join();
  }
  // The lost connection closes without waiting on the server, as the phase closes it.
  const auto inicio = std::chrono::steady_clock::now();
  orvendo.Fechar();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));

  if (teste::EmGrupo()) {
    // The marks that became due together went in one back-office transaction, lost with the
    // connection when it held product 3's: products 1 and 2 are marked only when an earlier group
    // committed them, and the products after 3 may be written unmarked (the next cycle copies
    // them again). Never a mark without its product.
    const std::string m = Marcados();
    EXPECT_TRUE(m == "" || m == "1" || m == "1,2") << m;
    EXPECT_GE(ContarPdv("TB_PRODUTO"), 3);
    EXPECT_EQ(ContarPdv("TB_PRODUTO_EAN"), ContarPdv("TB_PRODUTO"));
  } else {
    EXPECT_EQ(Marcados(), "1,2");
    EXPECT_EQ(ContarPdv("TB_PRODUTO"), 3) << "product 3 was written before its mark failed";
    EXPECT_EQ(ContarPdv("TB_PRODUTO_EAN"), 3);
  }
  const std::string log = FTeste.Log();
  EXPECT_EQ(FTeste.LinhasErro(), 1) << log;
  EXPECT_NE(log.find("ERRO \"ATUALIZARTABELAPRODUTOS\": "), std::string::npos) << log;
  EXPECT_EQ(log.find("TB_PRODUTOS: ATUALIZADOS"), std::string::npos) << log;
}

}  // namespace
