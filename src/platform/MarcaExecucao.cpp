/*
 * Marks a running process with an exclusive flock on a pid file, and lets others probe that mark
 * by trying a shared lock: the lock, not the file's existence, is the signal.
 */
#include "platform/MarcaExecucao.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Arquivos.h"

namespace plataforma {

std::optional<TMarcaExecucao> TMarcaExecucao::Marcar(const std::string& caminho) {
  const int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0640);
  if (fd < 0) throw ErroArquivo("Não foi possível abrir \"" + caminho + "\": " + TextoErroSistema(errno), errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int erro = errno;
    ::close(fd);
    if (erro == EWOULDBLOCK) return std::nullopt;
    throw ErroArquivo("Não foi possível travar \"" + caminho + "\": " + TextoErroSistema(erro), erro);
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied only once the lock is held, so a losing caller never erases the holder's number, and a
  // shorter pid leaves no old digits behind.
  if (::ftruncate(fd, 0) != 0 || GravarTudoEm(fd, pid, 0) != 0) {
    const int erro = errno;
    ::close(fd);
    throw ErroArquivo("Não foi possível gravar \"" + caminho + "\": " + TextoErroSistema(erro), erro);
  }
  // The lock lasts while this descriptor stays open, so the object takes it over.
  return TMarcaExecucao(fd);
}

TMarcaExecucao::~TMarcaExecucao() {
  if (FFd >= 0) ::close(FFd);
}

std::optional<long> ProcessoEmExecucao(const std::string& caminho) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<long> pid;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // At most 31 bytes are read, so the zeroed buffer stays terminated for strtol.
    char buf[32] = {};
    size_t n = 0;
    (void)LerEm(fd, buf, sizeof buf - 1, 0, n);
    pid = std::strtol(buf, nullptr, 10);
  }
  ::close(fd);
  return pid;
}

}  // namespace plataforma
