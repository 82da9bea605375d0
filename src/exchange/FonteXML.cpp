/*
 * Feeds libxml2 from an open file through one buffered block. Ler copies out what the block still
 * holds and calls Encher when it is used up; Encher advances the file position and, when checking
 * is on, passes the new bytes to the UTF-8 verifier. The verifier carries a cut sequence between
 * calls, so blocks must reach it in file order. CodificacaoDecidida reads from offset 0 separately
 * and moves no source's position.
 */
#include "exchange/FonteXML.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/uTexto.h"
#include "exchange/ValidacaoXML.h"

namespace FonteXML {

void TVerificadorUtf8::Acrescentar(const unsigned char* p, size_t n) {
  size_t i = 0;
  // A sequence the last block cut: completed with the first bytes of this one.
  while (FValido && !FCortado.empty() && i < n) {
    // One byte at a time until the sequence is whole: with E2 82 held, a block starting with AC
    // completes it and the scan goes on at i = 1.
    FCortado.push_back(static_cast<char>(p[i++]));
    const uTexto::TSequenciaUtf8 seq = uTexto::LerUtf8(FCortado, 0);
    if (seq.tipo == uTexto::TSequenciaUtf8::Invalido) FValido = false;
    if (seq.tipo == uTexto::TSequenciaUtf8::Valido) FCortado.clear();
  }
  const std::string_view bloco(reinterpret_cast<const char*>(p), n);
  while (FValido && i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    FNaoAscii = true;
    const uTexto::TSequenciaUtf8 seq = uTexto::LerUtf8(bloco, i);
    if (seq.tipo == uTexto::TSequenciaUtf8::Invalido) {
      FValido = false;
    } else if (seq.tipo == uTexto::TSequenciaUtf8::Cortado) {
      FCortado.assign(bloco.substr(i));
      i = n;
    } else {
      i += seq.bytes;
    }
  }
}

int TFonte::Ler(void* contexto, char* destino, int n) {
  TFonte& f = *static_cast<TFonte*>(contexto);
  // Returning 0 tells libxml2 the input ended.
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
  // The views holding a NUL need explicit lengths: "<\0" taken as a C string would be "<" and
  // match nearly any XML file.
  if (comeca("\xEF\xBB\xBF") || comeca("\xFE\xFF") || comeca("\xFF\xFE") ||
      comeca(std::string_view("\0\0\xFE\xFF", 4)) || comeca(std::string_view("<\0", 2)) ||
      comeca(std::string_view("\0<", 2)))
    return true;
  if (comeca("<?xml")) {
    // Without "?>" in the bytes read, `fim` is npos and all of them are searched.
    const size_t fim = inicio.find("?>");
    if (inicio.substr(0, fim).find("encoding") != std::string::npos) return true;
  }
  return false;
}

}  // namespace FonteXML
