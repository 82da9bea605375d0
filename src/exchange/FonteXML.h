// FonteXML: the bytes of an exchange file as libxml2 reads them.
//
// A TFonte reads an opened file for libxml2 (an xmlInputReadCallback context) from a position of
// its own, in blocks of 64 KiB, optionally checking on the way that the bytes are UTF-8; a failed
// read cannot raise through libxml2's C frames, so it is kept and raised once the parser is done.
// CodificacaoDecidida tells whether the start of a file decides its encoding by itself.
//
// Thread-safety: each object belongs to one thread; the file it reads may be shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "platform/ArquivoAberto.h"

namespace ValidacaoXML {
class TCapturaErros;
}

namespace FonteXML {

constexpr size_t kBloco = 1 << 16;

// UTF-8 checked block by block, a sequence cut at the end of a block going on in the next, by the
// rules of uTexto::LerUtf8: no overlong form, no surrogate, nothing past U+10FFFF.
class TVerificadorUtf8 {
 public:
  void Acrescentar(const unsigned char* p, size_t n);
  bool Valido() const { return FValido; }
  bool Completo() const { return FCortado.empty(); }  // no sequence cut at the end
  bool NaoAscii() const { return FNaoAscii; }

 private:
  std::string FCortado;  // the bytes of a sequence the last block ended inside (at most 3)
  bool FValido = true;
  bool FNaoAscii = false;
};

// An opened file read for libxml2 (an xmlInputReadCallback context) from a position of its own,
// in blocks of 64 KiB. With `verificar` every byte read goes through a TVerificadorUtf8. A failed
// read cannot raise through libxml2: it is kept, the parser is told the input failed, and
// RelancarFalha raises it once the parser is done. Given `parar`, reading ends as soon as that
// capture holds an error, so a pass stopped at its first error reads no further.
class TFonte {
 public:
  TFonte(const plataforma::TArquivoAberto& arquivo, bool verificar)
      : FArquivo(arquivo), FVerificar(verificar), FBloco(new unsigned char[kBloco]) {}
  TFonte(const TFonte&) = delete;
  TFonte& operator=(const TFonte&) = delete;

  static int Ler(void* contexto, char* destino, int n);
  static int Fechar(void*) { return 0; }

  void PararCom(const ValidacaoXML::TCapturaErros* captura) { FParar = captura; }
  // Every byte of the file was read.
  bool Fim() const { return FFim; }
  bool NaoAscii() const { return FUtf8.NaoAscii(); }
  bool Utf8Invalido() const { return !FUtf8.Valido() || (FFim && !FUtf8.Completo()); }
  // Reads the rest of the file through the check, stopping at the first invalid byte.
  void VerificarResto() {
    while (!FFim && FUtf8.Valido()) {
      FInicio = FFimBloco;
      Encher();
    }
  }
  void RelancarFalha() const {
    if (FFalha) std::rethrow_exception(FFalha);
  }

 private:
  size_t Encher();

  const plataforma::TArquivoAberto& FArquivo;
  const bool FVerificar;
  std::unique_ptr<unsigned char[]> FBloco;
  uint64_t FPosicao = 0;
  size_t FInicio = 0, FFimBloco = 0;
  bool FFim = false;
  TVerificadorUtf8 FUtf8;
  const ValidacaoXML::TCapturaErros* FParar = nullptr;
  std::exception_ptr FFalha;
};

// The source of a reader, which owns it (and through it the file) and frees it when it closes.
class TFonteLeitor : public TFonte {
 public:
  explicit TFonteLeitor(std::shared_ptr<const plataforma::TArquivoAberto> arquivo)
      : TFonte(*arquivo, false), FDono(std::move(arquivo)) {}
  static int Fechar(void* contexto) {
    delete static_cast<TFonteLeitor*>(contexto);
    return 0;
  }

 private:
  std::shared_ptr<const plataforma::TArquivoAberto> FDono;
};

// What the start of a file says of its encoding: decided by a byte-order mark (or UTF-16/32
// without one) or by the declaration's encoding, or left to the bytes.
bool CodificacaoDecidida(const plataforma::TArquivoAberto& arquivo);

}  // namespace FonteXML
