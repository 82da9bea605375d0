#include "backoffice/Encriptacao.h"

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "base/uTexto.h"

namespace Encriptacao {

namespace {

// The text as UTF-16 code units.
std::vector<uint16_t> Unidades(std::string_view utf8) {
  std::vector<uint16_t> r;
  r.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = uTexto::ProximoCodigo(utf8, pos);
    if (c > 0xFFFF) {
      const char32_t v = c - 0x10000;
      r.push_back(static_cast<uint16_t>(0xD800 + (v >> 10)));
      r.push_back(static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      r.push_back(static_cast<uint16_t>(c));
    }
  }
  return r;
}

// The key's codes; nullopt when it is empty or holds a code of 256 or more.
std::optional<std::vector<uint16_t>> Chave(std::string_view chave) {
  std::vector<uint16_t> k = Unidades(chave);
  if (k.empty()) return std::nullopt;
  for (const uint16_t c : k)
    if (c > 255) return std::nullopt;
  return k;
}

int ValorHexa(uint16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The number written by up to two characters from `p` (0-based); nullopt when there is none or
// one is not a hexadecimal digit.
std::optional<int> LerPar(const std::vector<uint16_t>& t, size_t p) {
  if (p >= t.size()) return std::nullopt;
  int valor = 0;
  for (size_t i = p; i < p + 2 && i < t.size(); ++i) {
    const int d = ValorHexa(t[i]);
    if (d < 0) return std::nullopt;
    valor = valor * 16 + d;
  }
  return valor;
}

void EscreverPar(std::string& r, int v) {
  static const char kDigitos[] = "0123456789ABCDEF";
  r.push_back(kDigitos[(v >> 4) & 0xF]);
  r.push_back(kDigitos[v & 0xF]);
}

// The start value: every value 0-255 equally likely, from a generator seeded once per thread.
int ValorInicial() {
  thread_local std::mt19937 gerador{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 255)(gerador);
}

std::string Embaralhar(std::string_view texto, const std::vector<uint16_t>& chave) {
  const std::vector<uint16_t> t = Unidades(texto);
  std::string r;
  r.reserve(2 + 2 * t.size());
  int anterior = ValorInicial();
  EscreverPar(r, anterior);
  size_t k = 0;
  for (const uint16_t c : t) {
    k = k < chave.size() ? k + 1 : 1;
    const int v = ((anterior + c) % 255) ^ chave[k - 1];
    EscreverPar(r, v);
    anterior = v;
  }
  return r;
}

std::string Desembaralhar(std::string_view texto, const std::vector<uint16_t>& chave) {
  const std::vector<uint16_t> t = Unidades(texto);
  const std::optional<int> inicio = LerPar(t, 0);
  if (!inicio) return {};
  int anterior = *inicio;
  std::string r;
  size_t k = 0;
  size_t p = 2;  // the third character, 0-based
  do {
    const std::optional<int> d = LerPar(t, p);
    if (!d) return {};
    k = k < chave.size() ? k + 1 : 1;
    const int e = *d ^ chave[k - 1];
    const int codigo = e > anterior ? e - anterior : e + 255 - anterior;
    uTexto::AcrescentarUtf8(r, static_cast<char32_t>(codigo));
    anterior = *d;
    p += 2;
  } while (p + 1 < t.size());  // as long as the 1-based position is below the length
  return r;
}

}  // namespace

std::string Encriptar(int acao, std::string_view texto, std::string_view chave) noexcept {
  try {
    if (acao != kEncriptar && acao != kDecriptar) return {};
    if (texto.empty()) return {};
    const std::optional<std::vector<uint16_t>> k = Chave(chave);
    if (!k) return {};
    return acao == kEncriptar ? Embaralhar(texto, *k) : Desembaralhar(texto, *k);
  } catch (...) {
    return {};
  }
}

}  // namespace Encriptacao
