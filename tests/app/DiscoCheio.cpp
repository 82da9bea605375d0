// A full disk where the machine does not let the tests mount one: a library preloaded into the
// service (LD_PRELOAD) that makes the folders named in ORVENDO_DISCO_CHEIO_PASTAS (separated by
// ':') behave as small file systems of their own that are full.
//
// - Files under those folders may grow, all together, by ORVENDO_DISCO_CHEIO_BYTES bytes in this
//   process (0 when unset); past that, the calls that would make a file bigger fail with ENOSPC.
//   A write that finds only part of the room it needs writes that part and returns short, as a
//   real disk does: its caller's next call gets ENOSPC. Writes over bytes a file already has
//   need no room and pass. Room freed during the run (a file cut or deleted) is not given back:
//   the disk stays as full as it was filled.
// - Growing a file by ftruncate or fallocate counts like writing its bytes (a file system without
//   sparse files), and fails the same way.
// - A rename or a link between one of those folders and anywhere else (or another of them) fails
//   with EXDEV, as between two file systems; the caller then has to copy the bytes, which needs
//   room.
//
// The calls covered (the service writes its files with write, pwrite, ftruncate and rename):
// write, pwrite, writev, pwritev, pwritev2, ftruncate, fallocate, posix_fallocate (and their 64
// forms), rename, renameat, renameat2, link, linkat. Files are told by the path of their
// descriptor (/proc/self/fd), so files opened in any way are covered.
//
// The first call refused writes one line on standard error ("[disco cheio] first refusal: ..."),
// and the end of a process that refused any writes how many ("[disco cheio] N calls refused"),
// so a test can tell that the library was loaded and did its work.
//
// In a build with AddressSanitizer, preload the sanitizer's runtime first (LD_PRELOAD=
// libasan.so.N:this library): its interceptors then call these, which call the C library's.
//
// The library carries no runtime of its own: it is built without sanitizers, calls nothing that
// writes through these same functions and allocates no memory of its own.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int kMaxPastas = 8;

// Plain data, zeroed before anything runs: no initialiser of its own may run after Iniciar's.
struct TEstado {
  char pastas[kMaxPastas][PATH_MAX];  // canonical, each ending with '/'
  size_t tamanhos[kMaxPastas];
  int n;
  uint64_t restante;  // bytes the files under the folders may still grow by
  uint64_t recusas;   // calls refused
  bool ativo;
};

TEstado g;
// Held from the check of the room to the end of the call that takes it, so that concurrent
// writers share the budget exactly.
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;

void Escrever2(const char* texto) {
  const size_t n = strlen(texto);
  // Straight to the kernel: standard error is never one of the folders, and this must not come
  // back through the interceptors.
  (void)syscall(SYS_write, 2, texto, n);
}

// `a` + "/" + `b` into `saida` (PATH_MAX bytes); false when it does not fit.
bool Juntar(char* saida, const char* a, const char* b) {
  const size_t na = strlen(a), nb = strlen(b);
  if (na + 1 + nb >= PATH_MAX) return false;
  memcpy(saida, a, na);
  saida[na] = '/';
  memcpy(saida + na + 1, b, nb + 1);
  return true;
}

// A path made canonical where its folder exists: the folder resolved, the last name appended.
// Writes into `saida` (PATH_MAX); false when it cannot.
bool Canonico(const char* caminho, char* saida) {
  char absoluto[PATH_MAX];
  if (caminho[0] == '/') {
    if (strlen(caminho) >= sizeof absoluto) return false;
    strcpy(absoluto, caminho);
  } else {
    if (getcwd(absoluto, sizeof absoluto) == nullptr) return false;
    const size_t a = strlen(absoluto);
    if (a + 1 + strlen(caminho) >= sizeof absoluto) return false;
    absoluto[a] = '/';
    strcpy(absoluto + a + 1, caminho);
  }
  // Strip trailing slashes (but keep "/").
  size_t n = strlen(absoluto);
  while (n > 1 && absoluto[n - 1] == '/') absoluto[--n] = '\0';
  if (realpath(absoluto, saida) != nullptr) return true;
  char* barra = strrchr(absoluto, '/');
  const char* nome = barra + 1;
  *barra = '\0';
  char pasta[PATH_MAX];
  if (realpath(barra == absoluto ? "/" : absoluto, pasta) == nullptr) return false;
  return Juntar(saida, strcmp(pasta, "/") == 0 ? "" : pasta, nome);
}

