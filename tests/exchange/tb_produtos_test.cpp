/*
 * Pins the rules by which a product catalogue is read from XML and the form in which it is
 * written. The reading test uses a handmade file: its first product has padded, overlong and empty
 * values, its second leaves nearly everything out, so cleaning and defaults are seen apart. The
 * writing test fills a new document through the setters and compares its text, without a reload.
 */
#include "exchange/tb_produtos.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/BancoTeste.h"

namespace {

using tb_produtos::CarregarProdutos;

// The name is fixed, so a second call with the same folder would overwrite the first file.
std::string Gravar(const teste::PastaTemporaria& pasta, const std::string& texto) {
  const std::string arquivo = pasta.Caminho() + "tb_produtos.xml";
  std::ofstream(arquivo, std::ios::binary) << texto;
  return arquivo;
}

TEST(tb_produtos, ReadingAppliesTheCatalogRules) {
  teste::PastaTemporaria pasta;
  const std::string arquivo =
      Gravar(pasta,
             "<?xml version=\"1.0\"?><produtos>"
             "<produto><codigo> 10 </codigo><descricao>  Arroz 5kg </descricao><ativo> N </ativo>"
             "<unidade> KG </unidade><aliquota_tipo>TAX</aliquota_tipo><aliquota_valor>18,5</aliquota_valor>"
             "<pesado> S </pesado><fracionado>N</fracionado><ncm> 1006 </ncm><pis_cst> 01</pis_cst>"
             "<cofins_cst>   </cofins_cst><estoque>0.5</estoque><vl_unitario>12.90</vl_unitario>"
             "<EANs><EAN><codigo> 789 </codigo><unidade></unidade><multiplicador>6</multiplicador></EAN>"
             "<EAN><codigo>790</codigo><unidade> CX </unidade><multiplicador>12</multiplicador></EAN></EANs></produto>"
             "<produto><codigo>11</codigo><aliquota_tipo>T</aliquota_tipo></produto>"
             "</produtos>");
  tb_produtos::TXMLProdutos produtos = CarregarProdutos(arquivo);
  ASSERT_EQ(produtos.Count(), 2);

  tb_produtos::TXMLProdutos_produto p = produtos.Get_produto(0);
  EXPECT_EQ(p.Get_codigo(), 10);
  EXPECT_EQ(p.Get_descricao(), "Arroz 5kg");
  EXPECT_EQ(p.Get_ativo(), "N");
  EXPECT_EQ(p.Get_unidade(), "KG");
  EXPECT_EQ(p.Get_aliquota_tipo(), "TA");  // cut to two characters
  // The file has "18,5" here but "0.5" and "12.90" below: a decimal comma and a decimal point are
  // both read.
  EXPECT_DOUBLE_EQ(p.Get_aliquota_valor(), 18.5);
  EXPECT_EQ(p.Get_pesado(), "S");
  EXPECT_EQ(p.Get_ncm(), "1006");
  EXPECT_EQ(p.Get_pis_cst(), " 01");    // not trimmed
  // Blanks alone count as no value and give the same default as the second product's absent
  // element, although " 01" keeps its blank.
  EXPECT_EQ(p.Get_cofins_cst(), "07");  // only blanks
  EXPECT_DOUBLE_EQ(p.Get_estoque(), 0.5);
  EXPECT_DOUBLE_EQ(p.Get_vl_unitario(), 12.9);
  tb_produtos::TXMLProdutos_produto_EANs eans = p.Get_EANs();
  ASSERT_EQ(eans.Count(), 2);
  EXPECT_EQ(eans.Get_EAN(0).Get_codigo(), " 789 ");  // as written
  // An empty unit becomes UN and " CX " loses its blanks, while the bar code beside them is kept
  // untouched.
  EXPECT_EQ(eans.Get_EAN(0).Get_unidade(), "UN");
  EXPECT_EQ(eans.Get_EAN(0).Get_multiplicador(), 6);
  EXPECT_EQ(eans.Get_EAN(1).Get_unidade(), "CX");

  // Absent elements: the defaults of the catalogue, a padded tax type, no bar codes.
  tb_produtos::TXMLProdutos_produto q = produtos.Get_produto(1);
  EXPECT_EQ(q.Get_ativo(), "S");
  EXPECT_EQ(q.Get_unidade(), "UN");
  EXPECT_EQ(q.Get_ncm(), "99");
  EXPECT_EQ(q.Get_pis_cst(), "07");
  EXPECT_EQ(q.Get_aliquota_tipo(), "T ");
  EXPECT_EQ(q.Get_descricao(), "");
  EXPECT_DOUBLE_EQ(q.Get_estoque(), 0);
  EXPECT_EQ(q.Get_EANs().Count(), 0);
  // Not every absent element has a default: asking for the department throws.
  EXPECT_THROW(q.Get_departamento(), XMLDocumento::ErroXML);
}

TEST(tb_produtos, WritesElementsAndDecimalsWithTwoPlaces) {
  auto produtos = XMLDocumento::Novo<tb_produtos::TXMLProdutos>("produtos");
  tb_produtos::TXMLProdutos_produto p = produtos.Add();
  p.Set_codigo(5);
  p.Set_vl_unitario(2.5);
  p.Set_estoque(3);
  p.Set_pis_cst("01");
  auto ean = p.Get_EANs().Add();
  ean.Set_codigo("7891000");
  ean.Set_multiplicador(1);
  const std::string texto = produtos.OwnerDocument()->Texto();
  // Decimals get two places even when whole (3 becomes 3.00), integers get none, and the elements
  // stand in the order of the setter calls. Searching for a fragment leaves the declaration and
  // the root out of the comparison.
  EXPECT_NE(texto.find("<produto><codigo>5</codigo><vl_unitario>2.50</vl_unitario><estoque>3.00</estoque>"
                       "<pis_cst>01</pis_cst><EANs><EAN><codigo>7891000</codigo><multiplicador>1</multiplicador>"
                       "</EAN></EANs></produto>"),
            std::string::npos)
      << texto;
  // A file that cannot be opened throws, so a caller can tell it from a catalogue without
  // products.
  EXPECT_THROW(CarregarProdutos("/nao/existe/tb_produtos.xml"), XMLDocumento::ErroXML);
}

}  // namespace
