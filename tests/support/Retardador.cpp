/*
 * Relays TCP connections while holding back the data, and measures the delay it really adds. The
 * accept thread hands each client to Atender, which connects to the destination and starts two
 * pairs of threads, one pair per direction, joined by a TSentido queue. A reader stamps and queues
 * what it receives; a writer sends it when due. The end of a stream travels through the same
 * queue, behind the data. Shutting the sockets down is what wakes blocked threads, so it comes
 * before the joins.
 */
#include "support/Retardador.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <vector>

namespace teste {

namespace {

using Relogio = std::chrono::steady_clock;

// Reads errno, so no other call that may change it can come between the failure and this one.
[[noreturn]] void Falhar(const char* onde) { throw std::system_error(errno, std::generic_category(), onde); }

// Without this, small writes could wait for earlier ones to be acknowledged, adding a delay beyond
// the configured one.
void SemNagle(int fd) {
  int um = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
}

// A socket listening on an ephemeral port of 127.0.0.1; its port in `porta`.
int Escutar(int& porta) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Falhar("socket");
  sockaddr_in e{};
  e.sin_family = AF_INET;
  e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof e;
  // The port in e is 0, so bind picks a free one and getsockname writes it back into e.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&e), &n) != 0) {
    // close may overwrite errno, which Falhar still has to report.
    const int erro = errno;
    ::close(fd);
    errno = erro;
    Falhar("listen");
  }
  porta = ntohs(e.sin_port);
  return fd;
}

// Takes a numeric IPv4 address only: inet_pton rejects a name such as "localhost", and the result
// is -1 as for any other failure.
int Conectar(const std::string& host, int porta) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in e{};
  e.sin_family = AF_INET;
  e.sin_port = htons(static_cast<uint16_t>(porta));
  if (::inet_pton(AF_INET, host.c_str(), &e.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0) {
    ::close(fd);
    return -1;
  }
  SemNagle(fd);
  return fd;
}

