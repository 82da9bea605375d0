/*
 * Runs the DAV export against a test database and checks the XML files, the log and the ENVIADO
 * mark in TB_DAV. The shared fixture supplies the SQL, folder, document and log helpers as well as
 * the export connection; the class here adds the export call and the reading of the mark. A test
 * inserts rows, sometimes replaces the view VW_DAV to force unusual values, calls Exportar and
 * compares the documents leaf by leaf in order.
 */
#include "export/EnviarDAV.h"

#include <gtest/gtest.h>

#include "export/ExportacaoTeste.h"

namespace {

using teste::Folhas;

class EnviarDAVTest : public teste::ExportacaoTeste {
 protected:
  // Goes through the fixture's export connection, so rows inserted by a test must be committed
  // before this is called.
  void Exportar() { EnviarDAV::GravarDAVFechados(FExportacao); }
  std::string Enviado(int id) { return Valor("SELECT ENVIADO FROM TB_DAV WHERE ID_DAV=" + std::to_string(id)); }
};

TEST_F(EnviarDAVTest, ExportsClosedAndCancelledDAVsElementByElement) {
  Sql("INSERT INTO TB_ECF (ID_ECF, NUMERO_SERIE) VALUES (3, :S)", {{"S", std::string("BE09 ção")}});
  // The document of DAV 42 must show CRO 7, from the reduction 2 days old and not the one 5 days
  // old. Printer 4 has just one that is 16 days old, too old to be used, so DAV 7 shows 0.
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_MOVIMENTO, CRO) VALUES (3, 1, CURRENT_DATE - 5, 6)");
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_MOVIMENTO, CRO) VALUES (3, 2, CURRENT_DATE - 2, 7)");
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_MOVIMENTO, CRO) VALUES (4, 1, CURRENT_DATE - 16, 9)");
  Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO, DT_CADASTRO, ID_CLIENTE, ID_VENDEDOR, ID_ECF, COO_CUPOM, CCF_CUPOM, "
      "COO_GERENCIAL) VALUES (42, 'C', '2024-03-05 14:30:00', 10, 2, 3, 123, 45, 60)");
  Sql("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE, UNIDADE, VL_UNITARIO, VL_DESCONTO, "
      "ALIQUOTA_TIPO, ALIQUOTA_VALOR, CANCELADO) VALUES (42, 1, 100, 0.75, 'KG', 14.9, 0, 'F', 0, 'N')");
  // 'T ' is stored with a trailing blank and must be written as "T". This item is cancelled, and
  // its flag is independent of the status of the DAV.
  Sql("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE, UNIDADE, VL_UNITARIO, VL_DESCONTO, "
      "ALIQUOTA_TIPO, ALIQUOTA_VALOR, CANCELADO) VALUES (42, 2, 200, 1, 'UN', 18.5, 1, 'T ', 18, 'S')");
  // Closed, without items, on a printer whose only Z reduction is 16 days old.
  Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO, DT_CADASTRO, ID_ECF) VALUES (7, 'F', '2024-03-06', 4)");
  // Still open, or already sent: not exported.
  Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO) VALUES (8, 'L')");
  Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO, ENVIADO) VALUES (9, 'F', 'S')");

  Exportar();

  // The number is padded to ten digits. DAVs 8 and 9 produce no file, one for its status 'L', the
  // other for its mark.
  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"DV_0000000007.XML", "DV_0000000042.XML"}));
  EXPECT_EQ(Enviado(42), "S");
  EXPECT_EQ(Enviado(7), "S");
  EXPECT_EQ(Enviado(8), "N");

  const teste::DocumentoLido cancelado = Documento("DV_0000000042.XML");
  EXPECT_EQ(cancelado.declaracao, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>");
  // Leaves in document order with their raw bytes. Status 'C' is written as cancelado S;
  // quantities have three decimals and amounts two, so 0.75 becomes 0.750 and 14.9 becomes 14.90.
  const Folhas esperado = {
      {"DAV/id", "42"},
      {"DAV/cancelado", "S"},
      {"DAV/dt_cadastro", "05/03/2024"},
      {"DAV/id_cliente", "10"},
      {"DAV/id_vendedor", "2"},
      {"DAV/ecf/sequencial", "3"},
      {"DAV/ecf/numero_serie", "BE09 \xE7\xE3o"},
      {"DAV/ecf/coo_cupom", "123"},
      {"DAV/ecf/ccf_cupom", "45"},
      {"DAV/ecf/coo_gerencial", "60"},
      {"DAV/ecf/cro", "7"},
      {"DAV/itens/item/id", "1"},
      {"DAV/itens/item/id_produto", "100"},
      {"DAV/itens/item/quantidade", "0.750"},
      {"DAV/itens/item/unidade", "KG"},
      {"DAV/itens/item/vl_unitario", "14.90"},
      {"DAV/itens/item/vl_desconto", "0.00"},
      {"DAV/itens/item/sit_tributaria", "F"},
      {"DAV/itens/item/aliquota", "0.00"},
      {"DAV/itens/item/cancelado", "N"},
      {"DAV/itens/item/id", "2"},
      {"DAV/itens/item/id_produto", "200"},
      {"DAV/itens/item/quantidade", "1.000"},
      {"DAV/itens/item/unidade", "UN"},
      {"DAV/itens/item/vl_unitario", "18.50"},
      {"DAV/itens/item/vl_desconto", "1.00"},
      {"DAV/itens/item/sit_tributaria", "T"},
      {"DAV/itens/item/aliquota", "18.00"},
      {"DAV/itens/item/cancelado", "S"},
  };
  EXPECT_EQ(cancelado.folhas, esperado);

  // Columns that were not filled are written as 0 or as an empty text, and the leaves of the ecf
  // group are present even without a serial number.
  const Folhas sem_itens = {
      {"DAV/id", "7"},
      {"DAV/cancelado", "N"},
      {"DAV/dt_cadastro", "06/03/2024"},
      {"DAV/id_cliente", "0"},
      {"DAV/id_vendedor", "0"},
      {"DAV/ecf/sequencial", "4"},
      {"DAV/ecf/numero_serie", ""},
      {"DAV/ecf/coo_cupom", "0"},
      {"DAV/ecf/ccf_cupom", "0"},
      {"DAV/ecf/coo_gerencial", "0"},
      {"DAV/ecf/cro", "0"},
  };
  const teste::DocumentoLido fechado = Documento("DV_0000000007.XML");
  EXPECT_EQ(fechado.folhas, sem_itens);
  // Without items the collection element is left out altogether, not written empty.
  EXPECT_EQ(std::count(fechado.elementos.begin(), fechado.elementos.end(), "DAV/itens"), 0);

  // DAV 42 is logged before 7, so the export does not run in order of number.
  EXPECT_EQ(Log(), (std::vector<std::string>{"RECEBER    = GRAVAÇÃO DAV N.0000000042",
                                             "RECEBER    = GRAVAÇÃO DAV N.0000000007"}));
  // With the log cleared, an empty log after the second run shows that the marked DAVs were not
  // taken again.
  LimparLog();
  Exportar();
  EXPECT_TRUE(Log().empty());
}

