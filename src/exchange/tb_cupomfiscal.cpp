/*
 * Creates and loads fiscal-coupon documents and holds the field conversions that need more than
 * one call. Set_xml turns text into Windows-1252 bytes and then Base64 before storing it; Get_xml
 * undoes those steps in reverse, so the two must change together. The other getters here
 * substitute a fallback when their element is empty.
 */
#include "exchange/tb_cupomfiscal.h"

#include "exchange/ValoresXML.h"
#include "base/uTexto.h"

namespace tb_cupomfiscal {
namespace {

// The order must agree with ValorBase64, which computes the inverse from character ranges instead
// of searching this string.
constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a Base64 character, or -1 for one outside the alphabet.
int ValorBase64(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string CodificarBase64(std::string_view bytes) {
  std::string saida;
  // Rounds up to whole groups of four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  saida.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The cast to unsigned char comes first because a negative char would sign-extend and
    // overwrite its neighbours' bits.
    const uint32_t v = (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                       (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    saida.push_back(kAlfabeto[(v >> 18) & 63]);
    saida.push_back(kAlfabeto[(v >> 12) & 63]);
    saida.push_back(kAlfabeto[(v >> 6) & 63]);
    saida.push_back(kAlfabeto[v & 63]);
  }
  const size_t resto = bytes.size() - i;
  if (resto > 0) {
    // Missing bytes count as zero bits: the single byte 0x41 gives the indexes 16 and 16, hence
    // "QQ==".
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (resto == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    saida.push_back(kAlfabeto[(v >> 18) & 63]);
    saida.push_back(kAlfabeto[(v >> 12) & 63]);
    saida.push_back(resto == 2 ? kAlfabeto[(v >> 6) & 63] : '=');
    saida.push_back('=');
  }
  return saida;
}

std::string DecodificarBase64(std::string_view texto) {
  std::string saida;
  saida.reserve(texto.size() / 4 * 3 + 2);
  uint32_t acumulado = 0;
  int pendentes = 0;  // characters gathered of the current group of four
  for (const char ch : texto) {
    const int v = ValorBase64(static_cast<unsigned char>(ch));
    if (v < 0) continue;
    acumulado = (acumulado << 6) | static_cast<uint32_t>(v);
    if (++pendentes == 4) {
      saida.push_back(static_cast<char>((acumulado >> 16) & 0xFF));
      saida.push_back(static_cast<char>((acumulado >> 8) & 0xFF));
      saida.push_back(static_cast<char>(acumulado & 0xFF));
      acumulado = 0;
      pendentes = 0;
    }
  }
  // A short last group: its bits stand at the top of the bytes it yields.
  if (pendentes > 0) {
    // Shifts as if the missing characters were zeros: "QQ" gathers 16 * 64 + 16 = 0x410, and 12
    // bits further left its top byte is 0x41.
    const uint32_t v = acumulado << (6 * (4 - pendentes));
    saida.push_back(static_cast<char>((v >> 16) & 0xFF));
    if (pendentes == 3) saida.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return saida;
}

std::string TXMLCupomDFe::Get_xml() const {
  // The element holds Base64 only; anything else in it (line breaks, non-ASCII) is skipped.
  return uTexto::De8Bits(DecodificarBase64(LerTexto("xml")), uTexto::TCharSet::WIN1252);
}

void TXMLCupomDFe::Set_xml(std::string_view v) {
  GravarTexto("xml", CodificarBase64(uTexto::Para8Bits(v, uTexto::TCharSet::WIN1252, '?')));
}

int64_t TXMLCupomDFe::Get_CStat() const {
  // Presence decides, not content: an empty "CStat" yields 0 even when "cStat" holds a number.
  const char* nome = TemFilho("CStat") ? "CStat" : "cStat";
  return uTexto::TextoParaInteiroDecimal(LerTexto(nome)).value_or(0);
}

TDateTime TXMLCupomDFe::Get_dhRecbto() const {
  // Blank text has to be caught here, since LerDataHora raises ErroXML for an empty element.
  if (uTexto::Aparar(LerTexto("dhRecbto")).empty()) return TDateTime();
  return LerDataHora("dhRecbto");
}

int64_t TXMLCupomItem::Get_cfop() const {
  const int64_t cfop = uTexto::TextoParaInteiroDecimal(LerTexto("cfop")).value_or(0);
  if (cfop != 0) return cfop;
  // The comparison is case-sensitive, so a value starting with "f" gets 5102.
  return LerTexto("sit_tributaria").starts_with("F") ? 5405 : 5102;
}

TXMLCupom NovoCupom() { return XMLDocumento::Novo<TXMLCupom>("cupom", "iso-8859-1"); }

TXMLCupom CarregarCupom(const plataforma::TArquivoAberto& arquivo) {
  return XMLDocumento::Carregar<TXMLCupom>(arquivo, "cupom", XMLDocumento::TLimiteTexto::Proprio);
}

TXMLCupom CarregarCupom(const std::string& caminho) {
  return XMLDocumento::Carregar<TXMLCupom>(caminho, "cupom", XMLDocumento::TLimiteTexto::Proprio);
}

}  // namespace tb_cupomfiscal
