/*
 * Exercises the fiscal coupon document: the exact form of its written elements, the reading of a
 * saved file, the Base64 coding of the embedded dfe text, and the defaults used when values are
 * missing or malformed. The tests start from a new coupon and reach nested parts through getters,
 * whose handles write into the same document. Typed setters produce the normal form, while
 * GravarTexto puts raw text in an element to imitate input the setters would not write.
 */
#include "exchange/tb_cupomfiscal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "export/FolhasXML.h"
#include "support/BancoTeste.h"

namespace {

using DataHora::TDateTime;
using Folhas = std::vector<std::pair<std::string, std::string>>;
namespace cf = tb_cupomfiscal;

// Writes the coupon under the caller's temporary folder and returns the path for CarregarCupom.
// The stream closes at the end of its statement, so the file is complete on return. A second call
// with the same folder replaces the first file.
std::string Salvar(const cf::TXMLCupom& cupom, const teste::PastaTemporaria& pasta) {
  const std::string arquivo = pasta.Caminho() + "cupom.xml";
  std::ofstream(arquivo, std::ios::binary) << cupom.OwnerDocument()->Texto();
  return arquivo;
}

TEST(tb_cupomfiscal, WritesEachElementInOrderAndFormWithAnIsoDeclaration) {
  cf::TXMLCupom c = cf::NovoCupom();
  // The last argument does not survive the trip: the text stops at the seconds, so the value read
  // back is compared with a date built without it.
  c.Set_dthr_emissao(TDateTime::De(2024, 3, 5, 14, 7, 9, 1234));
  c.Set_coo(123);
  c.Set_ccf(45);
  c.Set_cro(2);
  c.Set_id_dav(0);
  c.Set_id_prevenda(-7);
  c.Set_id_cliente(9);
  c.Set_id_vendedor(3);
  c.Set_id_operador(4);
  c.Set_vl_subtotal(10);
  // 0.125 and the 9.875 below are exact ties in binary. They come out as 0.13 and 9.88, whereas
  // rounding ties to even would give 0.12 for the first.
  c.Set_vl_desconto(0.125);
  c.Set_vl_acrescimo(0);
  c.Set_vl_total(9.875);
  c.Set_vl_pago(20);
  c.Set_vl_troco(10.12);
  c.Set_cancelado("N");
  c.Get_ecf().Set_sequencial(1);
  c.Get_ecf().Set_numero_serie("BE0908SC5620000 ç");
  auto dfe = c.Get_dfe();
  dfe.Set_modelo(59);
  dfe.Set_xml("ç");
  dfe.Set_CStat(100);
  dfe.Set_dhRecbto(TDateTime::De(2024, 3, 5, 14, 8, 0));
  auto item = c.Get_itens().Add();
  item.Set_id(1);
  item.Set_quantidade(1.5);
  item.Set_sit_tributaria("FF");
  item.Set_cfop(5405);
  auto grade = c.Get_itensGrade().Add();
  grade.Set_dt_emissao(TDateTime::De(2024, 3, 5, 14, 7, 9));
  // The same 1.5 has two forms: 1.500 in itens and 1.50 in itensGrade. The formats belong to the
  // two item types and are not interchangeable.
  grade.Set_quantidade(1.5);
  auto f = c.Get_finalizadoras().Add();
  f.Set_id(1);
  f.Set_vl_pago(20);
  auto p = c.Get_parcelas().Add();
  p.Set_numero("01");
  p.Set_dt_vencimento(TDateTime::De(2024, 4, 5));
  p.Set_valor(5);

  const std::string bytes = c.OwnerDocument()->Texto();
  const teste::DocumentoLido lido = teste::LerFolhas(bytes);
  EXPECT_EQ(lido.declaracao, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>");
  // Rows follow the order of the calls above, and the comparison covers the whole list, so a new
  // setter call needs its row in the same place.
  const Folhas esperado = {
      {"cupom/dthr_emissao", "05/03/2024 14:07:09"},
      {"cupom/coo", "123"},
      {"cupom/ccf", "45"},
      {"cupom/cro", "2"},
      {"cupom/id_dav", "0"},
      {"cupom/id_prevenda", "-7"},
      {"cupom/id_cliente", "9"},
      {"cupom/id_vendedor", "3"},
      {"cupom/id_operador", "4"},
      {"cupom/vl_subtotal", "10.00"},
      {"cupom/vl_desconto", "0.13"},
      {"cupom/vl_acrescimo", "0.00"},
      {"cupom/vl_total", "9.88"},
      {"cupom/vl_pago", "20.00"},
      {"cupom/vl_troco", "10.12"},
      {"cupom/cancelado", "N"},
      {"cupom/ecf/sequencial", "1"},
      {"cupom/ecf/numero_serie", "BE0908SC5620000 \xE7"},  // one byte in ISO-8859-1
      {"cupom/dfe/modelo", "59"},
      {"cupom/dfe/xml", "5w=="},  // Base64 of the Windows-1252 byte E7
      {"cupom/dfe/CStat", "100"},
      {"cupom/dfe/dhRecbto", "05/03/2024 14:08:00"},
      {"cupom/itens/item/id", "1"},
      {"cupom/itens/item/quantidade", "1.500"},
      {"cupom/itens/item/sit_tributaria", "FF"},
      {"cupom/itens/item/cfop", "5405"},
      {"cupom/itensGrade/item/dt_emissao", "05/03/2024"},
      {"cupom/itensGrade/item/quantidade", "1.50"},
      {"cupom/finalizadoras/finalizadora/id", "1"},
      {"cupom/finalizadoras/finalizadora/vl_pago", "20.00"},
      {"cupom/parcelas/parcela/numero", "01"},
      {"cupom/parcelas/parcela/dt_vencimento", "05/04/2024"},
      {"cupom/parcelas/parcela/valor", "5.00"},
  };
  EXPECT_EQ(lido.folhas, esperado);

  // And back through the read accessors, from the file.
  teste::PastaTemporaria pasta;
  // Salvar runs first and hands its path to the loader. The folder object is declared before this
  // so that it still exists while the file is read.
  cf::TXMLCupom lidoc = cf::CarregarCupom(Salvar(c, pasta));
  EXPECT_EQ(lidoc.Get_dthr_emissao(), TDateTime::De(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(lidoc.Get_id_prevenda(), -7);
  EXPECT_DOUBLE_EQ(lidoc.Get_vl_total(), 9.88);
  EXPECT_EQ(lidoc.Get_ecf().Get_numero_serie(), "BE0908SC5620000 ç");
  EXPECT_EQ(lidoc.Get_dfe().Get_xml(), "ç");
  EXPECT_EQ(lidoc.Get_dfe().Get_CStat(), 100);
  ASSERT_EQ(lidoc.Get_itens().Count(), 1);
  EXPECT_DOUBLE_EQ(lidoc.Get_itens()[0].Get_quantidade(), 1.5);
  ASSERT_EQ(lidoc.Get_itensGrade().Count(), 1);
  EXPECT_EQ(lidoc.Get_itensGrade()[0].Get_dt_emissao(), TDateTime::De(2024, 3, 5));
  EXPECT_EQ(lidoc.Get_parcelas()[0].Get_numero(), "01");  // text both ways
}

TEST(tb_cupomfiscal, StandardBase64WithPaddingAndNoLineBreaks) {
  // Lengths 0 to 6 pass through the three padding cases twice. The last row gives its length
  // explicitly because the text holds a zero byte, which would otherwise end the string early; its
  // bytes FF FE 00 80 also bring in the / character.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFF\xFE\x00\x80", 4), "//4AgA=="},
  };
  for (const auto& [bytes, b64] : casos) {
    EXPECT_EQ(cf::CodificarBase64(bytes), b64) << b64;
    EXPECT_EQ(cf::DecodificarBase64(b64), bytes) << b64;
  }
  // 76 characters and more stay on one line.
  EXPECT_EQ(cf::CodificarBase64(std::string(300, 'a')).find_first_of("\r\n"), std::string::npos);
  // Characters outside the alphabet are skipped; short last groups yield their bytes.
  EXPECT_EQ(cf::DecodificarBase64("Zm9v\r\nYmFy"), "foobar");
  // Spaces are dropped before grouping, leaving Zm9vYg. The final pair Y and g has the values 24
  // and 32, which give 24 * 4 + 2 = 98, the letter b, without any padding.
  EXPECT_EQ(cf::DecodificarBase64(" Zm 9v Y g"), "foob");
  EXPECT_EQ(cf::DecodificarBase64("Zm8"), "fo");
  // A lone last character still yields a byte: Y is 24, and its six bits moved up by two give
  // 0x60.
  EXPECT_EQ(cf::DecodificarBase64("Zm9vY"), std::string("foo") + '\x60');
}

TEST(tb_cupomfiscal, DFeXmlRoundTripsWithAccents) {
  const std::string original = "<NFe><emit>Açougue São João – “ç”</emit>\r\n</NFe>";
  cf::TXMLCupom c = cf::NovoCupom();
  c.Get_dfe().Set_xml(original);
  // LerTexto returns the element as stored, still in Base64, whereas Get_xml decodes it and
  // converts it back to UTF-8. The line break inside the original returns unchanged because it
  // travels within the encoded bytes.
  const std::string guardado = c.Get_dfe().LerTexto("xml");
  // Windows-1252 bytes: ç is E7, the en dash 96, the curly quotes 93 and 94.
  const std::string bytes = cf::DecodificarBase64(guardado);
  EXPECT_NE(bytes.find("A\xE7ougue S\xE3o Jo\xE3o \x96 \x93\xE7\x94"), std::string::npos);
  EXPECT_EQ(c.Get_dfe().Get_xml(), original);
}

TEST(tb_cupomfiscal, CfopFollowsTheTaxSituationWhenNotANonZeroInteger) {
  struct Caso {
    const char* cfop;  // nullptr: element absent
    const char* sit;
    int64_t esperado;
  };
  // A non-zero integer wins whatever the tax situation, even with spaces around it. Otherwise FF
  // and F1 give 5405, while II, empty, absent and lower-case ff give 5102, so the test on the
  // letter is case-sensitive.
  const Caso casos[] = {
      {"0", "FF", 5405},    {"", "FF", 5405},     {"abc", "F1", 5405},  {nullptr, "FF", 5405},
      {"0", "II", 5102},    {"", "", 5102},       {"x", nullptr, 5102}, {"0", "ff", 5102},
      {"5102", "FF", 5102}, {"6108", "II", 6108}, {" 5933 ", "", 5933},
  };
  for (const Caso& k : casos) {
    cf::TXMLCupom c = cf::NovoCupom();
    auto item = c.Get_itens().Add();
    // Raw text is needed here, since values such as abc or an empty string are not integers. A
    // null pointer leaves the element out, which is a different case from an empty one.
    if (k.cfop) item.GravarTexto("cfop", k.cfop);
    if (k.sit) item.Set_sit_tributaria(k.sit);
    EXPECT_EQ(item.Get_cfop(), k.esperado) << (k.cfop ? k.cfop : "(ausente)") << " / " << (k.sit ? k.sit : "(ausente)");
  }
}

TEST(tb_cupomfiscal, TolerantReadsOfTheDFe) {
  cf::TXMLCupom c = cf::NovoCupom();
  auto dfe = c.Get_dfe();
  EXPECT_EQ(dfe.Get_dhRecbto(), TDateTime());  // absent
  dfe.GravarTexto("dhRecbto", "");
  EXPECT_EQ(dfe.Get_dhRecbto(), TDateTime());  // empty
  // This date is the zero point of TDateTime, so it equals a default-constructed value and reads
  // the same as an absent element.
  dfe.GravarTexto("dhRecbto", "30/12/1899 00:00:00");
  EXPECT_EQ(dfe.Get_dhRecbto(), TDateTime());
  dfe.GravarTexto("dhRecbto", "xx");
  EXPECT_THROW(dfe.Get_dhRecbto(), XMLDocumento::ErroXML);  // a value that is no date still fails

  EXPECT_EQ(dfe.Get_CStat(), 0);  // neither element
  // XML names are case-sensitive, so cStat and CStat are two separate elements. The getter accepts
  // the first when the second is absent.
  dfe.GravarTexto("cStat", "150");
  EXPECT_EQ(dfe.Get_CStat(), 150);  // lower-case name as written by other producers
  dfe.Set_CStat(100);
  EXPECT_EQ(dfe.Get_CStat(), 100);  // the written name wins
  EXPECT_TRUE(dfe.TemFilho("CStat"));
  // cStat still holds 150 at this point, yet the result is 0: once CStat exists its content
  // decides, and bad text there does not fall back to the other spelling.
  dfe.GravarTexto("CStat", "n/a");
  EXPECT_EQ(dfe.Get_CStat(), 0);
}

TEST(tb_cupomfiscal, SiblingCollectionsWithTheSameTagDoNotMix) {
  cf::TXMLCupom c = cf::NovoCupom();
  c.Get_itens().Add().Set_id(1);
  c.Get_itensGrade().Add().Set_id_item(1);
  // Repeating the same id_item adds a second entry, as nothing merges duplicates.
  c.Get_itensGrade().Add().Set_id_item(1);
  // Insert(0) puts the new item ahead of the existing one, so the ids read 0 and then 1.
  c.Get_itens().Insert(0).Set_id(0);
  EXPECT_EQ(c.Get_itens().Count(), 2);
  EXPECT_EQ(c.Get_itens()[0].Get_id(), 0);
  EXPECT_EQ(c.Get_itensGrade().Count(), 2);
  // Both collections name their children item, so the full paths show which parent received each
  // one. Two under itens and two under itensGrade prove that the late insert stayed in its own
  // collection.
  EXPECT_EQ(teste::LerFolhas(c.OwnerDocument()->Texto()).elementos,
            (std::vector<std::string>{"cupom", "cupom/itens", "cupom/itens/item", "cupom/itens/item/id",
                                      "cupom/itens/item", "cupom/itens/item/id", "cupom/itensGrade",
                                      "cupom/itensGrade/item", "cupom/itensGrade/item/id_item", "cupom/itensGrade/item",
                                      "cupom/itensGrade/item/id_item"}));
}

}  // namespace