TEST_F(EnviarDAVTest, AllNullViewRowGivesZerosAndEmpties) {
  Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO) VALUES (1, 'F')");
  // SITUACAO and ENVIADO keep their real values, otherwise the row would not be selected; the
  // other columns read NULL. A NULL date is written as the zero date 30/12/1899, and cancelado is
  // N because the status is 'F'.
  Sql("CREATE OR ALTER VIEW VW_DAV (ID_DAV, SITUACAO, ENVIADO, DT_CADASTRO, ID_CLIENTE, ID_VENDEDOR, ID_ECF, "
      "ECF_NUMERO_SERIE, COO_CUPOM, CCF_CUPOM, COO_GERENCIAL) AS SELECT CAST(NULL AS INTEGER), D.SITUACAO, D.ENVIADO, "
      "CAST(NULL AS TIMESTAMP), CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), "
      "CAST(NULL AS VARCHAR(20)), CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), CAST(NULL AS INTEGER) FROM TB_DAV D");
  Exportar();
  // A NULL number reads as 0, padded to ten zeros in the name. The assertion stops the test here
  // if the file is missing, before it is read.
  ASSERT_EQ(Arquivos(Receber()), std::vector<std::string>{"DV_0000000000.XML"});
  const Folhas esperado = {
      {"DAV/id", "0"},
      {"DAV/cancelado", "N"},
      {"DAV/dt_cadastro", "30/12/1899"},
      {"DAV/id_cliente", "0"},
      {"DAV/id_vendedor", "0"},
      {"DAV/ecf/sequencial", "0"},
      {"DAV/ecf/numero_serie", ""},
      {"DAV/ecf/coo_cupom", "0"},
      {"DAV/ecf/ccf_cupom", "0"},
      {"DAV/ecf/coo_gerencial", "0"},
      {"DAV/ecf/cro", "0"},
  };
  EXPECT_EQ(Documento("DV_0000000000.XML").folhas, esperado);
  EXPECT_EQ(Log(), std::vector<std::string>{"RECEBER    = GRAVAÇÃO DAV N.0000000000"});
}

