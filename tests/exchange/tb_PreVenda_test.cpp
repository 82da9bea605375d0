/*
 * Covers the pre-sale document in both directions. One test fills a new document, compares pieces
 * of its ISO-8859-1 text and reads the saved file back; the other loads a sparse file and checks
 * which getters throw and which give a default. Loading itself accepts the bad values, and the
 * errors appear when a getter is called.
 */
#include "exchange/tb_PreVenda.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/BancoTeste.h"

namespace {

using DataHora::TDateTime;

TEST(tb_PreVenda, NewPreVendaWritesInSetterOrderInIso88591AndReadsBackTheSame) {
  tb_PreVenda::TXMLPreVenda pv = tb_PreVenda::NovaPreVenda();
  pv.Set_id(42);
  pv.Set_cancelado("N");
  // 2024 is a leap year, so this day exists. The 15:30 is lost on writing, as the element holds
  // just 29/02/2024.
  pv.Set_dt_cadastro(TDateTime::De(2024, 2, 29, 15, 30, 0));
  pv.Set_id_cliente(0);
  pv.Set_id_vendedor(3);
  auto ecf = pv.Get_ecf();
  ecf.Set_sequencial(1);
  ecf.Set_numero_serie("BE0512SC5600000ç");
  ecf.Set_coo_cupom(123);
  ecf.Set_ccf_cupom(45);
  ecf.Set_cro(2);
  auto item = pv.Get_itens().Add();
  item.Set_id(1);
  item.Set_id_produto(10);
  item.Set_quantidade(1.5);
  item.Set_unidade("UN");
  item.Set_vl_unitario(2.5);
  // 0.125 is exact in binary and lies halfway between two cents. It is written as 0.13, so the tie
  // goes away from zero, and the later read gives 0.13 rather than the value set.
  item.Set_vl_desconto(0.125);
  item.Set_sit_tributaria("T");
  item.Set_aliquota(18);
  item.Set_cancelado("N");

  const std::string texto = pv.OwnerDocument()->Texto();
  // With a start position of 0, rfind can match at the beginning alone, which proves nothing
  // precedes the declaration.
  EXPECT_EQ(texto.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>", 0), 0u) << texto;
  EXPECT_NE(texto.find("<pre_venda><id>42</id><cancelado>N</cancelado><dt_cadastro>29/02/2024</dt_cadastro>"
                       "<id_cliente>0</id_cliente><id_vendedor>3</id_vendedor><ecf><sequencial>1</sequencial>"),
            std::string::npos)
      << texto;
  EXPECT_NE(texto.find("000\xE7</numero_serie>"), std::string::npos) << "one byte for the letter";
  EXPECT_NE(texto.find("<item><id>1</id><id_produto>10</id_produto><quantidade>1.500</quantidade><unidade>UN"
                       "</unidade><vl_unitario>2.50</vl_unitario><vl_desconto>0.13</vl_desconto><sit_tributaria>T"
                       "</sit_tributaria><aliquota>18.00</aliquota><cancelado>N</cancelado></item></itens>"
                       "</pre_venda>"),
            std::string::npos)
      << texto;

  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "PV_42.XML";
  // Binary mode keeps the bytes as produced, so the file agrees with the encoding its declaration
  // names.
  std::ofstream(arquivo, std::ios::binary) << texto;
  tb_PreVenda::TXMLPreVenda lido = tb_PreVenda::CarregarPreVenda(arquivo);
  EXPECT_EQ(lido.Get_id(), 42);
  EXPECT_EQ(lido.Get_dt_cadastro(), TDateTime::De(2024, 2, 29));  // the date alone, at midnight
  EXPECT_EQ(lido.Get_id_cliente(), 0);
  EXPECT_EQ(lido.Get_ecf().Get_numero_serie(), "BE0512SC5600000ç");
  EXPECT_EQ(lido.Get_ecf().Get_cro(), 2);
  ASSERT_EQ(lido.Get_itens().Count(), 1);
  const auto i = lido.Get_itens().Get_item(0);
  EXPECT_DOUBLE_EQ(i.Get_quantidade(), 1.5);
  EXPECT_DOUBLE_EQ(i.Get_vl_desconto(), 0.13);
  EXPECT_EQ(i.Get_sit_tributaria(), "T");
}

TEST(tb_PreVenda, EmptyRequiredValuesFailAndMissingItemsCountZero) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "PV_1.XML";
  // The id is present but empty, the date has the right shape but an impossible day, and
  // id_vendedor, cancelado and itens are absent.
  std::ofstream(arquivo, std::ios::binary)
      << "<?xml version=\"1.0\"?><pre_venda><id></id><dt_cadastro>31/02/2024</dt_cadastro></pre_venda>";
  tb_PreVenda::TXMLPreVenda pv = tb_PreVenda::CarregarPreVenda(arquivo);
  EXPECT_THROW(pv.Get_id(), XMLDocumento::ErroXML);
  EXPECT_THROW(pv.Get_dt_cadastro(), XMLDocumento::ErroXML);  // no such day
  EXPECT_THROW(pv.Get_id_vendedor(), XMLDocumento::ErroXML);
  EXPECT_EQ(pv.Get_cancelado(), "");
  EXPECT_EQ(pv.Get_itens().Count(), 0);
}

}  // namespace
