#include "platform/EventoNomeado.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace plataforma {

namespace {

std::string TextoErro(int erro) { return std::string(std::strerror(erro)); }

// The abstract-namespace address of a name: a leading NUL, then the name's bytes.
socklen_t Endereco(const std::string& nome, sockaddr_un& ender) {
  std::memset(&ender, 0, sizeof ender);
  ender.sun_family = AF_UNIX;
  if (nome.empty() || nome.size() > sizeof(ender.sun_path) - 1 ||
      nome.find('\0') != std::string::npos) {
    throw ErroEvento("Nome de evento inválido: \"" + nome + "\"");
  }
  std::memcpy(ender.sun_path + 1, nome.data(), nome.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + nome.size());
}

void Fechar(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

TEventoNomeado::TEventoNomeado(const std::string& nome) : nome_(nome) {
  if (nome.empty()) {
    int par[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, par) != 0) {
      throw ErroEvento("Não foi possível criar o evento: " + TextoErro(errno));
    }
    fd_ = par[0];
    fd_envio_ = par[1];
  } else {
    sockaddr_un ender;
    const socklen_t tam = Endereco(nome, ender);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw ErroEvento("Não foi possível criar o evento \"" + nome + "\": " + TextoErro(errno));
    // Credentials must be asked for before the first datagram arrives.
    const int um = 1;
    if (::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &um, sizeof um) != 0 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&ender), tam) != 0) {
      const int erro = errno;
      Fechar(fd_);
      if (erro == EADDRINUSE) {
        throw ErroEvento("O evento \"" + nome + "\" já existe em outro processo");
      }
      throw ErroEvento("Não foi possível criar o evento \"" + nome + "\": " + TextoErro(erro));
    }
    return;
  }
  const int um = 1;
  if (::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &um, sizeof um) != 0) {
    const int erro = errno;
    Fechar(fd_);
    Fechar(fd_envio_);
    throw ErroEvento("Não foi possível criar o evento: " + TextoErro(erro));
  }
}

TEventoNomeado::~TEventoNomeado() {
  Fechar(fd_);
  Fechar(fd_envio_);
}

void TEventoNomeado::Sinalizar() {
  if (fd_envio_ >= 0) {
    const char b = 1;
    if (::send(fd_envio_, &b, 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN &&
        errno != ENOBUFS) {
      throw ErroEvento("Não foi possível sinalizar o evento: " + TextoErro(errno));
    }
    return;
  }
  if (!SinalizarEvento(nome_)) {
    throw ErroEvento("O evento \"" + nome_ + "\" não está aberto");
  }
}

void TEventoNomeado::Resetar() {
  char buf[64];
  while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
  }
}

bool TEventoNomeado::DescartarEstranhos() {
  for (;;) {
    char buf[64];
    alignas(cmsghdr) char controle[CMSG_SPACE(sizeof(ucred))];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = controle;
    msg.msg_controllen = sizeof controle;
    if (::recvmsg(fd_, &msg, MSG_PEEK | MSG_DONTWAIT) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bool nosso = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        nosso = cred.uid == 0 || cred.uid == ::geteuid();
      }
    }
    if (nosso) return true;
    ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);  // not ours: take it out of the queue
  }
}

bool TEventoNomeado::Esperar(int milissegundos) {
  using Relogio = std::chrono::steady_clock;
  const auto fim = Relogio::now() + std::chrono::milliseconds(milissegundos < 0 ? 0 : milissegundos);
  for (;;) {
    int espera = -1;
    if (milissegundos >= 0) {
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - Relogio::now()).count();
      espera = resta < 0 ? 0 : static_cast<int>(resta);
    }
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, espera);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw ErroEvento("Falha ao esperar o evento: " + TextoErro(errno));
    }
    if (r > 0 && DescartarEstranhos()) return true;
    if (milissegundos >= 0 && Relogio::now() >= fim) return false;
  }
}

bool SinalizarEvento(const std::string& nome) {
  sockaddr_un ender;
  const socklen_t tam = Endereco(nome, ender);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ErroEvento("Não foi possível sinalizar o evento \"" + nome + "\": " + TextoErro(errno));
  const char b = 1;
  const ssize_t r = ::sendto(fd, &b, 1, MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&ender), tam);
  const int erro = errno;
  Fechar(fd);
  if (r >= 0 || erro == EAGAIN || erro == ENOBUFS) return true;  // a full queue: set already
  if (erro == ECONNREFUSED || erro == ENOENT) return false;
  throw ErroEvento("Não foi possível sinalizar o evento \"" + nome + "\": " + TextoErro(erro));
}

}  // namespace plataforma
