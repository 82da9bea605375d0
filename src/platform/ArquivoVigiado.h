// ArquivoVigiado: a file written often under one name (the day's activity log), kept open between
// writes and locked only while one is made, so that a write costs a lock, a look at the file, the
// write and an unlock rather than an open and a close as well.
//
// The name is checked under the lock at every Travar, through a watch on it (TVigiaDeNome) that
// hears of its deletion, renaming or replacement and of its folder's, or by a look at the path
// where the watch has heard something or cannot be trusted: when the name no longer leads to the
// file held open (deleted, renamed, replaced, another name asked for), the file held is closed and
// the name opened again, creating the file if need be. The lock is flock's, exclusive, taken
// without waiting: a file another program holds locked is left alone; on a file system without
// locks the file is written all the same.
//
// TUltimaEscrita tells whether anything else touched a file since a write of ours, from the
// file's status alone, so that a writer keeping the file's content in memory knows when to read
// it again. What the file must look like if nothing else touched it: the same device and inode,
// the size the write left, a modification time within the bracket of real-time clock readings
// taken right before and right after the write (the kernel stamps files with a clock that is
// never ahead of the real-time one and lags it by at most a tick or two, which the bracket's
// start allows for), and a change time no later than the bracket's end. Checking the times
// against the bracket, rather than reading the file's times back after the write, spares a call
// per write. A change by another program that keeps the size and the inode and is stamped within
// the same tick of the kernel's clock as our write cannot be told apart.
//
// Errors are returned as error numbers, never raised: the log must not raise.
//
// Thread-safety: none; one owner, or a lock around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/VigiaDeNome.h"

namespace plataforma {

// What the kernel tells of a file: its identity, its size and two of its times (nanoseconds
// since 1970).
struct TEstadoArquivo {
  uint64_t dispositivo = 0;
  uint64_t inode = 0;
  uint64_t tamanho = 0;
  int64_t modificacaoNs = 0;  // of its content
  int64_t mudancaNs = 0;      // of its status (ctime)
};

class TUltimaEscrita {
 public:
  // The real-time clock, in nanoseconds since 1970: read right before a write, for Registrar.
  static int64_t Relogio() noexcept;

  // The write that began at `inicio` (a Relogio reading taken before it) into the file whose
  // status, taken before the write, is `arquivo` left that file `tamanho` bytes long; the
  // bracket's end is read now, so call this right after the write.
  void Registrar(const TEstadoArquivo& arquivo, uint64_t tamanho, int64_t inicio) noexcept;
  // Nothing registered: Confere answers false until the next Registrar.
  void Esquecer() noexcept;
  // Whether `estado` (a status taken since) is the file as the registered write left it.
  bool Confere(const TEstadoArquivo& estado) const noexcept;

 private:
  bool FValida = false;
  uint64_t FDispositivo = 0;
  uint64_t FInode = 0;
  uint64_t FTamanho = 0;
  int64_t FInicio = 0;  // the real-time clock right before the write
  int64_t FFim = 0;     // and right after it
};

class TArquivoVigiado {
 public:
  TArquivoVigiado() = default;
  TArquivoVigiado(const TArquivoVigiado&) = delete;
  TArquivoVigiado& operator=(const TArquivoVigiado&) = delete;
  ~TArquivoVigiado();  // closes the file, which drops its lock

  // Opens (or keeps) the file at `caminho`, read and write, creating it with mode 0666 (less the
  // umask) when missing, and locks it; `estado` gets its status, taken under the lock. Returns 0
  // then. Otherwise an error number, nothing locked: EWOULDBLOCK when another program holds the
  // file's lock, ENOENT when the folder is missing (the caller may create it and call again), or
  // the error of the call that failed.
  int Travar(const std::string& caminho, TEstadoArquivo& estado) noexcept;
  // Drops the lock, keeping the file open.
  void Destravar() noexcept;
  // Closes the file (which also drops its lock); the next Travar opens the name again.
  void Fechar() noexcept;

  // Calls on the file locked by Travar, EINTR-safe, returning 0 or the error number. LerEm reads
  // up to `n` bytes at `posicao` (short only at the end of the file) into `lidos`; GravarEm
  // writes every byte of `dados` at `posicao`; Truncar cuts (or extends) the file to `tamanho`.
  int LerEm(void* destino, size_t n, uint64_t posicao, size_t& lidos) noexcept;
  int GravarEm(std::string_view dados, uint64_t posicao) noexcept;
  int Truncar(uint64_t tamanho) noexcept;

 private:
  // Locks the file held: 0, or EWOULDBLOCK when another program holds its lock.
  int Trancar() noexcept;

  int FFd = -1;
  std::string FCaminho;
  uint64_t FDispositivo = 0;
  uint64_t FInode = 0;
  TVigiaDeNome FVigia;  // on the name, set before it was last seen leading to FFd
};

}  // namespace plataforma
