/*
 * Turns a path into an open descriptor that holds an exclusive flock, or into an ErroTrava naming
 * the file. The path is opened and found to be a regular file first, then locked, in a blocking
 * wait or by repeated tries when the caller passes a way to give up. The resulting object owns the
 * descriptor, and a move hands it on, so that one object alone closes it.
 */
#include "platform/TravaArquivo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

namespace plataforma {

namespace {

std::string TextoSistema(int erro) {
  char prefixo[32];
  std::snprintf(prefixo, sizeof prefixo, "(%d) ", erro);
  return prefixo + std::system_category().message(erro);
}

const char* Especie(mode_t modo) {
  if (S_ISLNK(modo)) return "link simbólico";
  if (S_ISDIR(modo)) return "pasta";
  if (S_ISFIFO(modo)) return "FIFO";
  if (S_ISCHR(modo)) return "dispositivo de caracteres";
  if (S_ISBLK(modo)) return "dispositivo de blocos";
  if (S_ISSOCK(modo)) return "soquete";
  return "tipo desconhecido";
}

[[noreturn]] void NaoComum(const std::string& caminho, mode_t modo) {
  throw ErroTrava("Arquivo de trava \"" + caminho + "\" não é um arquivo comum (" + Especie(modo) + ")");
}

int Abrir(const std::string& caminho) {
  int fd;
  do {
    // O_NONBLOCK bears on the open, not on the lock: flock still waits unless it is given LOCK_NB.
    fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Kept before lstat, which may overwrite errno.
    const int erro = errno;
    // O_NOFOLLOW on a link fails with ELOOP and a folder with EISDIR: say what the name is.
    struct stat ls {};
    if (::lstat(caminho.c_str(), &ls) == 0 && !S_ISREG(ls.st_mode)) NaoComum(caminho, ls.st_mode);
    throw ErroTrava("Não foi possível abrir o arquivo de trava \"" + caminho + "\": " + TextoSistema(erro));
  }
  struct stat st {};
  // Asks the open descriptor, not the name, which may lead to another file by now.
  if (::fstat(fd, &st) != 0) {
    const int erro = errno;
    ::close(fd);
    throw ErroTrava("Não foi possível abrir o arquivo de trava \"" + caminho + "\": " + TextoSistema(erro));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    NaoComum(caminho, st.st_mode);
  }
  return fd;
}

// Takes the error number by value, so that closing the descriptor cannot change what the message
// reports.
[[noreturn]] void FalhaAoTravar(const std::string& caminho, int fd, int erro) {
  ::close(fd);
  throw ErroTrava("Não foi possível travar o arquivo \"" + caminho + "\": " + TextoSistema(erro));
}

}  // namespace

std::optional<TTravaArquivo> TTravaArquivo::Travar(const std::string& caminho, const std::function<bool()>& desistir) {
  const int fd = Abrir(caminho);
  if (!desistir) {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) FalhaAoTravar(caminho, fd, errno);
    }
    return TTravaArquivo(caminho, fd);
  }
  // Asked to give up while waiting: the lock is tried without blocking, a little later each
  // time, up to a fifth of a second between tries.
  auto pausa = std::chrono::milliseconds(5);
  for (;;) {
    // Tried before desistir is asked, so a free lock is taken even when the answer would be true.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return TTravaArquivo(caminho, fd);
    if (errno != EWOULDBLOCK && errno != EINTR) FalhaAoTravar(caminho, fd, errno);
    if (desistir()) {
      ::close(fd);
      return std::nullopt;
    }
    std::this_thread::sleep_for(pausa);
    // The pauses run 5, 10, 20, 40, 80, 160 and then 200 ms.
    pausa = std::min(pausa * 2, std::chrono::milliseconds(200));
  }
}

TTravaArquivo::TTravaArquivo(TTravaArquivo&& o) noexcept
    : FCaminho(std::move(o.FCaminho)), FFd(std::exchange(o.FFd, -1)) {}

TTravaArquivo& TTravaArquivo::operator=(TTravaArquivo&& o) noexcept {
  if (this != &o) {
    // The lock held so far is released before the other object's is taken over.
    if (FFd >= 0) ::close(FFd);
    FCaminho = std::move(o.FCaminho);
    FFd = std::exchange(o.FFd, -1);
  }
  return *this;
}

TTravaArquivo::~TTravaArquivo() {
  // Closing the only descriptor of this open file releases its lock.
  if (FFd >= 0) ::close(FFd);
}

}  // namespace plataforma
