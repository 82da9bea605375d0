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
