/*
 * Checks the pre-sale import, which turns PV files in the send folder into a header row in
 * TB_PREVENDA and item rows in TB_PREVENDA_ITEM. Each test writes its documents through
 * ImportacaoTeste, runs AtualizarTabelaPreVenda once, then compares stored rows, remaining files
 * and log lines. Header and items of a file are kept or rolled back together, and the kind of
 * failure decides whether the file stays.
 */
#include "import/ReceberPreVenda.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ImportacaoTeste.h"

namespace {

using ReceberPreVenda::AtualizarTabelaPreVenda;

// A pre-sale document; `cabecalho` replaces the five leaf elements when given.
std::string PreVenda(const std::string& id, const std::string& cancelado, const std::string& cliente,
                     const std::string& itens = "") {
  // The itens element is left out altogether when there are no items, so header-only documents are
  // covered too. Seller, date and the ecf block are fixed.
  return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><pre_venda><id>" + id + "</id><cancelado>" + cancelado +
         "</cancelado><dt_cadastro>05/03/2024</dt_cadastro><id_cliente>" + cliente +
         "</id_cliente><id_vendedor>4</id_vendedor><ecf><sequencial>1</sequencial><numero_serie>X</numero_serie>"
         "<coo_cupom>0</coo_cupom><ccf_cupom>0</ccf_cupom><cro>0</cro></ecf>" +
         (itens.empty() ? "" : "<itens>" + itens + "</itens>") + "</pre_venda>";
}
// Only the fields that the cases vary are parameters. An empty desconto is stored as 0, and a
// cancelado longer than its column makes the database refuse the item.
std::string Item(const std::string& id, const std::string& produto, const std::string& desconto,
                 const std::string& cancelado) {
  return "<item><id>" + id + "</id><id_produto>" + produto +
         "</id_produto><quantidade>2.500</quantidade>"
         "<unidade>KG</unidade><vl_unitario>9.99</vl_unitario><vl_desconto>" +
         desconto + "</vl_desconto><sit_tributaria>T</sit_tributaria><aliquota>18.00</aliquota><cancelado>" +
         cancelado + "</cancelado></item>";
}

size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  // Moves on by one character after each hit, so overlapping matches are counted.
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

class ReceberPreVendaTest : public ::testing::Test {
 protected:
  // NULL comes back as an empty string here, so a test that must tell NULL from empty text asks
  // db::EhNulo on the value itself.
  std::string Campo(int id, const std::string& coluna) {
    return db::ValorComoTexto(
        FTeste.Valor("SELECT " + coluna + " FROM TB_PREVENDA WHERE ID_PREVENDA = " + std::to_string(id)));
  }
  teste::ImportacaoTeste FTeste;
};

TEST_F(ReceberPreVendaTest, StoresHeaderAndItemsOfEachFileAndDeletesIt) {
  FTeste.Enviar("PV_1.XML", PreVenda("1", "S", "0", Item("1", "10", "0.50", "N") + Item("2", "11", "", "S")));
  // In these cases "N", an empty flag and a lower-case "s" all give situation A; PV_1 with an
  // upper-case "S" gives C. Client -1 is stored as NULL, like the 0 of PV_1, while 7 and 1 are
  // kept.
  const struct {
    const char* arquivo;
    int id;
    const char* cancelado;
    const char* cliente;
    const char* situacao;
    const char* id_cliente;  // as stored, "" for NULL
  } casos[] = {
      {"PV_2.XML", 2, "N", "7", "A", "7"}, {"PV_3.XML", 3, "", "-1", "A", ""}, {"pv_4.xml", 4, "s", "1", "A", "1"}};
  for (const auto& c : casos) FTeste.Enviar(c.arquivo, PreVenda(std::to_string(c.id), c.cancelado, c.cliente));

  AtualizarTabelaPreVenda(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("PV_1.XML"));
  EXPECT_EQ(Campo(1, "SITUACAO"), "C");
  EXPECT_EQ(Campo(1, "ID_CLIENTE"), "");
  EXPECT_TRUE(db::EhNulo(FTeste.Valor("SELECT ID_CLIENTE FROM TB_PREVENDA WHERE ID_PREVENDA = 1")));
  EXPECT_EQ(Campo(1, "ID_VENDEDOR"), "4");
  // The document gives a date without a time, which is stored as midnight.
  EXPECT_EQ(Campo(1, "DT_CADASTRO"), "05/03/2024 00:00:00");
  // The header has no discount or surcharge element, so both columns must hold 0 rather than NULL,
  // which would read as "".
  EXPECT_EQ(Campo(1, "VL_DESCONTO"), "0");
  EXPECT_EQ(Campo(1, "VL_ACRESCIMO"), "0");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.arquivo);
    EXPECT_FALSE(FTeste.ExisteEmEnviar(c.arquivo));
    EXPECT_EQ(Campo(c.id, "SITUACAO"), c.situacao);
    EXPECT_EQ(Campo(c.id, "ID_CLIENTE"), c.id_cliente);
  }

  EXPECT_EQ(FTeste.Contar("TB_PREVENDA_ITEM"), 2);
  // The order puts item 1, with its 0.50 discount, before item 2, whose discount was sent empty.
  db::Consulta i = FTeste.Conexao().Consultar("SELECT * FROM TB_PREVENDA_ITEM ORDER BY ID_ITEM");
  EXPECT_EQ(i.Inteiro("ID_PREVENDA"), 1);
  EXPECT_EQ(i.Inteiro("ID_PRODUTO"), 10);
  EXPECT_DOUBLE_EQ(i.Real("QUANTIDADE"), 2.5);
  EXPECT_DOUBLE_EQ(i.Real("VL_DESCONTO"), 0.5);
  EXPECT_DOUBLE_EQ(i.Real("VL_ACRESCIMO"), 0);
  EXPECT_EQ(i.Texto("CANCELADO"), "N");
  i.Proximo();
  EXPECT_DOUBLE_EQ(i.Real("VL_DESCONTO"), 0);
  EXPECT_EQ(i.Texto("CANCELADO"), "S");
  i.Fechar();

  const std::string log = FTeste.Log();
  // The number is padded with zeros to ten digits, so id 1 is logged as 0000000001.
  EXPECT_NE(log.find("ENVIAR     = \"PV_1.XML\", CADASTRADA PRÉ-VENDA N. 0000000001\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\"PV_4.XML\", CADASTRADA PRÉ-VENDA N. 0000000004"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERRO"), std::string::npos) << log;
}

TEST_F(ReceberPreVendaTest, ResendRewritesTheHeaderAndKeepsOldItems) {
  // The stored row differs from the document in each rewritten column that is checked: F turns
  // into A, discount 3 into 0 and client 9 into NULL.
  FTeste.Conexao().Executar(
      "INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, VL_DESCONTO, ID_CLIENTE, ENVIADO) VALUES (5, 'F', 3, 9, 'S')");
  // The stored item is number 8 and the file brings number 1, so two rows at the end mean that the
  // old one was not removed.
  FTeste.Conexao().Executar("INSERT INTO TB_PREVENDA_ITEM (ID_PREVENDA, ID_ITEM, ID_PRODUTO) VALUES (5, 8, 80)");
  FTeste.Enviar("PV_5.XML", PreVenda("5", "N", "0", Item("1", "10", "0", "N")));
  AtualizarTabelaPreVenda(FTeste.Conexao());
  EXPECT_EQ(Campo(5, "SITUACAO"), "A");
  EXPECT_EQ(Campo(5, "VL_DESCONTO"), "0");
  EXPECT_EQ(Campo(5, "ID_CLIENTE"), "");
  EXPECT_EQ(Campo(5, "ENVIADO"), "S");  // not a column of the statement
  EXPECT_EQ(FTeste.Contar("TB_PREVENDA_ITEM"), 2);
}

// Content that cannot be read: the file is deleted, since no retry can help it. A statement the
// database refuses: the file stays for the next cycle. Invalid: it stays and the others go on.
TEST_F(ReceberPreVendaTest, WhereTheFileGoesDependsOnTheFailure) {
  // These two documents are written out by hand because PreVenda fills in the seller and the date
  // in each document it builds.
  const std::string sem_vendedor =
      "<pre_venda><id>6</id><cancelado>N</cancelado><dt_cadastro>05/03/2024</dt_cadastro>"
      "<id_cliente>1</id_cliente><id_vendedor></id_vendedor></pre_venda>";
  const std::string sem_data =
      "<pre_venda><id>7</id><cancelado>N</cancelado><id_cliente>1</id_cliente><id_vendedor>1</id_vendedor></pre_venda>";
  FTeste.Enviar("PV_6.XML", sem_vendedor);
  FTeste.Enviar("PV_7.XML", sem_data);
  FTeste.Enviar("PV_8.XML", PreVenda("8", "N", "1", Item("1", "10", "0", "N") + Item("2", "10", "0", "NAO")));
  // This document fails validation before any field is read, which makes it the one file expected
  // to stay.
  FTeste.Enviar("PV_9.XML", "<pre_venda><numero>9</numero></pre_venda>");
  // A valid file in the same cycle shows that the four failures do not stop it from being stored.
  FTeste.Enviar("PV_10.XML", PreVenda("10", "N", "1"));

  AtualizarTabelaPreVenda(FTeste.Conexao());

  EXPECT_FALSE(FTeste.ExisteEmEnviar("PV_6.XML"));
  EXPECT_FALSE(FTeste.ExisteEmEnviar("PV_7.XML"));
  // PV_8's second item is refused by the database (a flag too long for its column): no retry can
  // help, so the file goes, and its header and first item are rolled back with it.
  EXPECT_FALSE(FTeste.ExisteEmEnviar("PV_8.XML"));
  EXPECT_TRUE(FTeste.ExisteEmEnviar("PV_9.XML"));
  EXPECT_FALSE(FTeste.ExisteEmEnviar("PV_10.XML"));
  EXPECT_EQ(FTeste.Contar("TB_PREVENDA"), 1);  // 10 only
  EXPECT_EQ(FTeste.Contar("TB_PREVENDA_ITEM"), 0);

  const std::string log = FTeste.Log();
  // Unlike the stock import, the error line names the file, so each failure can be matched to its
  // document.
  const std::string prefixo = "ERRO       = ERRO \"ATUALIZARTABELAPREVENDA\": ARQUIVO: ";
  EXPECT_NE(log.find(prefixo + "PV_6.XML - \"LANCARPREVENDA\": ELEMENTO \"ID_VENDEDOR\""), std::string::npos) << log;
  EXPECT_NE(log.find(prefixo + "PV_7.XML - \"LANCARPREVENDA\": ELEMENTO \"DT_CADASTRO\""), std::string::npos) << log;
  EXPECT_NE(log.find(prefixo + "PV_8.XML - \"LANCARPREVENDA\": "), std::string::npos) << log;
  EXPECT_NE(log.find(prefixo + "PV_9.XML - \"LANCARPREVENDA\": ARQUIVO XML INVÁLIDO ("), std::string::npos) << log;
  EXPECT_EQ(Ocorrencias(log, "ERRO       ="), 4u) << log;
  EXPECT_NE(log.find("CADASTRADA PRÉ-VENDA N. 0000000010"), std::string::npos) << log;
}

}  // namespace
