#include "exchange/FonteXML.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "exchange/ValidacaoXML.h"

namespace FonteXML {

void TVerificadorUtf8::Acrescentar(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n && valido_; ++i) {
    const unsigned char b = p[i];
    if (faltam_ > 0) {
      if ((b & 0xC0) != 0x80) {
        valido_ = false;
      } else {
        codigo_ = (codigo_ << 6) | (b & 0x3F);
        if (--faltam_ == 0 && (codigo_ < minimo_ || (codigo_ >= 0xD800 && codigo_ <= 0xDFFF) || codigo_ > 0x10FFFF))
          valido_ = false;
      }
    } else if (b >= 0x80) {
      nao_ascii_ = true;
      if ((b & 0xE0) == 0xC0) {
        faltam_ = 1, codigo_ = b & 0x1F, minimo_ = 0x80;
      } else if ((b & 0xF0) == 0xE0) {
        faltam_ = 2, codigo_ = b & 0x0F, minimo_ = 0x800;
      } else if ((b & 0xF8) == 0xF0) {
        faltam_ = 3, codigo_ = b & 0x07, minimo_ = 0x10000;
      } else {
        valido_ = false;
      }
    }
  }
}

int TFonte::Ler(void* contexto, char* destino, int n) {
  TFonte& f = *static_cast<TFonte*>(contexto);
  if (n <= 0 || f.falha_ || (f.parar_ != nullptr && f.parar_->Houve())) return 0;
  try {
    if (f.inicio_ == f.fim_bloco_ && f.Encher() == 0) return 0;
    const size_t k = std::min(static_cast<size_t>(n), f.fim_bloco_ - f.inicio_);
    std::memcpy(destino, f.bloco_.get() + f.inicio_, k);
    f.inicio_ += k;
    return static_cast<int>(k);
  } catch (...) {
    f.falha_ = std::current_exception();
    return -1;
  }
}

size_t TFonte::Encher() {
  const size_t lidos = arquivo_.Ler(posicao_, bloco_.get(), kBloco);
  posicao_ += lidos;
  inicio_ = 0;
  fim_bloco_ = lidos;
  if (verificar_) utf8_.Acrescentar(bloco_.get(), lidos);
  if (lidos < kBloco) fim_ = true;  // a read is short only at the end of the file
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
