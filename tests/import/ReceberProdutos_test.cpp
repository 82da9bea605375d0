/*
 * Checks the product catalogue import, which reads a single tb_produtos.xml and writes TB_PRODUTO
 * and TB_PRODUTO_EAN. Tests build the document from product and bar-code fragments, run
 * AtualizarTabelaProdutos and compare the rows, the log and whether the file is still there.
 * Unlike a file applied as one unit, this import keeps what it wrote before a failure, so the
 * expected counts depend on where in the document the failure occurs. Cases that share a database
 * must therefore empty the tables or count cumulatively.
 */
#include "import/ReceberProdutos.h"

#include <gtest/gtest.h>

#include <string>

#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "base/uTexto.h"
#include "support/ImportacaoTeste.h"

namespace {

using ReceberProdutos::AtualizarTabelaProdutos;

// An empty argument leaves just the root element, which is the valid document with no products.
std::string Documento(const std::string& produtos) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><produtos>" + produtos + "</produtos>";
}
// A product with its code and department, and any further elements.
std::string Produto(const std::string& codigo, const std::string& resto = "") {
  // An empty codigo still produces the element, only without text. A case that needs the
  // department missing has to write its product by hand.
  return "<produto><codigo>" + codigo + "</codigo><departamento>1</departamento>" + resto + "</produto>";
}
// The default unit is empty on purpose: the import stores it as UN.
std::string Ean(const std::string& codigo, const std::string& unidade = "", const std::string& mult = "1") {
  return "<EAN><codigo>" + codigo + "</codigo><unidade>" + unidade + "</unidade><multiplicador>" + mult +
         "</multiplicador></EAN>";
}

size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  // Restarts one character after each hit, so overlapping matches are counted too.
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

class ReceberProdutosTest : public ::testing::Test {
 protected:
  db::Valor Campo(int id, const std::string& coluna) {
    return FTeste.Valor("SELECT " + coluna + " FROM TB_PRODUTO WHERE ID_PRODUTO = " + std::to_string(id));
  }
  std::string Texto(int id, const std::string& coluna) { return db::ValorComoTexto(Campo(id, coluna)); }
  // Reads the column as a number under the alias V, so comparisons do not depend on how a decimal
  // is turned into text.
  double Real(int id, const std::string& coluna) {
    db::Consulta c = FTeste.Conexao().Consultar("SELECT " + coluna +
                                                " AS V FROM TB_PRODUTO WHERE ID_PRODUTO = " + std::to_string(id));
    return c.Real("V");
  }
  teste::ImportacaoTeste FTeste;
};

// A missing file is an ordinary cycle, not an error, so not even a log line is expected.
TEST_F(ReceberProdutosTest, WithoutAFileNothingHappens) {
  AtualizarTabelaProdutos(FTeste.Conexao());
  EXPECT_EQ(FTeste.Log(), "");
  EXPECT_EQ(FTeste.Contar("TB_PRODUTO"), 0);
}