bool EscreverTudo(int fd, const char* p, size_t n) {
  while (n > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test process.
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Sleeps until the absolute CLOCK_MONOTONIC instant `ate` (steady_clock is CLOCK_MONOTONIC).
void DormirAte(Relogio::time_point ate) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(ate.time_since_epoch()).count();
  // Splits into seconds and the rest: 2500000000 ns becomes 2 s and 500000000 ns.
  timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // The deadline is absolute, so resuming after a signal does not lengthen the wait, and an
  // instant already past returns at once. The error comes as the return value, not in errno.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

// One direction of a connection: chunks with the instant they may go on.
class TSentido {
 public:
  // Never waits for the writer: the queue has no limit, so a reader goes on stamping arrivals
  // while earlier chunks are still held.
  void Por(std::vector<char> pedaco, Relogio::time_point quando) {
    {
      std::lock_guard<std::mutex> l(FMutex);
      FFila.push_back({quando, std::move(pedaco)});
    }
    FCv.notify_one();
  }
  void Fechar() {
    {
      std::lock_guard<std::mutex> l(FMutex);
      FFechado = true;
    }
    FCv.notify_one();
  }
  // The next chunk, waiting for one; false once closed and drained.
  bool Tirar(std::vector<char>& pedaco, Relogio::time_point& quando) {
    std::unique_lock<std::mutex> l(FMutex);
    FCv.wait(l, [&] { return !FFila.empty() || FFechado; });
    // The queue is checked before the closed flag matters, so chunks queued before Fechar are
    // still delivered.
    if (FFila.empty()) return false;
    quando = FFila.front().first;
    pedaco = std::move(FFila.front().second);
    FFila.pop_front();
    return true;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCv;
  std::deque<std::pair<Relogio::time_point, std::vector<char>>> FFila;
  bool FFechado = false;
};

}  // namespace

struct TRetardador::TLigacao {
  int cliente = -1, servidor = -1;
  TSentido ida, volta;         // client to server, server to client
  std::atomic<int> ultimo{0};  // who sent last: 0 nobody, 1 the client, 2 the server
  std::thread threads[4];
  ~TLigacao() {
    // The threads use both descriptors, so they are joined before the descriptors are closed;
    // otherwise a number could be reused under them. The joins end only if the streams have ended
    // or been shut down.
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
    if (cliente >= 0) ::close(cliente);
    if (servidor >= 0) ::close(servidor);
  }
};

TRetardador::TRetardador(std::chrono::microseconds atraso, std::string host_destino, int porta_destino)
    : FAtraso(atraso), FHostDestino(std::move(host_destino)), FPortaDestino(porta_destino) {
  FEscuta = Escutar(FPorta);
  // Started last, because the thread uses FEscuta at once.
  FAceitador = std::thread([this] { Aceitar(); });
}

TRetardador::~TRetardador() {
  // Set before the shutdown, so a connection accepted at that moment is closed rather than served.
  FParando = true;
  ::shutdown(FEscuta, SHUT_RDWR);
  // Once the accept thread has ended, no connection can be added to the list, so the swap below
  // takes them all.
  if (FAceitador.joinable()) FAceitador.join();
  ::close(FEscuta);
  std::list<std::shared_ptr<TLigacao>> ligacoes;
  {
    std::lock_guard<std::mutex> l(FMutex);
    ligacoes.swap(FLigacoes);
  }
  for (const auto& c : ligacoes) {
    ::shutdown(c->cliente, SHUT_RDWR);
    ::shutdown(c->servidor, SHUT_RDWR);
  }
  // A writer that is asleep first finishes the wait for its current chunk, so this can take about
  // one delay.
  ligacoes.clear();  // joins each connection's threads
}

void TRetardador::Aceitar() {
  while (!FParando) {
    const int cliente = ::accept4(FEscuta, nullptr, nullptr, SOCK_CLOEXEC);
    if (cliente < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    if (FParando) {
      ::close(cliente);
      return;
    }
    Atender(cliente);
  }
}

void TRetardador::Atender(int cliente) {
  SemNagle(cliente);
  auto nova = std::make_shared<TLigacao>();
  nova->cliente = cliente;
  nova->servidor = Conectar(FHostDestino, FPortaDestino);
  // The threads are not started yet, so destroying nova only closes the client's socket.
  if (nova->servidor < 0) return;  // the client sees its connection closed
  // The threads hold no ownership: the connection outlives them (the destructor joins them).
  TLigacao* c = nova.get();
  // Reads chunks from `de`, stamps them and queues them in `sentido`; `lado` is who sends them.
  auto ler = [this, c](int de, TSentido& sentido, int lado) {
    std::vector<char> buf(65536);
    for (;;) {
      const ssize_t n = ::recv(de, buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const Relogio::time_point chegou = Relogio::now();
      // exchange returns the previous sender, so only a change to the client counts. Chunks from
      // client, client, server, client make 2 turns.
      if (lado == 1 && c->ultimo.exchange(1) != 1) ++FTurnos;
      if (lado == 2) c->ultimo = 2;
      ++FPedacos;
      sentido.Por(std::vector<char>(buf.data(), buf.data() + n), chegou + FAtraso);
    }
    // Lets the writer send what is queued and then close its side, while the opposite direction
    // keeps working.
    sentido.Fechar();
  };
  // Passes each chunk to `para` once its instant has come; closes that side's writing at the end.
  auto escrever = [c](int para, TSentido& sentido) {
    std::vector<char> pedaco;
    Relogio::time_point quando;
    while (sentido.Tirar(pedaco, quando)) {
      DormirAte(quando);
      if (!EscreverTudo(para, pedaco.data(), pedaco.size())) break;
    }
    ::shutdown(para, SHUT_WR);
  };
  c->threads[0] = std::thread(ler, c->cliente, std::ref(c->ida), 1);
  c->threads[1] = std::thread(escrever, c->servidor, std::ref(c->ida));
  c->threads[2] = std::thread(ler, c->servidor, std::ref(c->volta), 2);
  c->threads[3] = std::thread(escrever, c->cliente, std::ref(c->volta));
  // The accept thread runs this, and the destructor joins it before emptying the list, so the new
  // connection cannot be missed.
  std::lock_guard<std::mutex> l(FMutex);
  FLigacoes.push_back(std::move(nova));
}

std::chrono::microseconds TRetardador::MedirIdaEVolta(int amostras) {
  // An echo of its own, reached through a forwarder with the same delay.
  int porta_eco = 0;
  const int escuta = Escutar(porta_eco);
  // Serves a single connection, then ends.
  std::thread eco([escuta] {
    const int fd = ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    SemNagle(fd);
    char b[256];
    for (ssize_t n; (n = ::recv(fd, b, sizeof b, 0)) > 0;) {
      if (!EscreverTudo(fd, b, static_cast<size_t>(n))) break;
    }
    ::close(fd);
  });
  std::vector<int64_t> medidas;
  {
    // A separate forwarder, so the samples do not change this object's counters. The block
    // destroys it before the echo is stopped.
    TRetardador atraves(FAtraso, "127.0.0.1", porta_eco);
    const int fd = Conectar("127.0.0.1", atraves.Porta());
    if (fd >= 0) {
      char b = 'x';
      for (int i = 0; i < amostras; ++i) {
        const Relogio::time_point antes = Relogio::now();
        if (!EscreverTudo(fd, &b, 1) || ::recv(fd, &b, 1, 0) != 1) break;
        medidas.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Relogio::now() - antes).count());
      }
      ::close(fd);
    }
  }
  ::shutdown(escuta, SHUT_RDWR);
  // The shutdown above wakes the echo thread if no connection ever reached it; without it this
  // join could wait forever.
  eco.join();
  ::close(escuta);
  // No sample completed, or none was asked for.
  if (medidas.empty()) return std::chrono::microseconds(-1);
  // Only the middle element needs its sorted place: with 50 samples that is index 25, the upper of
  // the two middle ones.
  std::nth_element(medidas.begin(), medidas.begin() + static_cast<ptrdiff_t>(medidas.size() / 2), medidas.end());
  return std::chrono::microseconds(medidas[medidas.size() / 2]);
}

}  // namespace teste
