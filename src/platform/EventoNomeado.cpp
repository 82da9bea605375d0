/*
 * Keeps a flag under a mutex and lets other processes set it through a Unix socket. The
 * constructor takes the lock file, clears a leftover socket, listens and starts a thread; that
 * thread turns each byte received into a Sinalizar call and sends the byte back. SinalizarEvento
 * is the other end of that exchange, while EventoAtivo looks only at the lock. Everything rests on
 * the lock: it is taken before the socket file is touched and released after the socket file is
 * removed, so whoever holds it may replace or delete the socket.
 */
#include "platform/EventoNomeado.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/Arquivos.h"

namespace plataforma {

namespace {

std::string TextoErro(int erro) { return std::string(std::strerror(erro)); }

void Fechar(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The socket address of a path. Raises ErroEvento when it does not fit.
socklen_t Endereco(const std::string& caminho, sockaddr_un& ender) {
  // The zeroed structure supplies the terminator after the copied path, which is why the path must
  // leave one byte of sun_path free.
  std::memset(&ender, 0, sizeof ender);
  ender.sun_family = AF_UNIX;
  if (caminho.size() > sizeof(ender.sun_path) - 1) {
    throw ErroEvento("Caminho do evento longo demais para um socket: \"" + caminho + "\"");
  }
  std::memcpy(ender.sun_path, caminho.data(), caminho.size());
  // The length covers the family field, the path and its terminator: with a 2-byte family, a
  // 20-byte path gives 2 + 20 + 1 = 23.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + caminho.size() + 1);
}

// Needs a path holding a '/', which CaminhoEvento ensures. "/a.sock" gives "/" rather than an
// empty string.
std::string PastaDe(const std::string& caminho) {
  const size_t barra = caminho.rfind('/');
  return barra == 0 ? "/" : caminho.substr(0, barra);
}

// Creates the folder (0750) when missing; refuses one of another user or writable by others.
void PrepararPasta(const std::string& pasta) {
  // A folder that already exists goes through the same checks below as one just made.
  if (::mkdir(pasta.c_str(), 0750) != 0 && errno != EEXIST) {
    throw ErroEvento("Não foi possível criar a pasta do evento \"" + pasta + "\": " + TextoErro(errno));
  }
  struct stat st {};
  // lstat, not stat: a link to a folder is refused by the next check instead of being followed.
  if (::lstat(pasta.c_str(), &st) != 0) {
    throw ErroEvento("Não foi possível ler a pasta do evento \"" + pasta + "\": " + TextoErro(errno));
  }
  if (!S_ISDIR(st.st_mode)) throw ErroEvento("\"" + pasta + "\" não é uma pasta");
  if (st.st_uid != ::geteuid()) {
    throw ErroEvento("A pasta do evento \"" + pasta + "\" pertence a outro usuário (uid " + std::to_string(st.st_uid) +
                     "); ela deve pertencer ao usuário do serviço");
  }
  // 022 is the write permission of group and others: 0750 passes, while 0770 leaves 020 and is
  // refused.
  if ((st.st_mode & 022) != 0) {
    char modo[8];
    std::snprintf(modo, sizeof modo, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw ErroEvento("A pasta do evento \"" + pasta + "\" pode ser gravada por outros usuários (modo " + modo +
                     "): chmod 750 nela");
  }
}

// Waits until the descriptor is ready for `eventos`; false when the time ran out.
bool Aguardar(int fd, short eventos, int milissegundos) {
  using Relogio = std::chrono::steady_clock;
  // The deadline is fixed once, so interruptions do not lengthen the wait: of 2000 ms, a signal
  // after 500 leaves about 1500 for the next poll.
  const auto fim = Relogio::now() + std::chrono::milliseconds(milissegundos);
  for (;;) {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - Relogio::now()).count();
    pollfd p{fd, eventos, 0};
    // A negative time would make poll wait forever, so a deadline already past becomes 0.
    const int r = ::poll(&p, 1, resta < 0 ? 0 : static_cast<int>(resta));
    // poll also returns here when the peer hung up or the descriptor failed, so the caller's recv
    // must decide whether a byte came.
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::string CaminhoEvento(const std::string& nome) {
  // A NUL inside the name would cut the path short in the system calls.
  if (nome.empty() || nome.find('\0') != std::string::npos) {
    throw ErroEvento("Nome de evento inválido: \"" + nome + "\"");
  }
  if (nome.find('/') != std::string::npos) return nome;
  if (nome == "." || nome == "..") throw ErroEvento("Nome de evento inválido: \"" + nome + "\"");
  // The name "x" becomes "ESTADO/x.sock" in the executable's folder.
  return DiretorioDoExecutavel() + kPastaEventos + "/" + nome + ".sock";
}

TEventoNomeado::TEventoNomeado(const std::string& nome) : FNome(nome) {
  if (nome.empty()) return;  // private: the in-process state alone
  FCaminho = CaminhoEvento(nome);
  sockaddr_un ender;
  const socklen_t tam = Endereco(FCaminho, ender);
  PrepararPasta(PastaDe(FCaminho));
  // errno is copied first because closing can change it. The destructor does not run when a
  // constructor throws, so the descriptors opened so far are closed here.
  auto falhar = [&](const std::string& texto) {
    const int erro = errno;
    Fechar(FFd);
    Fechar(FFdTrava);
    Fechar(FFdParar[0]);
    Fechar(FFdParar[1]);
    throw ErroEvento(texto + ": " + TextoErro(erro));
  };

  // The name: whoever holds the lock file holds the event.
  const std::string trava = FCaminho + ".lock";
  // The lock file is never removed: if it were, one process could hold the old file's lock while
  // another locked a new file of the same name. It is opened without following a link.
  FFdTrava = ::open(trava.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0640);
  if (FFdTrava < 0) falhar("Não foi possível abrir \"" + trava + "\"");
  if (::flock(FFdTrava, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      Fechar(FFdTrava);
      throw ErroEvento("O evento \"" + nome + "\" já existe em outro processo");
    }
    falhar("Não foi possível travar \"" + trava + "\"");
  }
  // A socket file left by a process that ended without removing it.
  if (::unlink(FCaminho.c_str()) != 0 && errno != ENOENT) falhar("Não foi possível substituir \"" + FCaminho + "\"");

  // Non-blocking, so that accept cannot hang the thread when a peer leaves between poll and
  // accept.
  FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (FFd < 0) falhar("Não foi possível criar o evento \"" + nome + "\"");
  if (::bind(FFd, reinterpret_cast<const sockaddr*>(&ender), tam) != 0) {
    falhar("Não foi possível criar o evento \"" + FCaminho + "\"");
  }
  // Only the owner and its group may connect (the folder keeps everyone else out meanwhile).
  if (::chmod(FCaminho.c_str(), 0660) != 0 || ::listen(FFd, 16) != 0 ||
      ::pipe2(FFdParar, O_CLOEXEC | O_NONBLOCK) != 0) {
    // The socket file exists from bind on, so it is removed here; errno is kept across that
    // because falhar reads it.
    const int erro = errno;
    ::unlink(FCaminho.c_str());
    errno = erro;
    falhar("Não foi possível criar o evento \"" + FCaminho + "\"");
  }
  // Started last, when the descriptors it uses are set and no later step can fail and close them.
  FAtendente = std::thread([this] { Atender(); });
}

TEventoNomeado::~TEventoNomeado() {
  if (FAtendente.joinable()) {
    // The byte's value does not matter: the pipe being readable ends Atender. The join may still
    // wait up to kEsperaPeer for a connected peer that stays silent.
    const char b = 1;
    (void)!::write(FFdParar[1], &b, 1);
    FAtendente.join();
  }
  if (FFd >= 0) ::unlink(FCaminho.c_str());  // still ours: the lock is held until below
  Fechar(FFd);
  Fechar(FFdParar[0]);
  Fechar(FFdParar[1]);
  Fechar(FFdTrava);
}

void TEventoNomeado::Atender() {
  for (;;) {
    pollfd p[2] = {{FFd, POLLIN, 0}, {FFdParar[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before accepting, so connections still queued do not delay the end.
    if (p[1].revents != 0) return;
    const int c = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) continue;  // gone meanwhile, or out of descriptors: the next one is tried
    char b = 0;
    // Peers are served one by one, so this limit keeps a silent one from holding up the rest for
    // longer than 2 s.
    if (Aguardar(c, POLLIN, kEsperaPeer) && ::recv(c, &b, 1, 0) == 1) {
      // Set before answering, so a process that gets its byte back knows the event was already
      // set. The answer itself neither blocks nor raises SIGPIPE if the peer has left.
      Sinalizar();
      (void)::send(c, &b, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(c);
  }
}

void TEventoNomeado::Sinalizar() {
  {
    // The flag changes under the mutex so that a waiter between testing it and falling asleep
    // cannot miss the notification.
    std::lock_guard<std::mutex> l(FMutex);
    FSinalizado = true;
  }
  FCv.notify_all();
}

// Also clears a set that came after the last wait returned, so reset before looking for work: a
// set made during the work then survives to the next wait.
void TEventoNomeado::Resetar() {
  std::lock_guard<std::mutex> l(FMutex);
  FSinalizado = false;
}

bool TEventoNomeado::Esperar(int milissegundos) {
  std::unique_lock<std::mutex> l(FMutex);
  if (milissegundos < 0) {
    FCv.wait(l, [&] { return FSinalizado; });
    return true;
  }
  // The condition is tested again at each wake-up, so a spurious one does not end the wait. With 0
  // ms this just reads the flag.
  return FCv.wait_for(l, std::chrono::milliseconds(milissegundos), [&] { return FSinalizado; });
}

bool SinalizarEvento(const std::string& nome) {
  const std::string caminho = CaminhoEvento(nome);
  sockaddr_un ender;
  const socklen_t tam = Endereco(caminho, ender);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ErroEvento("Não foi possível sinalizar o evento \"" + nome + "\": " + TextoErro(errno));
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<const sockaddr*>(&ender), tam);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int erro = errno;
    Fechar(fd);
    // No socket file, or one left behind with nobody listening: no live event, which is an answer
    // and not a failure.
    if (erro == ENOENT || erro == ECONNREFUSED) return false;
    if (erro == EACCES || erro == EPERM) {
      throw ErroEvento("Sem permissão para sinalizar o serviço (\"" + caminho +
                       "\"): rode como o usuário do serviço, do seu grupo, ou como root");
    }
    throw ErroEvento("Não foi possível sinalizar o evento \"" + caminho + "\": " + TextoErro(erro));
  }
  const char b = 1;
  char resposta = 0;
  // The 10 s allowed here exceed the 2 s a silent peer may hold the thread: four of them ahead in
  // the queue cost 8 s. A connection closed without an answer makes recv return 0, hence false.
  const bool ok = ::send(fd, &b, 1, MSG_NOSIGNAL) == 1 && Aguardar(fd, POLLIN, kEsperaResposta) &&
                  ::recv(fd, &resposta, 1, MSG_DONTWAIT) == 1;
  Fechar(fd);
  return ok;
}

bool EventoAtivo(const std::string& nome) {
  const std::string trava = CaminhoEvento(nome) + ".lock";
  const int fd = ::open(trava.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  // A shared lock is refused while the event holds its exclusive one. If it is granted instead,
  // the close below drops it.
  const bool ativo = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return ativo;
}

}  // namespace plataforma
