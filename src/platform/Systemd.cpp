/*
 * Sends a state text to the service manager as one Unix datagram and checks, by device and inode,
 * whether standard error is the journal's stream; both read the environment at each call and keep
 * nothing between calls.
 */
#include "platform/Systemd.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plataforma {

bool NotificarSystemd(std::string_view estado) noexcept {
  const char* destino = std::getenv("NOTIFY_SOCKET");
  if (destino == nullptr || (destino[0] != '/' && destino[0] != '@') || destino[1] == '\0') return false;
  sockaddr_un ender{};
  ender.sun_family = AF_UNIX;
  const size_t n = std::strlen(destino);
  if (n > sizeof(ender.sun_path) - 1) return false;
  std::memcpy(ender.sun_path, destino, n);
  // The length covers just the name's bytes: for "@abc" it is the offset of sun_path plus 4, since
  // every counted byte of an abstract name, zeros included, belongs to the name.
  socklen_t tam = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
  if (destino[0] == '@') {
    ender.sun_path[0] = '\0';  // abstract namespace: no terminating NUL counted
  } else {
    ++tam;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t r;
  do {
    r = ::sendto(fd, estado.data(), estado.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&ender), tam);
  } while (r < 0 && errno == EINTR);
  ::close(fd);
  return r == static_cast<ssize_t>(estado.size());
}

bool ErroPadraoNoJournal() noexcept {
  const char* fluxo = std::getenv("JOURNAL_STREAM");
  if (fluxo == nullptr) return false;
  unsigned long long dev = 0, ino = 0;
  char sobra = 0;
  // The %c catches anything left after the inode: "8:123" converts 2 fields and goes on, "8:123x"
  // converts 3 and is refused.
  if (std::sscanf(fluxo, "%llu:%llu%c", &dev, &ino, &sobra) != 2) return false;
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == dev && static_cast<unsigned long long>(st.st_ino) == ino;
}

std::string PrefixoJournal(TPrioridade p) { return "<" + std::to_string(static_cast<int>(p)) + ">"; }

}  // namespace plataforma