// SQL ignores trailing blanks when it compares CHAR values, but a C++ string comparison does not:
// "C " differs from "C". Without trimming, a cancelled DAV would be selected and yet written as
// not cancelled.
TEST_F(EnviarDAVTest, StatusCancelsAsInTheSelectionEvenInAWiderColumn) {
  // A database whose status column is wider than one letter: 'C' is stored as "C ", which the
  // selection takes as 'C'; the document says cancelled too.
  Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO) VALUES (1, 'C')");
  Sql("CREATE OR ALTER VIEW VW_DAV (ID_DAV, SITUACAO, ENVIADO, DT_CADASTRO, ID_CLIENTE, ID_VENDEDOR, ID_ECF, "
      "ECF_NUMERO_SERIE, COO_CUPOM, CCF_CUPOM, COO_GERENCIAL) AS SELECT D.ID_DAV, CAST(D.SITUACAO AS CHAR(2)), "
      "D.ENVIADO, D.DT_CADASTRO, D.ID_CLIENTE, D.ID_VENDEDOR, D.ID_ECF, CAST(NULL AS VARCHAR(20)), D.COO_CUPOM, "
      "D.CCF_CUPOM, D.COO_GERENCIAL FROM TB_DAV D");
  Exportar();
  // The second leaf of the document is DAV/cancelado, after DAV/id.
  EXPECT_EQ(Documento("DV_0000000001.XML").folhas[1], (std::pair<std::string, std::string>{"DAV/cancelado", "S"}));
}

// Items are read for many DAVs at once: across several slices, with DAVs that have none, each
// file holds its own DAV's items and no other's, in the order the database returns them.
TEST_F(EnviarDAVTest, ManyDAVsEachWithItsOwnItems) {
  // The remainder of id by 4 sets the number of items, 0 to 3: DAV 4 has none, DAV 5 one and DAV 7
  // three, 225 in total. DAVs without items are thus scattered among the others, where a reader
  // that advances through the items in step could slip.
  constexpr int kDAVs = 150;
  for (int id = 1; id <= kDAVs; ++id) {
    Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO) VALUES (" + std::to_string(id) + ", 'F')");
    for (int j = 1; j <= id % 4; ++j)
      Sql("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (" + std::to_string(id) + ", " +
          std::to_string(j) + ", " + std::to_string(id * 10 + j) + ", 1)");
  }
  Exportar();
  // Stops at once if a file is missing, because the loop below opens one for each DAV.
  ASSERT_EQ(Arquivos(Receber()).size(), static_cast<size_t>(kDAVs));
  for (int id = 1; id <= kDAVs; ++id) {
    std::string nome = std::to_string(id);
    // Pads the number to ten digits, so 7 becomes DV_0000000007.XML.
    nome = "DV_" + std::string(10 - nome.size(), '0') + nome + ".XML";
    std::vector<std::string> produtos;
    for (const auto& [caminho, valor] : Documento(nome).folhas)
      if (caminho == "DAV/itens/item/id_produto") produtos.push_back(valor);
    std::vector<std::string> esperados;
    // Same formula as in the inserts: DAV 7 expects 71, 72 and 73. As j stays below 10, no two
    // DAVs share a product number, so an item in the wrong file or out of order fails the
    // comparison.
    for (int j = 1; j <= id % 4; ++j) esperados.push_back(std::to_string(id * 10 + j));
    EXPECT_EQ(produtos, esperados) << nome;
    EXPECT_EQ(Enviado(id), "S");
  }
}

}  // namespace
