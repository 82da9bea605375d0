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

#include "platform/ArquivoAberto.h"

namespace ValidacaoXML {
class TCapturaErros;
}

namespace FonteXML {

constexpr size_t kBloco = 1 << 16;

// UTF-8 checked block by block, a sequence cut at the end of a block going on in the next, by the
// rules of uTexto::Utf8Valido: no overlong form, no surrogate, nothing past U+10FFFF.
class TVerificadorUtf8 {
 public:
  void Acrescentar(const unsigned char* p, size_t n);
  bool Valido() const { return valido_; }
  bool Completo() const { return faltam_ == 0; }  // no sequence cut at the end
  bool NaoAscii() const { return nao_ascii_; }

 private:
  int faltam_ = 0;
  char32_t codigo_ = 0;
  char32_t minimo_ = 0;
  bool valido_ = true;
  bool nao_ascii_ = false;
};

// An opened file read for libxml2 (an xmlInputReadCallback context) from a position of its own,
// in blocks of 64 KiB. With `verificar` every byte read goes through a TVerificadorUtf8. A failed
// read cannot raise through libxml2: it is kept, the parser is told the input failed, and
// RelancarFalha raises it once the parser is done. Given `parar`, reading ends as soon as that
// capture holds an error, so a pass stopped at its first error reads no further.
class TFonte {
 public:
  TFonte(const plataforma::TArquivoAberto& arquivo, bool verificar)
      : arquivo_(arquivo), verificar_(verificar), bloco_(new unsigned char[kBloco]) {}
  TFonte(const TFonte&) = delete;
  TFonte& operator=(const TFonte&) = delete;

  static int Ler(void* contexto, char* destino, int n);
  static int Fechar(void*) { return 0; }

  void PararCom(const ValidacaoXML::TCapturaErros* captura) { parar_ = captura; }
  // Every byte of the file was read.
  bool Fim() const { return fim_; }
  bool NaoAscii() const { return utf8_.NaoAscii(); }
  bool Utf8Invalido() const { return !utf8_.Valido() || (fim_ && !utf8_.Completo()); }
  // Reads the rest of the file through the check, stopping at the first invalid byte.
  void VerificarResto() {
    while (!fim_ && utf8_.Valido()) {
      inicio_ = fim_bloco_;
      Encher();
    }
  }
  void RelancarFalha() const {
    if (falha_) std::rethrow_exception(falha_);
  }

 private:
  size_t Encher();

  const plataforma::TArquivoAberto& arquivo_;
  const bool verificar_;
  std::unique_ptr<unsigned char[]> bloco_;
  uint64_t posicao_ = 0;
  size_t inicio_ = 0, fim_bloco_ = 0;
  bool fim_ = false;
  TVerificadorUtf8 utf8_;
  const ValidacaoXML::TCapturaErros* parar_ = nullptr;
  std::exception_ptr falha_;
};

// The source of a reader, which owns it (and through it the file) and frees it when it closes.
class TFonteLeitor : public TFonte {
 public:
  explicit TFonteLeitor(std::shared_ptr<const plataforma::TArquivoAberto> arquivo)
      : TFonte(*arquivo, false), dono_(std::move(arquivo)) {}
  static int Fechar(void* contexto) {
    delete static_cast<TFonteLeitor*>(contexto);
    return 0;
  }

 private:
  std::shared_ptr<const plataforma::TArquivoAberto> dono_;
};

// What the start of a file says of its encoding: decided by a byte-order mark (or UTF-16/32
// without one) or by the declaration's encoding, or left to the bytes.
bool CodificacaoDecidida(const plataforma::TArquivoAberto& arquivo);

}  // namespace FonteXML
