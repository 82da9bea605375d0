/*
 * Checks which pre-sales the export takes, what their XML documents hold, and which marks and log
 * lines a run leaves. A test inserts rows with Sql, calls Exportar, then looks at the receiving
 * folder and, where needed, TB_PREVENDA and the log. Folhas is an ordered list of path and text
 * pairs, so comparing it whole pins the order of the elements as well as their values, and an
 * extra or missing leaf fails too. The second test swaps the view to feed the export NULLs.
 */
#include "export/EnviarPreVenda.h"

#include <gtest/gtest.h>

#include "export/ExportacaoTeste.h"

namespace {

using teste::Folhas;

class EnviarPreVendaTest : public teste::ExportacaoTeste {
 protected:
  void Exportar() { EnviarPreVenda::GravarPreVendasFechadas(FExportacao); }
  std::string Enviado(int id) {
    return Valor("SELECT ENVIADO FROM TB_PREVENDA WHERE ID_PREVENDA=" + std::to_string(id));
  }
};

TEST_F(EnviarPreVendaTest, ExportsOnlyThoseWithACupomElementByElement) {
  // The serial number is bound as UTF-8, while the document declares iso-8859-1: ç and ã take two
  // bytes each here and one each, E7 and E3, in the expected text.
  Sql("INSERT INTO TB_ECF (ID_ECF, NUMERO_SERIE) VALUES (3, :S)", {{"S", std::string("BE09 ção")}});
  // Gives printer 3 the CRO 4 expected in the ecf block; pre-sale 43 is on printer 5, which has no
  // reduction here, and gets 0.
  Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_MOVIMENTO, CRO) VALUES (3, 1, CURRENT_DATE - 1, 4)");
  // The type has a trailing space that must not reach the XML, where sit_tributaria is "T".
  Sql("INSERT INTO TB_PRODUTO (ID_PRODUTO, UNIDADE, VL_UNITARIO, ALIQUOTA_TIPO, ALIQUOTA_VALOR) VALUES "
      "(200, 'UN', 18.5, 'T ', 18)");
  Sql("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, DT_CADASTRO, ID_CLIENTE, ID_VENDEDOR, ID_ECF, COO_CUPOM, "
      "CCF_CUPOM) VALUES (42, 'F', '2024-03-05 14:30:00', 10, 2, 3, 123, 45)");
  Sql("INSERT INTO TB_PREVENDA_ITEM (ID_PREVENDA, ID_ITEM, ID_PRODUTO, QUANTIDADE, VL_DESCONTO, CANCELADO) VALUES "
      "(42, 1, 200, 2, 0.5, 'N')");
  // Cancelled with a coupon and without items, on a printer without Z reductions.
  Sql("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, ID_ECF, COO_CUPOM) VALUES (43, 'C', 5, 1)");
  // Closed without a coupon number, still open, or already sent: not exported.
  Sql("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, COO_CUPOM) VALUES (44, 'F', 0)");
  Sql("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, COO_CUPOM) VALUES (45, 'F', NULL)");
  Sql("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, COO_CUPOM) VALUES (46, 'A', 9)");
  Sql("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, COO_CUPOM, ENVIADO) VALUES (47, 'F', 9, 'S')");

  Exportar();

  EXPECT_EQ(Arquivos(Receber()), (std::vector<std::string>{"PV_0000000042.XML", "PV_0000000043.XML"}));
  EXPECT_EQ(Enviado(42), "S");
  EXPECT_EQ(Enviado(43), "S");
  // 47 is left out because it was already 'S' before the run; its missing file is what shows it
  // was skipped.
  for (int id : {44, 45, 46}) EXPECT_EQ(Enviado(id), "N") << id;