// The folder (index) a canonical path lies under, or -1.
int PastaDe(const char* canonico) {
  for (int i = 0; i < g.n; ++i) {
    if (strncmp(canonico, g.pastas[i], g.tamanhos[i]) == 0) return i;
    // The folder itself.
    if (strlen(canonico) + 1 == g.tamanhos[i] && strncmp(canonico, g.pastas[i], g.tamanhos[i] - 1) == 0) return i;
  }
  return -1;
}

int PastaDoCaminho(const char* caminho) {
  if (!g.ativo || caminho == nullptr) return -1;
  char c[PATH_MAX];
  return Canonico(caminho, c) ? PastaDe(c) : -1;
}

// A path relative to a folder descriptor, as an absolute one, in `saida`.
bool CaminhoEm(int pasta_fd, const char* caminho, char* saida) {
  if (caminho[0] == '/' || pasta_fd == AT_FDCWD) {
    if (strlen(caminho) >= PATH_MAX) return false;
    strcpy(saida, caminho);
    return true;
  }
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", pasta_fd);
  char pasta[PATH_MAX];
  const ssize_t n = readlink(link, pasta, sizeof pasta - 1);
  if (n <= 0) return false;
  pasta[n] = '\0';
  return Juntar(saida, pasta, caminho);
}

int PastaDoCaminhoEm(int pasta_fd, const char* caminho) {
  if (!g.ativo || caminho == nullptr) return -1;
  char c[PATH_MAX];
  return CaminhoEm(pasta_fd, caminho, c) ? PastaDoCaminho(c) : -1;
}

// Whether the descriptor is a regular file under one of the folders; its size in `tamanho`.
bool Vigiado(int fd, off_t& tamanho) {
  if (!g.ativo) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char caminho[PATH_MAX];
  const ssize_t n = readlink(link, caminho, sizeof caminho - 1);
  if (n <= 0) return false;
  caminho[n] = '\0';
  if (PastaDe(caminho) < 0) return false;
  tamanho = st.st_size;
  return true;
}

void Recusar(const char* chamada, int fd, uint64_t pedido) {
  if (g.recusas++ == 0) {
    char link[64], caminho[PATH_MAX] = "?";
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, caminho, sizeof caminho - 1);
    if (n > 0) caminho[n] = '\0';
    char linha[PATH_MAX + 128];
    snprintf(linha, sizeof linha, "[disco cheio] first refusal: %s of %llu bytes on %s (ENOSPC)\n", chamada,
             static_cast<unsigned long long>(pedido), caminho);
    Escrever2(linha);
  }
}

// How many of `pedido` bytes at `posicao` of a file of `tamanho` bytes fit in what is left, and
// takes their growth from it. Called with the mutex held.
uint64_t Caber(off_t tamanho, uint64_t posicao, uint64_t pedido) {
  const uint64_t t = tamanho < 0 ? 0 : static_cast<uint64_t>(tamanho);
  const uint64_t limite = t + g.restante;  // the file may reach this size
  const uint64_t cabe = posicao >= limite ? 0 : (pedido < limite - posicao ? pedido : limite - posicao);
  const uint64_t fim = posicao + cabe;
  if (fim > t) g.restante -= fim - t;
  return cabe;
}

// The C library's functions, looked up once.
template <typename F>
F Real(const char* nome) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, nome));
}

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using WritevFn = ssize_t (*)(int, const struct iovec*, int);
using PwritevFn = ssize_t (*)(int, const struct iovec*, int, off_t);
using Pwritev2Fn = ssize_t (*)(int, const struct iovec*, int, off_t, int);
using FtruncateFn = int (*)(int, off_t);
using FallocateFn = int (*)(int, int, off_t, off_t);
using PosixFallocateFn = int (*)(int, off_t, off_t);
using RenameFn = int (*)(const char*, const char*);
using RenameatFn = int (*)(int, const char*, int, const char*);
using Renameat2Fn = int (*)(int, const char*, int, const char*, unsigned int);
using LinkFn = int (*)(const char*, const char*);
using LinkatFn = int (*)(int, const char*, int, const char*, int);

struct TGuarda {
  TGuarda() { pthread_mutex_lock(&g_mutex); }
  ~TGuarda() { pthread_mutex_unlock(&g_mutex); }
};

