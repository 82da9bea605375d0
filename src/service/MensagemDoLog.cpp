#include "service/MensagemDoLog.h"

#include "base/uTexto.h"

namespace MensagemDoLog {

void Normalizar(std::string_view mensagem, std::string& utf8, std::string& cp1252) {
  // Code points of 32 or less are single bytes of 32 or less (never part of a sequence, nor what
  // a stray byte or the upper case stands for): the ends are trimmed on the bytes.
  size_t i = 0, j = mensagem.size();
  while (i < j && static_cast<unsigned char>(mensagem[i]) <= 32) ++i;
  while (j > i && static_cast<unsigned char>(mensagem[j - 1]) <= 32) --j;
  const std::string_view m = mensagem.substr(i, j - i);
  // Written through pointers into room for the longest result: a byte becomes at most three in
  // UTF-8 (a stray byte standing for a character of three) and one in the code page.
  utf8.resize(m.size() * 3);
  cp1252.resize(m.size());
  char* u = utf8.data();
  char* w = cp1252.data();
  size_t pos = 0;
  while (pos < m.size()) {
    const auto b = static_cast<unsigned char>(m[pos]);
    if (b < 0x80) {
      char c;
      if (b >= 0x20 && b != 0x7F) {
        c = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
      } else if (b == '\r' || b == '\n') {
        c = ' ';
        if (b == '\r' && pos + 1 < m.size() && m[pos + 1] == '\n') ++pos;
      } else {
        c = '?';
      }
      ++pos;
      *u++ = c;
      *w++ = c;
      continue;
    }
    if (const uTexto::TSequenciaUtf8 seq = uTexto::LerUtf8(m, pos);
        seq.tipo == uTexto::TSequenciaUtf8::Valido && seq.codigo >= 0xA0 && seq.codigo < 0xFF && seq.codigo != 0xB5) {
      // A Latin-1 letter or sign (U+00A0 to U+00FE, past the C1 controls), the accents of
      // Portuguese among them: its upper case and its byte in the code page worked out here.
      const auto c = seq.codigo;
      const auto maiuscula = static_cast<unsigned char>(c >= 0xE0 && c != 0xF7 ? c - 32 : c);
      u = uTexto::EscreverUtf8(u, maiuscula);
      *w++ = static_cast<char>(maiuscula);
      pos += seq.bytes;
      continue;
    }
    // Decoded through a copy of the position, so that the position itself stays in a register
    // for the loop over plain bytes above.
    size_t depois = pos;
    const char32_t c = uTexto::MaiusculaDe(uTexto::ProximoCodigo(m, depois));
    pos = depois;
    if (c < 0xA0) {
      // The upper case of a few letters is a plain one (ı -> I); the C1 controls are written
      // as '?'.
      const char c7 = c < 0x80 && c >= 0x20 && c != 0x7F ? static_cast<char>(c) : '?';
      *u++ = c7;
      *w++ = c7;
      continue;
    }
    // Every character here is at least U+00A0 and, from one to four bytes of UTF-8 or a stray
    // byte, at most U+10FFFF: at most as many bytes in UTF-8 as it took in the message, or three
    // for a stray byte.
    u = uTexto::EscreverUtf8(u, c);
    const int c8 = uTexto::CodigoParaCp1252(c);
    *w++ = c8 >= 0 ? static_cast<char>(c8) : '?';
  }
  utf8.resize(static_cast<size_t>(u - utf8.data()));
  cp1252.resize(static_cast<size_t>(w - cp1252.data()));
}

}  // namespace MensagemDoLog