  const teste::DocumentoLido fechada = Documento("PV_0000000042.XML");
  EXPECT_EQ(fechada.declaracao, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>");
  const Folhas esperado = {
      {"pre_venda/id", "42"},
      {"pre_venda/cancelado", "N"},
      {"pre_venda/dt_cadastro", "05/03/2024"},
      {"pre_venda/id_cliente", "10"},
      {"pre_venda/id_vendedor", "2"},
      {"pre_venda/ecf/sequencial", "3"},
      {"pre_venda/ecf/numero_serie", "BE09 \xE7\xE3o"},
      {"pre_venda/ecf/coo_cupom", "123"},
      {"pre_venda/ecf/ccf_cupom", "45"},
      {"pre_venda/ecf/cro", "4"},
      {"pre_venda/itens/item/id", "1"},
      {"pre_venda/itens/item/id_produto", "200"},
      {"pre_venda/itens/item/quantidade", "2.000"},
      {"pre_venda/itens/item/unidade", "UN"},
      {"pre_venda/itens/item/vl_unitario", "18.50"},
      {"pre_venda/itens/item/vl_desconto", "0.50"},
      {"pre_venda/itens/item/sit_tributaria", "T"},
      {"pre_venda/itens/item/aliquota", "18.00"},
      {"pre_venda/itens/item/cancelado", "N"},
  };
  EXPECT_EQ(fechada.folhas, esperado);

  // No item leaves, since 43 has no items; a missing date shows as 30/12/1899, and the printer's
  // number still comes from the pre-sale although TB_ECF was given no row 5.
  const Folhas cancelada = {
      {"pre_venda/id", "43"},
      {"pre_venda/cancelado", "S"},
      {"pre_venda/dt_cadastro", "30/12/1899"},
      {"pre_venda/id_cliente", "0"},
      {"pre_venda/id_vendedor", "0"},
      {"pre_venda/ecf/sequencial", "5"},
      {"pre_venda/ecf/numero_serie", ""},
      {"pre_venda/ecf/coo_cupom", "1"},
      {"pre_venda/ecf/ccf_cupom", "0"},
      {"pre_venda/ecf/cro", "0"},
  };
  EXPECT_EQ(Documento("PV_0000000043.XML").folhas, cancelada);

  EXPECT_EQ(Log(), (std::vector<std::string>{"RECEBER    = GRAVAÇÃO PRÉ-VENDA N.0000000042",
                                             "RECEBER    = GRAVAÇÃO PRÉ-VENDA N.0000000043"}));
  // Without clearing, the first run's lines would still be there; an empty log then shows that the
  // second run took nothing.
  LimparLog();
  Exportar();
  EXPECT_TRUE(Log().empty());
}

TEST_F(EnviarPreVendaTest, ViewRowWithNullsGivesZerosAndEmpties) {
  // Every column the document reads is NULL; the selection's own columns keep the row eligible.
  Sql("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, COO_CUPOM) VALUES (1, 'F', 1)");
  Sql("CREATE OR ALTER VIEW VW_PREVENDA (ID_PREVENDA, SITUACAO, ENVIADO, DT_CADASTRO, ID_CLIENTE, ID_VENDEDOR, "
      "ID_ECF, ECF_NUMERO_SERIE, COO_CUPOM, CCF_CUPOM) AS SELECT CAST(NULL AS INTEGER), P.SITUACAO, P.ENVIADO, "
      "CAST(NULL AS TIMESTAMP), CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), CAST(NULL AS INTEGER), "
      "CAST(NULL AS VARCHAR(20)), P.COO_CUPOM, CAST(NULL AS INTEGER) FROM TB_PREVENDA P");
  Exportar();
  // The NULL id counts as 0, padded to ten digits in the name. ASSERT stops here if the file is
  // missing, as the check below has to open it.
  ASSERT_EQ(Arquivos(Receber()), std::vector<std::string>{"PV_0000000000.XML"});
  const Folhas esperado = {
      {"pre_venda/id", "0"},
      {"pre_venda/cancelado", "N"},
      {"pre_venda/dt_cadastro", "30/12/1899"},
      {"pre_venda/id_cliente", "0"},
      {"pre_venda/id_vendedor", "0"},
      {"pre_venda/ecf/sequencial", "0"},
      {"pre_venda/ecf/numero_serie", ""},
      {"pre_venda/ecf/coo_cupom", "1"},
      {"pre_venda/ecf/ccf_cupom", "0"},
      {"pre_venda/ecf/cro", "0"},
  };
  EXPECT_EQ(Documento("PV_0000000000.XML").folhas, esperado);
}

}  // namespace