// The write of `pedido` bytes at `posicao` (or at the descriptor's position when negative), with
// the room checked; `escrever(n)` does the real call for the first n bytes.
template <typename Escrita>
ssize_t Gravar(const char* chamada, int fd, uint64_t pedido, off_t posicao, Escrita escrever) {
  off_t tamanho = 0;
  if (pedido == 0 || !Vigiado(fd, tamanho)) return escrever(pedido);
  TGuarda guarda;
  // Sizes and positions are read again under the lock: another writer may have moved them.
  struct stat st;
  if (fstat(fd, &st) == 0) tamanho = st.st_size;
  uint64_t onde;
  if (posicao >= 0) {
    onde = static_cast<uint64_t>(posicao);
  } else if (fcntl(fd, F_GETFL) & O_APPEND) {
    onde = static_cast<uint64_t>(tamanho);
  } else {
    const off_t p = lseek(fd, 0, SEEK_CUR);
    onde = p < 0 ? static_cast<uint64_t>(tamanho) : static_cast<uint64_t>(p);
  }
  const uint64_t cabe = Caber(tamanho, onde, pedido);
  if (cabe == 0) {
    Recusar(chamada, fd, pedido);
    errno = ENOSPC;
    return -1;
  }
  return escrever(cabe);
}

// The first `n` bytes of an iovec list, in `saida` (at most `max` entries); the entries used.
int Cortar(const struct iovec* iov, int iovcnt, uint64_t n, struct iovec* saida, int max) {
  int k = 0;
  for (int i = 0; i < iovcnt && n > 0 && k < max; ++i) {
    saida[k] = iov[i];
    if (saida[k].iov_len > n) saida[k].iov_len = n;
    n -= saida[k].iov_len;
    ++k;
  }
  return k;
}

uint64_t Total(const struct iovec* iov, int iovcnt) {
  uint64_t t = 0;
  for (int i = 0; i < iovcnt; ++i) t += iov[i].iov_len;
  return t;
}

// A change of size to `novo` bytes, with the room checked; 0 or an error number.
int Crescer(const char* chamada, int fd, uint64_t novo) {
  off_t tamanho = 0;
  if (!Vigiado(fd, tamanho) || novo <= static_cast<uint64_t>(tamanho)) return 0;
  const uint64_t crescimento = novo - static_cast<uint64_t>(tamanho);
  if (crescimento > g.restante) {
    Recusar(chamada, fd, crescimento);
    return ENOSPC;
  }
  g.restante -= crescimento;
  return 0;
}

// A rename or link between a folder and anywhere else crosses file systems.
bool Atravessa(int de, int para) { return de != para; }

__attribute__((constructor)) void Iniciar() {
  const char* pastas = getenv("ORVENDO_DISCO_CHEIO_PASTAS");
  if (pastas == nullptr || *pastas == '\0') return;
  if (const char* b = getenv("ORVENDO_DISCO_CHEIO_BYTES")) g.restante = strtoull(b, nullptr, 10);
  const char* p = pastas;
  while (*p != '\0' && g.n < kMaxPastas) {
    const char* fim = strchr(p, ':');
    const size_t n = fim ? static_cast<size_t>(fim - p) : strlen(p);
    char pasta[PATH_MAX];
    if (n > 0 && n < sizeof pasta) {
      memcpy(pasta, p, n);
      pasta[n] = '\0';
      char c[PATH_MAX];
      if (Canonico(pasta, c) && Juntar(g.pastas[g.n], c, "")) {
        g.tamanhos[g.n] = strlen(g.pastas[g.n]);
        ++g.n;
      }
    }
    if (fim == nullptr) break;
    p = fim + 1;
  }
  g.ativo = g.n > 0;
}

__attribute__((destructor)) void Terminar() {
  if (g.recusas == 0) return;
  char linha[128];
  snprintf(linha, sizeof linha, "[disco cheio] %llu calls refused\n", static_cast<unsigned long long>(g.recusas));
  Escrever2(linha);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  static const WriteFn real = Real<WriteFn>("write");
  return Gravar("write", fd, n, -1, [&](uint64_t k) { return real(fd, buf, k); });
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t posicao) {
  static const PwriteFn real = Real<PwriteFn>("pwrite");
  if (posicao < 0) return real(fd, buf, n, posicao);
  return Gravar("pwrite", fd, n, posicao, [&](uint64_t k) { return real(fd, buf, k, posicao); });
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t posicao) {
  static const PwriteFn real = Real<PwriteFn>("pwrite64");
  if (posicao < 0) return real(fd, buf, n, posicao);
  return Gravar("pwrite", fd, n, posicao, [&](uint64_t k) { return real(fd, buf, k, posicao); });
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
  static const WritevFn real = Real<WritevFn>("writev");
  return Gravar("writev", fd, Total(iov, iovcnt), -1, [&](uint64_t k) {
    struct iovec corte[64];
    if (k == Total(iov, iovcnt)) return real(fd, iov, iovcnt);
    return real(fd, corte, Cortar(iov, iovcnt, k, corte, 64));
  });
}

