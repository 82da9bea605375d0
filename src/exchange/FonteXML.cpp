#include "exchange/FonteXML.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "exchange/ValidacaoXML.h"

namespace FonteXML {

void TVerificadorUtf8::Acrescentar(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n && FValido; ++i) {
    const unsigned char b = p[i];
    if (FFaltam > 0) {
      if ((b & 0xC0) != 0x80) {
        FValido = false;
      } else {
        FCodigo = (FCodigo << 6) | (b & 0x3F);
        if (--FFaltam == 0 && (FCodigo < FMinimo || (FCodigo >= 0xD800 && FCodigo <= 0xDFFF) || FCodigo > 0x10FFFF))
          FValido = false;
      }
    } else if (b >= 0x80) {
      FNaoAscii = true;
      if ((b & 0xE0) == 0xC0) {
        FFaltam = 1, FCodigo = b & 0x1F, FMinimo = 0x80;
      } else if ((b & 0xF0) == 0xE0) {
        FFaltam = 2, FCodigo = b & 0x0F, FMinimo = 0x800;
      } else if ((b & 0xF8) == 0xF0) {
        FFaltam = 3, FCodigo = b & 0x07, FMinimo = 0x10000;
      } else {
        FValido = false;
      }
    }
  }
}

int TFonte::Ler(void* contexto, char* destino, int n) {
  TFonte& f = *static_cast<TFonte*>(contexto);
  if (n <= 0 || f.FFalha || (f.FParar != nullptr && f.FParar->Houve())) return 0;
  try {
    if (f.FInicio == f.FFimBloco && f.Encher() == 0) return 0;
    const size_t k = std::min(static_cast<size_t>(n), f.FFimBloco - f.FInicio);
    std::memcpy(destino, f.FBloco.get() + f.FInicio, k);
    f.FInicio += k;
    return static_cast<int>(k);
  } catch (...) {
    f.FFalha = std::current_exception();
    return -1;
  }
}

size_t TFonte::Encher() {
  const size_t lidos = FArquivo.Ler(FPosicao, FBloco.get(), kBloco);
  FPosicao += lidos;
  FInicio = 0;
  FFimBloco = lidos;
  if (FVerificar) FUtf8.Acrescentar(FBloco.get(), lidos);
  if (lidos < kBloco) FFim = true;  // a read is short only at the end of the file
  return lidos;
}

bool CodificacaoDecidida(const plataforma::TArquivoAberto& arquivo) {
  std::string inicio(1024, '\0');
  inicio.resize(arquivo.Ler(0, inicio.data(), inicio.size()));
  const auto comeca = [&inicio](std::string_view s) { return inicio.compare(0, s.size(), s) == 0; };
  if (comeca("\xEF\xBB\xBF") || comeca("\xFE\xFF") || comeca("\xFF\xFE") ||
      comeca(std::string_view("\0\0\xFE\xFF", 4)) || comeca(std::string_view("<\0", 2)) ||
      comeca(std::string_view("\0<", 2)))
    return true;
  if (comeca("<?xml")) {
    const size_t fim = inicio.find("?>");
    if (inicio.substr(0, fim).find("encoding") != std::string::npos) return true;
  }
  return false;
}

}  // namespace FonteXML
