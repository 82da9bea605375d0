// uTexto: text inside the program is UTF-8; these are the conversions at its edges
// (Windows-1252 and ISO-8859-1 for the databases, the log file and the exchange files) and the
// character-wise helpers that count characters, never bytes. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace uTexto {

enum class TCharSet { WIN1252, ISO8859_1 };

// Raised when a character has no place in the target character set.
class ErroConversao : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// UTF-8 to the 8-bit set. With `substituto` 0 a character the set lacks raises ErroConversao
// naming it; otherwise it is written as `substituto` (the log writes '?'). Malformed UTF-8
// bytes are taken one by one as Windows-1252 (text from an 8-bit source that slipped in).
std::string De8Bits(std::string_view texto, TCharSet cs);  // 8-bit -> UTF-8
std::string Para8Bits(std::string_view utf8, TCharSet cs, char substituto = 0);

bool Utf8Valido(std::string_view texto);

// The UTF-8 decoder: what the sequence that starts at texto[pos] (pos < size) holds.
//  - Valido: the character `codigo`, in `bytes` bytes (one for a byte below 0x80);
//  - Invalido: no character: a byte that begins no sequence (`bytes` 1), a lead byte followed by
//    one that does not continue it (`bytes` counts the lead and the continuations before that
//    byte), or an overlong form, a surrogate or a value past U+10FFFF (`bytes` the sequence);
//  - Cortado: the text ends inside the sequence (`bytes` what there is of it).
// Every reader of UTF-8 in the program decodes through it; each decides what an invalid or cut
// sequence becomes. Inline: the log and the XML writer decode every character of their text.
struct TSequenciaUtf8 {
  enum TTipo : unsigned char { Valido, Invalido, Cortado };
  TTipo tipo;
  unsigned char bytes;
  char32_t codigo;
};
inline TSequenciaUtf8 LerUtf8(std::string_view texto, size_t pos) noexcept {
  const auto b0 = static_cast<unsigned char>(texto[pos]);
  if (b0 < 0x80) return {TSequenciaUtf8::Valido, 1, b0};
  unsigned char n;
  char32_t c, minimo;
  if ((b0 & 0xE0) == 0xC0) {
    n = 1, c = b0 & 0x1F, minimo = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2, c = b0 & 0x0F, minimo = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3, c = b0 & 0x07, minimo = 0x10000;
  } else {
    return {TSequenciaUtf8::Invalido, 1, 0};
  }
  for (unsigned char k = 1; k <= n; ++k) {
    if (pos + k >= texto.size()) return {TSequenciaUtf8::Cortado, k, 0};
    const auto b = static_cast<unsigned char>(texto[pos + k]);
    if ((b & 0xC0) != 0x80) return {TSequenciaUtf8::Invalido, k, 0};
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimo || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
    return {TSequenciaUtf8::Invalido, static_cast<unsigned char>(n + 1), 0};
  return {TSequenciaUtf8::Valido, static_cast<unsigned char>(n + 1), c};
}

// Decodes one code point at `pos`, advancing it; invalid bytes decode as their Windows-1252
// meaning, one byte at a time.
char32_t ProximoCodigo(std::string_view texto, size_t& pos);
// The UTF-8 encoder: writes the one to four bytes of `codigo` (at most U+10FFFF) at `destino`
// and returns the position after them. Defined here, inline, because the log encodes the
// characters of every line through it, into room it made beforehand.
inline char* EscreverUtf8(char* destino, char32_t codigo) noexcept {
  if (codigo < 0x80) {
    *destino++ = static_cast<char>(codigo);
  } else if (codigo < 0x800) {
    *destino++ = static_cast<char>(0xC0 | (codigo >> 6));
    *destino++ = static_cast<char>(0x80 | (codigo & 0x3F));
  } else if (codigo < 0x10000) {
    *destino++ = static_cast<char>(0xE0 | (codigo >> 12));
    *destino++ = static_cast<char>(0x80 | ((codigo >> 6) & 0x3F));
    *destino++ = static_cast<char>(0x80 | (codigo & 0x3F));
  } else {
    *destino++ = static_cast<char>(0xF0 | (codigo >> 18));
    *destino++ = static_cast<char>(0x80 | ((codigo >> 12) & 0x3F));
    *destino++ = static_cast<char>(0x80 | ((codigo >> 6) & 0x3F));
    *destino++ = static_cast<char>(0x80 | (codigo & 0x3F));
  }
  return destino;
}
// Appends the UTF-8 bytes of `codigo` (EscreverUtf8's) to `destino`.
void AcrescentarUtf8(std::string& destino, char32_t codigo);
// The Windows-1252 byte of the code point, or -1 when that code page lacks it.
int CodigoParaCp1252(char32_t codigo);

size_t ContarCaracteres(std::string_view utf8);
// The first `n` characters of the text.
std::string PrimeirosCaracteres(std::string_view utf8, size_t n);

// Upper case of Latin letters, accented ones included (ç -> Ç, ã -> Ã), independent of the
// process locale.
std::string Maiusculas(std::string_view utf8);
char32_t MaiusculaDe(char32_t c);

// Without leading and trailing characters of code 32 or less.
std::string Aparar(std::string_view texto);

bool IgualSemCaixa(std::string_view a, std::string_view b);  // ASCII letters only

// The one reading of an integer text, as the system's settings and fields write it: leading
// blanks, an optional sign, then decimal digits, or (when `hexadecimal`) hexadecimal digits after
// "$", "0x" or "0X"; nothing may follow. Empty text, any other character or a value outside
// [minimo, maximo] gives nullopt.
std::optional<int64_t> TextoParaInteiro(std::string_view texto, int64_t minimo = INT64_MIN, int64_t maximo = INT64_MAX,
                                        bool hexadecimal = true);
// The decimal form for values from outside (exchange documents, database text columns), whose
// blanks around the number (codes up to 32) are allowed.
std::optional<int64_t> TextoParaInteiroDecimal(std::string_view texto);

}  // namespace uTexto