TEST_F(ReceberProdutosTest, StoresEachProductByTheCatalogRulesAndDeletesTheFile) {
  // Products 2 and 3 exist beforehand with a stock of 40, so the run covers updates as well as
  // inserts, and a stock left alone can be told from one overwritten with 0.
  FTeste.Conexao().Executar("INSERT INTO TB_PRODUTO (ID_PRODUTO, DESCRICAO, QT_ESTOQUE) VALUES (2, 'ANTIGO', 40)");
  FTeste.Conexao().Executar("INSERT INTO TB_PRODUTO (ID_PRODUTO, DESCRICAO, QT_ESTOQUE) VALUES (3, 'ANTIGO', 40)");
  // The padded values show where spaces are removed and where they are not: description, unit, cst
  // and ncm are trimmed, while pis_cst " 01" and the second bar code keep their leading space. The
  // price uses a decimal comma and the rate a decimal point; both must be read.
  const std::string completo = Produto(
      "1",
      "<ativo>N</ativo><descricao>  Arroz D'Ouro 5kg  </descricao><unidade> KG </unidade><vl_unitario>12,90"
      "</vl_unitario><aliquota_tipo>T</aliquota_tipo><aliquota_valor>18.00</aliquota_valor><pesado>S</pesado>"
      "<fracionado>N</fracionado><cst> 000 </cst><ncm> 10063021 </ncm><localizacao> A1 </localizacao>"
      "<referencia> R-9 </referencia><estoque>0.5</estoque><pis_cst> 01</pis_cst><pis_bc>10.5</pis_bc>"
      "<pis_aliq>1.65</pis_aliq><cofins_cst>01</cofins_cst><cofins_bc>10.5</cofins_bc><cofins_aliq>7.6</cofins_aliq>"
      "<EANs>" +
          Ean("7891234567895") + Ean(" 17891234567892", " CX ", "12") + "</EANs>");
  // Empty elements take their defaults; a stock of 0 or less leaves the stored stock alone.
  const std::string padroes =
      Produto("2",
              "<ativo> </ativo><unidade></unidade><ncm/><pis_cst>  </pis_cst><estoque>0</estoque><EANs/>"
              "<aliquota_tipo>FF</aliquota_tipo><aliquota_valor>18</aliquota_valor>");
  const std::string negativo = Produto("3",
                                       "<estoque>-4</estoque><aliquota_tipo>t</aliquota_tipo>"
                                       "<aliquota_valor>18</aliquota_valor>");
  const std::string longo = Produto("4", "<aliquota_tipo>TAX</aliquota_tipo><aliquota_valor>18</aliquota_valor>");
  const std::string servico = Produto("5", "<aliquota_tipo> S</aliquota_tipo><aliquota_valor>5</aliquota_valor>");
  FTeste.Enviar("TB_PRODUTOS.XML", Documento(completo + padroes + negativo + longo + servico));

  AtualizarTabelaProdutos(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("TB_PRODUTOS.XML"));
  // Five rows are the two that were already there, updated, and three inserted.
  EXPECT_EQ(FTeste.Contar("TB_PRODUTO"), 5);
  // BALANCA holds the S that was sent in pesado, while the PESADO column holds N. The one-letter
  // tax type is padded to two characters. DT_ALTERACAO is not in the document, so comparing it
  // with a constant works only while the test clock stands at that moment.
  const std::pair<const char*, std::string> esperado[] = {{"ATIVO", "N"},
                                                          {"DESCRICAO", "Arroz D'Ouro 5kg"},
                                                          {"UNIDADE", "KG"},
                                                          {"ALIQUOTA_TIPO", "T "},
                                                          {"TIPO_PRODUCAO", "T"},
                                                          {"TIPO_ARREDONDAMENTO", "T"},
                                                          {"BALANCA", "S"},
                                                          {"PESADO", "N"},
                                                          {"UTILIZA_3DECIMAIS", "N"},
                                                          {"PRODUTO_COMPOSTO", "N"},
                                                          {"CST", "000"},
                                                          {"NCM", "10063021"},
                                                          {"LOCALIZACAO", "A1"},
                                                          {"REFERENCIA", "R-9"},
                                                          {"PIS_CST", " 01"},
                                                          {"COFINS_CST", "01"},
                                                          {"DT_ALTERACAO", "31/05/2026 10:00:00"}};
  for (const auto& [coluna, valor] : esperado) EXPECT_EQ(Texto(1, coluna), valor) << coluna;
  EXPECT_DOUBLE_EQ(Real(1, "VL_UNITARIO"), 12.9);
  EXPECT_DOUBLE_EQ(Real(1, "ALIQUOTA_VALOR"), 18);
  EXPECT_DOUBLE_EQ(Real(1, "QT_ESTOQUE"), 0.5);
  EXPECT_DOUBLE_EQ(Real(1, "PIS_ALIQ"), 1.65);
  EXPECT_DOUBLE_EQ(Real(1, "COFINS_ALIQ"), 7.6);
  EXPECT_EQ(Texto(1, "DEPARTAMENTO"), "1");

  // Text made only of spaces counts as empty, so ativo " " becomes S and pis_cst becomes 07. An
  // absent element gets its default as well: product 2 sends no cofins_cst and still stores 07.
  EXPECT_EQ(Texto(2, "ATIVO"), "S");
  EXPECT_EQ(Texto(2, "UNIDADE"), "UN");
  EXPECT_EQ(Texto(2, "NCM"), "99");
  EXPECT_EQ(Texto(2, "PIS_CST"), "07");
  EXPECT_EQ(Texto(2, "COFINS_CST"), "07");
  EXPECT_EQ(Texto(2, "DESCRICAO"), "");
  // Product 2 sent a stock of 0 and product 3 sent -4; both keep the earlier 40.
  EXPECT_DOUBLE_EQ(Real(2, "QT_ESTOQUE"), 40);
  EXPECT_DOUBLE_EQ(Real(3, "QT_ESTOQUE"), 40);

  // The rate only for the tax types "T" and "S"; the type cut or padded to two characters.
  const struct {
    int id;
    const char* tipo;
    double taxa;
  } taxas[] = {{2, "FF", 0}, {3, "t ", 0}, {4, "TA", 0}, {5, " S", 5}};
  // Four types, all but the last sent with a rate of 18: "FF" matches neither T nor S, "t" fails
  // because case matters, and "TAX" is cut to "TA", so all three store 0. " S" keeps its leading
  // space in the column yet still counts as S, so its rate of 5 is stored.
  for (const auto& c : taxas) {
    EXPECT_EQ(Texto(c.id, "ALIQUOTA_TIPO"), c.tipo) << c.id;
    EXPECT_DOUBLE_EQ(Real(c.id, "ALIQUOTA_VALOR"), c.taxa) << c.id;
  }

  // A space sorts before the digits, so the bar code with the leading space comes first although
  // it was sent second.
  db::Consulta e = FTeste.Conexao().Consultar("SELECT * FROM TB_PRODUTO_EAN ORDER BY EAN");
  ASSERT_FALSE(e.Eof());
  EXPECT_EQ(e.Texto("EAN"), " 17891234567892");  // as written
  EXPECT_EQ(e.Texto("UNIDADE"), "CX");
  EXPECT_EQ(e.Inteiro("MULTIPLICADOR"), 12);
  EXPECT_EQ(e.Inteiro("ID_PRODUTO"), 1);
  e.Proximo();
  ASSERT_FALSE(e.Eof());
  EXPECT_EQ(e.Texto("EAN"), "7891234567895");
  EXPECT_EQ(e.Texto("UNIDADE"), "UN");
  e.Proximo();
  EXPECT_TRUE(e.Eof());
  e.Fechar();

  const std::string log = FTeste.Log();
  EXPECT_NE(log.find("ENVIAR     = TB_PRODUTOS: ATUALIZADOS 5 REGISTRO(S)."), std::string::npos) << log;
  EXPECT_EQ(log.find("ERRO"), std::string::npos) << log;
}

