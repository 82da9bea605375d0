// Interno: what the platform layer's units share and nobody above them uses: a file descriptor
// closed when it goes out of scope, and the one form of a failed call on a path.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/ArquivoAberto.h"
#include "platform/Arquivos.h"

namespace plataforma {

class TDescritor {
 public:
  explicit TDescritor(int fd) : FDescritor(fd) {}
  ~TDescritor() {
    if (FDescritor >= 0) ::close(FDescritor);
  }
  TDescritor(const TDescritor&) = delete;
  TDescritor& operator=(const TDescritor&) = delete;
  int Descritor() const { return FDescritor; }
  // Closes now; the error number of a failed close, or 0.
  int Fechar() {
    const int fd = FDescritor;
    FDescritor = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int FDescritor;
};

// Raises ErroArquivo "Não foi possível <acao> \"<caminho>\": <the system's text>" carrying `erro`.
[[noreturn]] inline void FalharArquivo(const char* acao, const std::string& caminho, int erro) {
  throw ErroArquivo(std::string("Não foi possível ") + acao + " \"" + caminho + "\": " + TextoErroSistema(erro), erro);
}

}  // namespace plataforma
