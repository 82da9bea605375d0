/*
 * Converts text between UTF-8 and two 8-bit character sets, and counts, cuts, upper-cases, trims,
 * compares and parses it. The loops over UTF-8 step with LerUtf8, directly or through
 * ProximoCodigo, which takes malformed bytes one at a time, so counting, cutting and converting
 * agree on where a character starts. Code points go back out through AcrescentarUtf8 or
 * CodigoParaCp1252. Nothing is kept between calls; the position passed to ProximoCodigo belongs to
 * the caller.
 */
#include "base/uTexto.h"

#include <cstdio>

namespace uTexto {
namespace {

// Windows-1252 0x80..0x9F; the five undefined bytes map to the C1 controls of the same value,
// as Firebird and most converters do, so every byte round-trips.
constexpr char16_t kCp1252Alto[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t Cp1252ParaCodigo(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kCp1252Alto[b - 0x80];
  return b;
}

std::string DescreverCodigo(char32_t c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace

// Searches the table only for codes outside the two ranges where byte and code are equal: U+20AC
// sits at index 0 and gives 0x80. U+0080 is in neither place and gives -1.
int CodigoParaCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252Alto[i] == c) return 0x80 + i;
  return -1;
}

// Needs pos below s.size(). A euro sign cut after E2 82 comes out as two characters, U+00E2 and
// U+201A, because a failed read advances one byte; pos moves on every call, so the callers' loops
// end.
char32_t ProximoCodigo(std::string_view s, size_t& pos) {
  const TSequenciaUtf8 seq = LerUtf8(s, pos);
  if (seq.tipo == TSequenciaUtf8::Valido) {
    pos += seq.bytes;
    return seq.codigo;
  }
  // Not UTF-8: the lead byte alone, as text from an 8-bit source that slipped in.
  return Cp1252ParaCodigo(static_cast<unsigned char>(s[pos++]));
}

void AcrescentarUtf8(std::string& d, char32_t c) {
  char bytes[4];
  d.append(bytes, static_cast<size_t>(EscreverUtf8(bytes, c) - bytes));
}

bool Utf8Valido(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    const TSequenciaUtf8 seq = LerUtf8(s, pos);
    if (seq.tipo != TSequenciaUtf8::Valido) return false;
    pos += seq.bytes;
  }
  return true;
}

std::string De8Bits(std::string_view texto, TCharSet cs) {
  std::string out;
  out.reserve(texto.size() + texto.size() / 8);
  for (char ch : texto) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else
      AcrescentarUtf8(out, cs == TCharSet::WIN1252 ? Cp1252ParaCodigo(b) : static_cast<char32_t>(b));
  }
  return out;
}

std::string Para8Bits(std::string_view utf8, TCharSet cs, char substituto) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[pos]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++pos;
      continue;
    }
    const char32_t c = ProximoCodigo(utf8, pos);
    // ISO8859_1 bytes equal the code points up to 0xFF, so U+20AC has no byte there but is 0x80 in
    // WIN1252. A stray byte 0x80 in the input decodes to that same U+20AC and follows the same
    // path.
    const int b = cs == TCharSet::WIN1252 ? CodigoParaCp1252(c) : (c <= 0xFF ? static_cast<int>(c) : -1);
    if (b >= 0) {
      out.push_back(static_cast<char>(b));
    } else if (substituto != 0) {
      out.push_back(substituto);
    } else {
      std::string ch;
      AcrescentarUtf8(ch, c);
      throw ErroConversao("o caractere \"" + ch + "\" (" + DescreverCodigo(c) + ") não existe no conjunto " +
                          (cs == TCharSet::WIN1252 ? "WIN1252" : "ISO8859_1"));
    }
  }
  return out;
}

size_t ContarCaracteres(std::string_view s) {
  size_t n = 0, pos = 0;
  while (pos < s.size()) {
    // A byte that is not UTF-8 counts as one character, as ProximoCodigo reads it.
    const TSequenciaUtf8 seq = LerUtf8(s, pos);
    pos += seq.tipo == TSequenciaUtf8::Valido ? seq.bytes : 1;
    ++n;
  }
  return n;
}

std::string PrimeirosCaracteres(std::string_view s, size_t n) {
  size_t pos = 0;
  // Ends early when the text has fewer than n characters. The result is cut from the original
  // bytes, so malformed ones stay as they were.
  for (size_t i = 0; i < n && pos < s.size(); ++i) ProximoCodigo(s, pos);
  return std::string(s.substr(0, pos));
}

// Gives one code point for one, so ß, whose usual upper case is two letters, comes back unchanged.
char32_t MaiusculaDe(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  // Latin-1 Supplement: à..þ except ÷; ÿ -> Ÿ.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  // Latin Extended-A: pairs (even upper, odd lower) with a few ranges shifted by one.
  if (c >= 0x100 && c <= 0x17F) {
    // In these two ranges the capital is the odd code: 0x13A gives 0x139, whereas elsewhere 0x101
    // gives 0x100. This test must precede the general rule below.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    // 0x149 is odd, so the rule below would turn it into 0x148, a different letter.
    if (c == 0x138 || c == 0x149) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c == 0x192) return 0x191;
  // Greek and Cyrillic basics.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  // These letters lie 80 above their capitals, not 32: 0x451 gives 0x401.
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

std::string Maiusculas(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0 >= 'a' && b0 <= 'z' ? b0 - 32 : b0));
      ++pos;
      continue;
    }
    // Malformed bytes leave here as proper UTF-8, so the output can be longer than the input.
    AcrescentarUtf8(out, MaiusculaDe(ProximoCodigo(s, pos)));
  }
  return out;
}

std::string Aparar(std::string_view s) {
  size_t i = 0, j = s.size();
  while (i < j && static_cast<unsigned char>(s[i]) <= 32) ++i;
  while (j > i && static_cast<unsigned char>(s[j - 1]) <= 32) --j;
  return std::string(s.substr(i, j - i));
}

bool IgualSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

std::optional<int64_t> TextoParaInteiro(std::string_view s, int64_t minimo, int64_t maximo, bool hexadecimal) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negativo = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negativo = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (!hexadecimal) {
    // decimal digits only
  } else if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Refuses empty text, a lone sign and a prefix with no digits, such as "$".
  if (i >= s.size()) return std::nullopt;
  // Accumulated as a magnitude up to 2^63, so INT64_MIN is readable and overflow is caught.
  constexpr uint64_t kLimite = static_cast<uint64_t>(INT64_MAX) + 1;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    // Tested before multiplying, so v cannot wrap. With v at 922337203685477580 in base 10, a
    // digit 8 still fits and gives 2^63, while a 9 lowers the quotient to 922337203685477579 and
    // is refused.
    if (v > (kLimite - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (!negativo && v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  // 2^63 does not fit a positive int64_t, so that magnitude becomes INT64_MIN directly instead of
  // being cast and negated.
  const int64_t r = negativo ? (v == kLimite ? INT64_MIN : -static_cast<int64_t>(v)) : static_cast<int64_t>(v);
  if (r < minimo || r > maximo) return std::nullopt;
  return r;
}

// Aparar removes tabs and line ends, which TextoParaInteiro alone would refuse. "$10" gives
// nullopt here.
std::optional<int64_t> TextoParaInteiroDecimal(std::string_view texto) {
  return TextoParaInteiro(Aparar(texto), INT64_MIN, INT64_MAX, false);
}

}  // namespace uTexto
