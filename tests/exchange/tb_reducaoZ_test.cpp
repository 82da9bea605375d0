/*
 * Checks the totals that a Z reduction takes out of its tax rates, and the document's round trip
 * through a file. Get_II and Get_FF change the document: each removes the rate it returns, so the
 * number of calls matters, and Tipos() shows what is left in between.
 */
#include "exchange/tb_reducaoZ.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/BancoTeste.h"

namespace {

using DataHora::TDateTime;
namespace rz = tb_reducaoZ;

// Each pass asks for the list again and appends to the same one. With no rates given,
// Get_aliquotas is never called, which the test without tax rates relies on.
rz::TXMLReducaoZ ComAliquotas(const std::vector<std::pair<const char*, double>>& aliquotas) {
  rz::TXMLReducaoZ r = rz::NovaReducaoZ();
  r.Set_crz(1);
  for (const auto& [tipo, base] : aliquotas) {
    rz::TXMLReducaoZAliquota a = r.Get_aliquotas().Add();
    a.Set_sit_tributaria(tipo);
    a.Set_vl_base(base);
  }
  return r;
}

// Lists the codes in document order and removes nothing, so it can be called between two totals.
std::vector<std::string> Tipos(rz::TXMLReducaoZ& r) {
  std::vector<std::string> t;
  for (const rz::TXMLReducaoZAliquota a : r.Get_aliquotas()) t.push_back(a.Get_sit_tributaria());
  return t;
}

TEST(tb_reducaoZ, EachTotalTakesAndRemovesTheFirstTaxRateOfItsCode) {
  rz::TXMLReducaoZ r = ComAliquotas({{"FF", 10}, {"II", 20.5}, {"II", 30}, {"nn", 40}, {"NN ", 50}});
  // Rates of one code are not summed: the calls give 20.5, then 30, then 0 once no II is left.
  EXPECT_DOUBLE_EQ(r.Get_II(), 20.5);
  EXPECT_EQ(Tipos(r), (std::vector<std::string>{"FF", "II", "nn", "NN "}));
  EXPECT_DOUBLE_EQ(r.Get_II(), 30);
  EXPECT_EQ(Tipos(r), (std::vector<std::string>{"FF", "nn", "NN "}));
  EXPECT_DOUBLE_EQ(r.Get_II(), 0);
  // The code is compared exactly: neither another case nor a trailing blank matches.
  EXPECT_DOUBLE_EQ(r.Get_NN(), 0);
  EXPECT_DOUBLE_EQ(r.Get_FF(), 10);
  EXPECT_EQ(Tipos(r), (std::vector<std::string>{"nn", "NN "}));
}

TEST(tb_reducaoZ, WithoutTaxRatesTheTotalsAreZeroAndTheDocumentIsUnchanged) {
  rz::TXMLReducaoZ r = ComAliquotas({});
  // The whole text is compared because the zeros alone would not show a total that added an empty
  // list of rates to the document.
  const std::string antes = r.OwnerDocument()->Texto();
  EXPECT_DOUBLE_EQ(r.Get_II(), 0);
  EXPECT_DOUBLE_EQ(r.Get_FF(), 0);
  EXPECT_DOUBLE_EQ(r.Get_NN(), 0);
  EXPECT_EQ(r.OwnerDocument()->Texto(), antes);
}

TEST(tb_reducaoZ, ReadsBackWhatItWrote) {
  rz::TXMLReducaoZ r = rz::NovaReducaoZ();
  r.Set_dthr_emissao(TDateTime::De(2023, 12, 15, 23, 50, 1));
  r.Set_dt_movimento(TDateTime::De(2023, 12, 15, 10, 0, 0));
  r.Set_coo_final(499);
  // This has more digits than a stream's default precision of six, so a value written that way
  // would come back changed.
  r.Set_vl_gtfinal(123460000.25);
  rz::TXMLReducaoZECF ecf = r.Get_ecf();
  ecf.Set_marca("Ação");
  ecf.Set_dthr_instalacao(TDateTime::De(2020, 1, 2, 3, 4, 5));
  rz::TXMLReducaoZAliquota a = r.Get_aliquotas().Add();
  a.Set_aliquota(18);
  a.Set_vl_imposto(180.126);

  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "rz.xml";
  std::ofstream(arquivo, std::ios::binary) << r.OwnerDocument()->Texto();
  rz::TXMLReducaoZ lido = rz::CarregarReducaoZ(arquivo);
  EXPECT_EQ(lido.Get_dthr_emissao(), TDateTime::De(2023, 12, 15, 23, 50, 1));
  EXPECT_EQ(lido.Get_dt_movimento(), TDateTime::De(2023, 12, 15));  // the date only
  EXPECT_EQ(lido.Get_coo_final(), 499);
  EXPECT_DOUBLE_EQ(lido.Get_vl_gtfinal(), 123460000.25);
  EXPECT_DOUBLE_EQ(lido.Get_vl_sangria(), 0);           // absent: a decimal reads 0
  EXPECT_THROW(lido.Get_coo(), XMLDocumento::ErroXML);  // absent: an integer is required
  EXPECT_EQ(lido.Get_ecf().Get_marca(), "Ação");
  EXPECT_EQ(lido.Get_ecf().Get_dthr_instalacao(), TDateTime::De(2020, 1, 2, 3, 4, 5));
  ASSERT_EQ(lido.Get_aliquotas().Count(), 1);
  EXPECT_DOUBLE_EQ(lido.Get_aliquotas()[0].Get_aliquota(), 18);
  // Set as 180.126: the file keeps two places, so the reload gives the rounded value.
  EXPECT_DOUBLE_EQ(lido.Get_aliquotas()[0].Get_vl_imposto(), 180.13);
}

}  // namespace
