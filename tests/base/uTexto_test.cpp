/*
 * Checks the text layer where UTF-8 meets the 8-bit character sets, then the helpers for counting,
 * cutting, upper case, trimming and reading integers. The conversion tests lean on one another:
 * the byte table is compared through the Utf8 helper, whose encoder is itself checked against
 * literal bytes further down. Invalid UTF-8 is expected to decode as Windows-1252 instead of
 * failing, and the conversion to 8 bits relies on the same rule.
 */
#include "base/uTexto.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using uTexto::TCharSet;

// Windows-1252 0x80..0x9F as published by Microsoft; the five unassigned bytes travel as the C1
// control of the same value.
constexpr char32_t kAlto[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Encodes one code point into a fresh string, so the tests can write their expectations as
// numbers.
std::string Utf8(char32_t c) {
  std::string s;
  uTexto::AcrescentarUtf8(s, c);
  return s;
}

TEST(Windows1252, EveryByteMapsBothWays) {
  for (int b = 0; b < 256; ++b) {
    // Only 0x80 to 0x9F differ from the byte's own value: 0x80 becomes U+20AC here, while the
    // ISO8859_1 check below expects U+0080.
    const char32_t esperado = (b >= 0x80 && b <= 0x9F) ? kAlto[b - 0x80] : static_cast<char32_t>(b);
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Utf8(esperado), uTexto::De8Bits(byte, TCharSet::WIN1252)) << b;
    EXPECT_EQ(byte, uTexto::Para8Bits(Utf8(esperado), TCharSet::WIN1252)) << b;
    EXPECT_EQ(Utf8(static_cast<char32_t>(b)), uTexto::De8Bits(byte, TCharSet::ISO8859_1)) << b;
  }
}

TEST(Windows1252, MissingCharactersRaiseOrTakeTheSubstitute) {
  // The substitute stands for a whole character: the emoji takes four bytes in UTF-8 but leaves a
  // single question mark. The euro has a byte in WIN1252 and none in ISO8859_1.
  EXPECT_EQ("caf\xE9 ? \x80", uTexto::Para8Bits("café 😀 €", TCharSet::WIN1252, '?'));
  EXPECT_EQ("caf\xE9 ? ?", uTexto::Para8Bits("café 😀 €", TCharSet::ISO8859_1, '?'));
  // With no substitute given, a character the set lacks raises instead of being lost silently.
  EXPECT_THROW(uTexto::Para8Bits("Ω", TCharSet::WIN1252), uTexto::ErroConversao);
  EXPECT_THROW(uTexto::Para8Bits("€", TCharSet::ISO8859_1), uTexto::ErroConversao);
  // A stray 8-bit byte inside UTF-8 text is taken as Windows-1252 and goes out unchanged.
  EXPECT_EQ(
      "a\xE9"
      "b\x80",
      uTexto::Para8Bits("a\xE9"
                        "b\x80",
                        TCharSet::WIN1252));
}

// A bad sequence gives up one byte at a time, and decoding resumes at the very next byte. So C3
// followed by a parenthesis yields Ã and keeps the parenthesis, and the overlong C0 80 yields À
// and the euro sign. ProximoCodigo has to advance pos on every call, or the loop below would not
// end.
TEST(Utf8, InvalidSequencesDecodeByteByByteAsWindows1252) {
  struct Caso {
    std::string texto;
    std::u32string codigos;
  } casos[] = {
      {"a\xC3\xA7", U"aç"},
      {"\xF0\x9F\x98\x80", U"😀"},
      {"\xC3", U"Ã"},                      // truncated at the end
      {"\xC3(", U"Ã("},                    // bad continuation
      {"\xC0\x80", U"À€"},                 // overlong
      {"\xED\xA0\x80", U"í\u00A0€"},       // surrogate
      {"\xF4\x90\x80\x80", U"ô\u0090€€"},  // past U+10FFFF
      {"\xE2\x82", U"â‚"},                 // truncated three-byte form
  };
  for (const auto& c : casos) {
    std::u32string r;
    size_t pos = 0;
    while (pos < c.texto.size()) r.push_back(uTexto::ProximoCodigo(c.texto, pos));
    EXPECT_EQ(c.codigos, r) << c.texto;
    // Counting must follow the same rule as decoding, or lengths and cuts would disagree on
    // damaged text.
    EXPECT_EQ(c.codigos.size(), uTexto::ContarCaracteres(c.texto));
  }
  EXPECT_TRUE(uTexto::Utf8Valido("ação 😀"));
  EXPECT_FALSE(uTexto::Utf8Valido("a\xE7\xE3o"));
  EXPECT_FALSE(uTexto::Utf8Valido("\xC3"));
}

