/*
 * Fits UTF-8 text to a width in characters, adding fill on one side or cutting the end, and
 * extracts decimal digits.
 */
#include "base/uUtilTexto.h"

#include "base/uTexto.h"

namespace uUtilTexto {
namespace {

std::string Repetir(char32_t c, size_t n) {
  std::string um;
  uTexto::AcrescentarUtf8(um, c);
  std::string r;
  r.reserve(um.size() * n);
  for (size_t i = 0; i < n; ++i) r += um;
  return r;
}

}  // namespace

std::string CompletarDireita(std::string_view texto, int largura, char32_t preenchimento) {
  if (largura <= 0) return {};
  const size_t n = static_cast<size_t>(largura);
  const size_t tem = uTexto::ContarCaracteres(texto);
  if (tem >= n) return uTexto::PrimeirosCaracteres(texto, n);
  // The return above leaves tem below n, so the unsigned difference cannot wrap. "ção" at width 5
  // counts as 3 characters, not 5 bytes, and gets 2 fills.
  return std::string(texto) + Repetir(preenchimento, n - tem);
}

std::string CompletarEsquerda(std::string_view texto, int largura, char32_t preenchimento) {
  if (largura <= 0) return {};
  const size_t n = static_cast<size_t>(largura);
  const size_t tem = uTexto::ContarCaracteres(texto);
  if (tem >= n) return uTexto::PrimeirosCaracteres(texto, n);
  return Repetir(preenchimento, n - tem) + std::string(texto);
}

std::string SomenteNumeros(std::string_view texto) {
  std::string r;
  // Bytes of multi-byte UTF-8 characters are 0x80 or more, so none can pass for a digit.
  for (const char c : texto)
    if (c >= '0' && c <= '9') r.push_back(c);
  return r;
}

}  // namespace uUtilTexto
