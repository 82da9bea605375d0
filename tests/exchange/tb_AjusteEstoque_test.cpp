/*
 * Checks that stock adjustments load from an XML file by element name, whatever the order of the
 * children, and that a list built in memory writes its quantities with three decimals. The first
 * test saves a small file in a temporary folder, loads it, then overwrites it with a foreign root.
 */
#include "exchange/tb_AjusteEstoque.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/BancoTeste.h"

namespace {

TEST(tb_AjusteEstoque, ReadsEachAdjustmentByName) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "ES_1.XML";
  // The stream is a temporary, so it is flushed and closed when the statement ends, before the
  // loader opens the file. The second entry swaps the children, and the third has no
  // codigo_produto.
  std::ofstream(arquivo, std::ios::binary)
      << "<?xml version=\"1.0\"?><ajustes>"
         "<ajuste><quantidade>1,5</quantidade><tipo> E </tipo><codigo_produto>15</codigo_produto></ajuste>"
         "<ajuste><codigo_produto>16</codigo_produto><quantidade>abc</quantidade></ajuste>"
         "<ajuste><quantidade>2</quantidade></ajuste>"
         "</ajustes>";
  const tb_AjusteEstoque::TXMLEstoqueLancs ajustes = tb_AjusteEstoque::CarregarAjustesEstoque(arquivo);
  ASSERT_EQ(ajustes.Count(), 3);
  EXPECT_EQ(ajustes.Get_ajuste(0).Get_codigo_produto(), 15);
  EXPECT_EQ(ajustes.Get_ajuste(0).Get_tipo(), " E ");  // exactly as written
  EXPECT_DOUBLE_EQ(ajustes.Get_ajuste(0).Get_quantidade(), 1.5);
  EXPECT_DOUBLE_EQ(ajustes.Get_ajuste(1).Get_quantidade(), 0);  // not a number
  EXPECT_EQ(ajustes.Get_ajuste(1).Get_tipo(), "");
  // Quantity and type fall back to 0 and empty text, but the product code has no default.
  EXPECT_THROW(ajustes.Get_ajuste(2).Get_codigo_produto(), XMLDocumento::ErroXML);

  // Another root is refused.
  std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << "<produtos/>";
  EXPECT_THROW(tb_AjusteEstoque::CarregarAjustesEstoque(arquivo), XMLDocumento::ErroXML);
}

TEST(tb_AjusteEstoque, QuantityWrittenWithThreeDecimals) {
  auto ajustes = XMLDocumento::Novo<tb_AjusteEstoque::TXMLEstoqueLancs>("ajustes");
  auto a = ajustes.Add();
  a.Set_codigo_produto(7);
  a.Set_tipo("S");
  a.Set_quantidade(0.25);
  EXPECT_NE(ajustes.OwnerDocument()->Texto().find(
                "<ajuste><codigo_produto>7</codigo_produto><tipo>S</tipo><quantidade>0.250</quantidade></ajuste>"),
            std::string::npos);
}

}  // namespace