TEST_F(ReceberProdutosTest, EmptyDocumentIsDeletedWithoutALine) {
  // The name is in lower case here and in upper case in the test above; the import must find both.
  FTeste.Enviar("tb_produtos.xml", Documento(""));
  AtualizarTabelaProdutos(FTeste.Conexao());
  EXPECT_FALSE(FTeste.ExisteEmEnviar("tb_produtos.xml"));
  EXPECT_EQ(FTeste.Contar("TB_PRODUTO"), 0);
  EXPECT_EQ(FTeste.Log(), "");
}

// Each failure ends the run with one ERRO line: what came before it stays written, the rest is
// not, and the file stays.
TEST_F(ReceberProdutosTest, EachFailureEndsTheRunAndLeavesTheFile) {
  const std::string prefixo = "ERRO       = ERRO \"ATUALIZARTABELAPRODUTOS\": ";
  // This valid product with one bar code opens four of the cases, so its rows show that work done
  // before the failure stays written.
  const std::string um = Produto("1", "<EANs>" + Ean("111") + "</EANs>");
  const struct {
    const char* caso;
    std::string bytes;
    std::string inicio;
    // The counts follow from the point of failure. In the bar-code case product 2 and its code 222
    // are already written when the 21-digit code is refused, and 333 and product 3 are not
    // reached: 2 products and 2 codes. An invalid document is refused before any write, hence 0
    // and 0.
    int produtos, eans;
  } casos[] = {
      {"codigo vazio no segundo", Documento(um + Produto("") + Produto("3")), "ELEMENTO \"CODIGO\"", 1, 1},
      {"departamento ausente", Documento(um + "<produto><codigo>2</codigo></produto>"), "ELEMENTO \"DEPARTAMENTO\"", 1,
       1},
      {"descricao maior que a coluna",
       Documento(um + Produto("2", "<descricao>" + std::string(121, 'D') + "</descricao>")),
       "ERRO AO CADASTRAR PRODUTO VIA XML: ", 1, 1},
      {"EAN maior que a coluna",
       Documento(um + Produto("2", "<EANs>" + Ean("222") + Ean(std::string(21, '9')) + Ean("333") + "</EANs>") +
                 Produto("3")),
       "ERRO AO CADASTRAR CÓDIGO BARRA: ", 2, 2},
      {"elemento fora do schema", Documento(Produto("1", "<cor>azul</cor>")), "ARQUIVO XML INVÁLIDO (", 0, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    // Earlier cases keep the rows they wrote, so both tables are emptied to let each case count
    // from zero. Bar-code rows carry a product's ID_PRODUTO and are deleted before the products.
    FTeste.Conexao().Executar("DELETE FROM TB_PRODUTO_EAN");
    FTeste.Conexao().Executar("DELETE FROM TB_PRODUTO");
    FTeste.LimparLog();
    FTeste.Enviar("tb_produtos.xml", c.bytes);

    AtualizarTabelaProdutos(FTeste.Conexao());

    EXPECT_TRUE(FTeste.ExisteEmEnviar("tb_produtos.xml"));
    EXPECT_EQ(FTeste.Contar("TB_PRODUTO"), c.produtos);
    EXPECT_EQ(FTeste.Contar("TB_PRODUTO_EAN"), c.eans);
    const std::string log = FTeste.Log();
    // Exactly one line also rules out a success line for the products that were stored before the
    // failure.
    EXPECT_EQ(Ocorrencias(log, "\r\n"), 1u) << log;
    EXPECT_NE(log.find(prefixo + c.inicio), std::string::npos) << log;
  }
}

// Each statement counts at the first record that needs it, and its failure carries the prefix of
// that statement: with the bar-code table missing, an empty document and products without bar
// codes are imported as usual; an invalid file is still reported as such.
TEST_F(ReceberProdutosTest, AStatementOnlyCountsWhenARecordNeedsIt) {
  FTeste.Conexao().Executar("DROP TABLE TB_PRODUTO_EAN");
  const std::string prefixo = "ERRO       = ERRO \"ATUALIZARTABELAPRODUTOS\": ";
  const struct {
    const char* caso;
    std::string bytes;
    bool fica;
    // Counts add up over the cases, since this loop does not empty TB_PRODUTO: 0, 0, then 2, and
    // finally 3 because product 3 is written before its bar code fails.
    int produtos;
    std::string erro;  // "" for no ERRO line
  } casos[] = {
      {"arquivo invalido", Documento(Produto("1", "<cor>azul</cor>")), true, 0, "ARQUIVO XML INVÁLIDO ("},
      {"documento vazio", Documento(""), false, 0, ""},
      {"sem codigo de barras", Documento(Produto("1") + Produto("2", "<EANs/>")), false, 2, ""},
      {"com codigo de barras", Documento(Produto("3", "<EANs>" + Ean("789") + "</EANs>")), true, 3,
       "ERRO AO CADASTRAR CÓDIGO BARRA: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    FTeste.LimparLog();
    FTeste.Enviar("tb_produtos.xml", c.bytes);

    AtualizarTabelaProdutos(FTeste.Conexao());

    EXPECT_EQ(FTeste.ExisteEmEnviar("tb_produtos.xml"), c.fica);
    EXPECT_EQ(FTeste.Contar("TB_PRODUTO"), c.produtos);
    const std::string log = FTeste.Log();
    // Successful cases may still log how many records were updated, so only the absence of ERRO is
    // checked.
    if (c.erro.empty()) {
      EXPECT_EQ(log.find("ERRO"), std::string::npos) << log;
    } else {
      EXPECT_EQ(Ocorrencias(log, "ERRO       ="), 1u) << log;
      EXPECT_NE(log.find(prefixo + c.erro), std::string::npos) << log;
    }
  }
  // The log is cleared at the start of each pass, so it still holds the bar-code case here,
  // including the database's own message in upper case.
  EXPECT_NE(FTeste.Log().find("TABLE UNKNOWN"), std::string::npos) << FTeste.Log();

  // The product statement carries its own prefix.
  FTeste.Conexao().Executar("ALTER TABLE TB_PRODUTO DROP COFINS_ALIQ");
  FTeste.LimparLog();
  // Product 4 has no bar code, so the missing bar-code table cannot be the cause. It does not send
  // cofins_aliq either, but the product statement names that column and fails without it.
  FTeste.Enviar("tb_produtos.xml", Documento(Produto("4")));
  AtualizarTabelaProdutos(FTeste.Conexao());
  EXPECT_TRUE(FTeste.ExisteEmEnviar("tb_produtos.xml"));
  EXPECT_NE(FTeste.Log().find(prefixo + "ERRO AO CADASTRAR PRODUTO VIA XML: "), std::string::npos) << FTeste.Log();
}

TEST_F(ReceberProdutosTest, MissingSchemaNeitherReadsNorDeletesTheFile) {
  // Without its schema the document cannot be validated, so even a correct product must not be
  // stored and the file has to wait in the folder.
  FTeste.RemoverSchema("tb_produtos.xsd");
  FTeste.Enviar("tb_produtos.xml", Documento(Produto("1")));
  AtualizarTabelaProdutos(FTeste.Conexao());
  EXPECT_TRUE(FTeste.ExisteEmEnviar("tb_produtos.xml"));
  EXPECT_EQ(FTeste.Contar("TB_PRODUTO"), 0);
  // The expected text is put in upper case as a whole, folder path included, because that is how
  // the log writes it.
  const std::string esperado = uTexto::Maiusculas("ERRO \"AtualizarTabelaProdutos\": Arquivo de schema \"" +
                                                  uDiretorios::DiretorioSchemas() + "tb_produtos.xsd\" não encontrado");
  EXPECT_NE(FTeste.Log().find(esperado), std::string::npos) << FTeste.Log();
}

}  // namespace