ssize_t pwritev(int fd, const struct iovec* iov, int iovcnt, off_t posicao) {
  static const PwritevFn real = Real<PwritevFn>("pwritev");
  if (posicao < 0) return real(fd, iov, iovcnt, posicao);
  return Gravar("pwritev", fd, Total(iov, iovcnt), posicao, [&](uint64_t k) {
    struct iovec corte[64];
    if (k == Total(iov, iovcnt)) return real(fd, iov, iovcnt, posicao);
    return real(fd, corte, Cortar(iov, iovcnt, k, corte, 64), posicao);
  });
}

ssize_t pwritev64(int fd, const struct iovec* iov, int iovcnt, off_t posicao) {
  return pwritev(fd, iov, iovcnt, posicao);
}

ssize_t pwritev2(int fd, const struct iovec* iov, int iovcnt, off_t posicao, int flags) {
  static const Pwritev2Fn real = Real<Pwritev2Fn>("pwritev2");
  return Gravar("pwritev2", fd, Total(iov, iovcnt), posicao < 0 ? -1 : posicao, [&](uint64_t k) {
    struct iovec corte[64];
    if (k == Total(iov, iovcnt)) return real(fd, iov, iovcnt, posicao, flags);
    return real(fd, corte, Cortar(iov, iovcnt, k, corte, 64), posicao, flags);
  });
}

int ftruncate(int fd, off_t tamanho) {
  static const FtruncateFn real = Real<FtruncateFn>("ftruncate");
  if (tamanho < 0) return real(fd, tamanho);
  TGuarda guarda;
  if (const int erro = Crescer("ftruncate", fd, static_cast<uint64_t>(tamanho))) {
    errno = erro;
    return -1;
  }
  return real(fd, tamanho);
}

int ftruncate64(int fd, off_t tamanho) { return ftruncate(fd, tamanho); }

int fallocate(int fd, int modo, off_t posicao, off_t n) {
  static const FallocateFn real = Real<FallocateFn>("fallocate");
  if (posicao < 0 || n <= 0) return real(fd, modo, posicao, n);
  TGuarda guarda;
  if (const int erro = Crescer("fallocate", fd, static_cast<uint64_t>(posicao) + static_cast<uint64_t>(n))) {
    errno = erro;
    return -1;
  }
  return real(fd, modo, posicao, n);
}

int fallocate64(int fd, int modo, off_t posicao, off_t n) { return fallocate(fd, modo, posicao, n); }

int posix_fallocate(int fd, off_t posicao, off_t n) {
  static const PosixFallocateFn real = Real<PosixFallocateFn>("posix_fallocate");
  if (posicao < 0 || n <= 0) return real(fd, posicao, n);
  TGuarda guarda;
  if (const int erro = Crescer("posix_fallocate", fd, static_cast<uint64_t>(posicao) + static_cast<uint64_t>(n)))
    return erro;
  return real(fd, posicao, n);
}

int posix_fallocate64(int fd, off_t posicao, off_t n) { return posix_fallocate(fd, posicao, n); }

int rename(const char* de, const char* para) {
  static const RenameFn real = Real<RenameFn>("rename");
  if (Atravessa(PastaDoCaminho(de), PastaDoCaminho(para))) {
    errno = EXDEV;
    return -1;
  }
  return real(de, para);
}

int renameat(int de_fd, const char* de, int para_fd, const char* para) {
  static const RenameatFn real = Real<RenameatFn>("renameat");
  if (Atravessa(PastaDoCaminhoEm(de_fd, de), PastaDoCaminhoEm(para_fd, para))) {
    errno = EXDEV;
    return -1;
  }
  return real(de_fd, de, para_fd, para);
}

int renameat2(int de_fd, const char* de, int para_fd, const char* para, unsigned int flags) {
  static const Renameat2Fn real = Real<Renameat2Fn>("renameat2");
  if (Atravessa(PastaDoCaminhoEm(de_fd, de), PastaDoCaminhoEm(para_fd, para))) {
    errno = EXDEV;
    return -1;
  }
  return real(de_fd, de, para_fd, para, flags);
}

int link(const char* de, const char* para) {
  static const LinkFn real = Real<LinkFn>("link");
  if (Atravessa(PastaDoCaminho(de), PastaDoCaminho(para))) {
    errno = EXDEV;
    return -1;
  }
  return real(de, para);
}

int linkat(int de_fd, const char* de, int para_fd, const char* para, int flags) {
  static const LinkatFn real = Real<LinkatFn>("linkat");
  if (Atravessa(PastaDoCaminhoEm(de_fd, de), PastaDoCaminhoEm(para_fd, para))) {
    errno = EXDEV;
    return -1;
  }
  return real(de_fd, de, para_fd, para, flags);
}

}  // extern "C"
