/*
 * Checks the DAV document in memory and on disk: how its total is summed from the items, which
 * bytes it is written as and what a reload gives back. Total() turns plain rows into a new
 * document, so each case of the first test is a list and a number. The second test compares the
 * whole text before saving it, which tells a writing error from a reading one.
 */
#include "exchange/tb_dav.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/BancoTeste.h"

namespace {

using DataHora::TDateTime;

struct ItemTotal {
  double quantidade, vl_unitario, vl_desconto;
  const char* cancelado;  // nullptr: no element
};

// Get_itens is not called for an empty list, so that case asks the total of a DAV whose items were
// never touched.
double Total(const std::vector<ItemTotal>& itens) {
  tb_dav::TXMLDav dav = tb_dav::NovoDAV();
  dav.Set_id(1);
  if (!itens.empty()) {
    auto colecao = dav.Get_itens();
    for (const ItemTotal& i : itens) {
      auto item = colecao.Add();
      item.Set_quantidade(i.quantidade);
      item.Set_vl_unitario(i.vl_unitario);
      item.Set_vl_desconto(i.vl_desconto);
      if (i.cancelado) item.Set_cancelado(i.cancelado);
    }
  }
  return dav.GetValorTotal();
}

TEST(tb_dav, TotalValueAddsOnlyTheItemsNotCancelled) {
  // 2 * 10 - 1 = 19; the cancelled item's 5 is left out.
  EXPECT_DOUBLE_EQ(Total({{2, 10, 1, "N"}, {1, 5, 0, "S"}}), 19);
  // An item counts only when its flag is exactly "N": an empty, lower-case, absent or blank-led
  // flag leaves it out.
  EXPECT_DOUBLE_EQ(Total({{2, 10, 1, ""}, {1, 5, 0, "S"}}), 0);
  EXPECT_DOUBLE_EQ(Total({{2, 10, 1, "n"}, {1, 5, 0, nullptr}, {1, 5, 0, " N"}}), 0);
  // The sum is not rounded to cents: 1.665 + 3.0 must give 4.665.
  EXPECT_DOUBLE_EQ(Total({{0.5, 3.33, 0, "N"}, {3, 1.1, 0.3, "N"}}), 0.5 * 3.33 + (3 * 1.1 - 0.3));
  EXPECT_DOUBLE_EQ(Total({}), 0);
}

TEST(tb_dav, NewDAVInIso88591WithAFullEcfAndReadBack) {
  tb_dav::TXMLDav dav = tb_dav::NovoDAV();
  dav.Set_id(7);
  dav.Set_cancelado("S");
  dav.Set_dt_cadastro(TDateTime::De(2024, 3, 5));
  dav.Set_id_cliente(0);
  dav.Set_id_vendedor(2);
  auto ecf = dav.Get_ecf();
  ecf.Set_sequencial(1);
  ecf.Set_numero_serie("Ação");
  ecf.Set_coo_cupom(100);
  ecf.Set_ccf_cupom(50);
  ecf.Set_coo_gerencial(99);
  ecf.Set_cro(3);
  const std::string texto = dav.OwnerDocument()->Texto();
  EXPECT_EQ(texto,
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<DAV><id>7</id><cancelado>S</cancelado>"
            "<dt_cadastro>05/03/2024</dt_cadastro><id_cliente>0</id_cliente><id_vendedor>2</id_vendedor>"
            "<ecf><sequencial>1</sequencial><numero_serie>A\xE7\xE3o</numero_serie><coo_cupom>100</coo_cupom>"
            "<ccf_cupom>50</ccf_cupom><coo_gerencial>99</coo_gerencial><cro>3</cro></ecf></DAV>\n");

  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "DV_7.XML";
  // Binary mode keeps the bytes as they are, and the temporary stream closes with this statement,
  // so the file is complete before it is loaded.
  std::ofstream(arquivo, std::ios::binary) << texto;
  tb_dav::TXMLDav lido = tb_dav::CarregarDAV(arquivo);
  EXPECT_EQ(lido.Get_dt_cadastro(), TDateTime::De(2024, 3, 5));
  EXPECT_EQ(lido.Get_ecf().Get_coo_gerencial(), 99);
  EXPECT_EQ(lido.Get_ecf().Get_numero_serie(), "Ação");
  EXPECT_DOUBLE_EQ(lido.GetValorTotal(), 0);  // no "itens"
  EXPECT_THROW(tb_dav::CarregarDAV(pasta.Caminho() + "nada.XML"), XMLDocumento::ErroXML);
}

}  // namespace