// The values sit on both sides of each length change: 7F and 80, 7FF and 800, FFFF and 10000, up
// to the last code point, 10FFFF.
TEST(Utf8, EachCodePointIsEncodedInTheShortestFormAndDecodesBack) {
  struct Caso {
    char32_t codigo;
    std::string bytes;
  } casos[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE7, "\xC3\xA7"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : casos) {
    char room[8] = {};
    char* fim = uTexto::EscreverUtf8(room, c.codigo);
    // The returned pointer marks the end of the bytes, so U+0000 counts as one byte; reading room
    // as a C string would give an empty text.
    EXPECT_EQ(c.bytes, std::string(room, fim)) << static_cast<uint32_t>(c.codigo);
    EXPECT_EQ(c.bytes, Utf8(c.codigo));
    size_t pos = 0;
    EXPECT_EQ(c.codigo, uTexto::ProximoCodigo(c.bytes, pos));
    EXPECT_EQ(c.bytes.size(), pos);
  }
}

// The word has 4 characters in 6 bytes; its first two characters take 3 bytes, and a limit past
// the end returns the whole text.
TEST(Texto, CountsAndCutsCharactersNotBytes) {
  EXPECT_EQ(4u, uTexto::ContarCaracteres("ação"));
  EXPECT_EQ("aç", uTexto::PrimeirosCaracteres("ação", 2));
  EXPECT_EQ("ação", uTexto::PrimeirosCaracteres("ação", 10));
  EXPECT_EQ("", uTexto::PrimeirosCaracteres("ação", 0));
}

// The C locale knows no accented letters, so the result can't come from the C library's toupper.
// Adding or subtracting 32 is not enough either: × and ÷ are 32 apart yet must stay as they are,
// and ÿ maps to Ÿ, outside Latin-1.
TEST(Texto, UpperCaseCoversAccentedLettersWhateverTheLocale) {
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ("ÇÃÉÔÀÜÑ", uTexto::Maiusculas("çãéôàüñ"));
  EXPECT_EQ("AÇÃO É ÔCA Ÿ ŒŠŽ ÀÁÂÃÄÅÆÈÊËÌÍÎÏÐÒÓÕÖØÙÚÛÝÞ ß ×÷ 123",
            uTexto::Maiusculas("ação é ôca ÿ œšž àáâãäåæèêëìíîïðòóõöøùúûýþ ß ×÷ 123"));
  EXPECT_EQ("ŁĄĘŃ", uTexto::Maiusculas("łąęń"));
}

TEST(Texto, TrimRemovesCodesUpTo32) {
  EXPECT_EQ("a b", uTexto::Aparar("\t\r\n\x01 a b \x1F"));
  EXPECT_EQ("", uTexto::Aparar(" \t "));
  // 0x7F is above 32 and stays. The literals are split because the hexadecimal escape would
  // otherwise swallow the letter a as another digit.
  EXPECT_EQ(
      "\x7F"
      "a",
      uTexto::Aparar(" \x7F"
                     "a "));
}

// Both $ and 0x introduce hexadecimal, after the sign if there is one: -$10 is -16. Blanks are
// accepted in front but not behind. INT64_MIN must be read although its magnitude does not fit a
// positive int64_t.
TEST(Texto, IntegersInDecimalAndHexadecimal) {
  struct Caso {
    const char* texto;
    std::optional<int64_t> valor;
  } casos[] = {
      {"12", 12},
      {"-12", -12},
      {"+7", 7},
      {"  42", 42},
      {"$1F", 31},
      {"0x1f", 31},
      {"0X0BEA", 3050},
      {"-$10", -16},
      {"", {}},
      {"0x", {}},
      {"$", {}},
      {"-", {}},
      {"12 ", {}},
      {"12.5", {}},
      {"1e3", {}},
      {"abc", {}},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", {}},
      {"$FFFFFFFFFFFFFFFFF", {}},
  };
  for (const auto& c : casos) EXPECT_EQ(c.valor, uTexto::TextoParaInteiro(c.texto)) << c.texto;
  // A number outside the given limits yields no value, not a clamped one; the limits themselves
  // are accepted.
  EXPECT_EQ(std::nullopt, uTexto::TextoParaInteiro("2147483648", INT32_MIN, INT32_MAX));
  EXPECT_EQ(INT32_MIN, uTexto::TextoParaInteiro("-2147483648", INT32_MIN, INT32_MAX));
}

// Unlike TextoParaInteiro, this form accepts blanks on both sides and refuses hexadecimal; the
// sign must touch the digits.
TEST(TextoParaInteiroDecimal, OptionalSignDigitsAndBlanksAround) {
  EXPECT_EQ(uTexto::TextoParaInteiroDecimal("42"), 42);
  EXPECT_EQ(uTexto::TextoParaInteiroDecimal("  -17 "), -17);
  EXPECT_EQ(uTexto::TextoParaInteiroDecimal("+5"), 5);
  EXPECT_EQ(uTexto::TextoParaInteiroDecimal("9223372036854775807"), INT64_MAX);
  for (const char* ruim : {"", "  ", "1.0", "12a", "+-1", "- 1", "+", "0x1F", "9223372036854775808", "1 2"})
    EXPECT_FALSE(uTexto::TextoParaInteiroDecimal(ruim).has_value()) << "'" << ruim << "'";
}

}  // namespace
