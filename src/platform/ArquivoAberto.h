// ArquivoAberto: a file from outside (an incoming exchange file, config.ini) opened once and read
// through that one descriptor, so that every pass over it (validation, loading) reads the same
// file, whatever happens to its name meanwhile.
//
// The name is opened without following a symbolic link and without blocking (a FIFO would
// otherwise hold the caller until a writer comes), and only a regular file is kept: a link, a
// FIFO, a device or a socket is refused with an error naming the path and what it is. A folder is
// reported as no file at all, like a missing name, since a folder whose name matches a file mask
// is not one of our files.
//
// Before the name is deleted, MesmoArquivo tells whether it still refers to the file that was
// read, unchanged (same device, inode, size and modification time), so that a newer file moved
// into place meanwhile is never deleted unread.
//
// Thread-safety: reads use pread and keep no position, so one object may be read by several
// passes one after the other or by several threads at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace plataforma {

// A name that is not a regular file (link, FIFO, device, socket), or a call on a file that failed:
// then ErroSistema is that call's error number.
class ErroArquivo : public std::runtime_error {
 public:
  explicit ErroArquivo(const std::string& mensagem, int erro_sistema = 0)
      : std::runtime_error(mensagem), FErroSistema(erro_sistema) {}
  int ErroSistema() const { return FErroSistema; }

 private:
  int FErroSistema;
};

class TArquivoAberto {
 public:
  // Opens `caminho` for reading. nullopt when there is no such name or it is a folder; raises
  // ErroArquivo "Arquivo \"<caminho>\" não é um arquivo comum (<what it is>)" for anything else
  // that is not a regular file, and "Não foi possível abrir o arquivo \"<caminho>\": (<errno>)
  // <text>" when it cannot be opened (no permission, say).
  static std::optional<TArquivoAberto> Abrir(const std::string& caminho);

  TArquivoAberto(TArquivoAberto&& o) noexcept;
  TArquivoAberto& operator=(TArquivoAberto&& o) noexcept;
  TArquivoAberto(const TArquivoAberto&) = delete;
  TArquivoAberto& operator=(const TArquivoAberto&) = delete;
  ~TArquivoAberto();

  const std::string& Caminho() const { return FCaminho; }
  int Descritor() const { return FFd; }
  // The size and the modification time (nanoseconds since 1970) when opened.
  uint64_t Tamanho() const { return FTamanho; }
  int64_t ModificacaoNs() const { return FMtimeS * 1000000000 + FMtimeNs; }

  // Reads up to `n` bytes at `posicao` (EINTR-safe; short only at the end of the file). Returns
  // the count read, 0 at the end. A failed read raises ErroArquivo.
  size_t Ler(uint64_t posicao, void* destino, size_t n) const;
  // The whole file as bytes, up to `maximo` bytes (more raises ErroArquivo).
  std::string LerTudo(size_t maximo) const;

  // Whether the name still refers to this file and the file is unchanged since it was opened:
  // same device and inode under the name (not following a link), same size and modification time.
  bool MesmoArquivo() const;

 private:
  TArquivoAberto(std::string caminho, int fd, dev_t dispositivo, ino_t inode, uint64_t tamanho, int64_t mtime_s,
                 int64_t mtime_ns);
  std::string FCaminho;
  int FFd = -1;
  dev_t FDispositivo = 0;
  ino_t FInode = 0;
  uint64_t FTamanho = 0;
  int64_t FMtimeS = 0;
  int64_t FMtimeNs = 0;
};

}  // namespace plataforma
