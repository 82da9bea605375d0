/*
 * Checks what the program tells systemd and how it recognises the journal. SocketNotificacao plays
 * the receiving side: it binds a datagram socket, publishes its address in NOTIFY_SOCKET and hands
 * back what NotificarSystemd or the host sends. The journal test instead sets JOURNAL_STREAM by
 * hand and compares it with the real standard error. These variables belong to the whole process,
 * so each test clears what it set.
 */
#include "platform/Systemd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Servico.h"
#include "support/BancoTeste.h"

namespace {

// A datagram socket standing in for systemd's notification socket; the variable names it while
// the object lives.
class SocketNotificacao {
 public:
  explicit SocketNotificacao(const std::string& endereco) {
    FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un e{};
    e.sun_family = AF_UNIX;
    std::memcpy(e.sun_path, endereco.data(), endereco.size());
    // An abstract address is written with @ in the variable but starts with a zero byte in the
    // socket address.
    if (endereco[0] == '@') e.sun_path[0] = '\0';
    // A path counts its closing zero, an abstract name does not, because there each byte is part
    // of the name. So "/tmp/n" adds 7 to the offset and "@ab" adds 3.
    const socklen_t tam =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + endereco.size() + (endereco[0] == '@' ? 0 : 1));
    // A constructor cannot use ASSERT, so the result is kept for the test to check through Ok.
    FOk = ::bind(FFd, reinterpret_cast<sockaddr*>(&e), tam) == 0;
    timeval t{30, 0};
    ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    ::setenv("NOTIFY_SOCKET", endereco.c_str(), 1);
  }
  ~SocketNotificacao() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(FFd);
  }
  bool Ok() const { return FOk; }
  // The next datagram, or "" after 30 s (a hang guard only).
  std::string Receber() {
    char buf[4096];
    const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

 private:
  int FFd = -1;
  bool FOk = false;
};

TEST(Systemd, NotificationReachesAPathOrAnAbstractSocket) {
  teste::PastaTemporaria pasta;
  // The object is destroyed at the end of each round, which clears the variable before the next
  // address is tried.
  for (const std::string& endereco :
       {pasta.Caminho() + "notify", "@orvendo-teste-notify-" + std::to_string(::getpid())}) {
    SCOPED_TRACE(endereco);
    SocketNotificacao s(endereco);
    ASSERT_TRUE(s.Ok());
    EXPECT_TRUE(plataforma::NotificarSystemd("STATUS=último ciclo 12:00:31"));
    EXPECT_EQ(s.Receber(), "STATUS=último ciclo 12:00:31");
  }
  // Outside systemd nothing is sent and nothing fails.
  ::unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(plataforma::NotificarSystemd("READY=1"));
  ::setenv("NOTIFY_SOCKET", (pasta.Caminho() + "ninguem").c_str(), 1);
  // The variable names a path where no socket is bound, so the send fails and the answer is false,
  // with no exception.
  EXPECT_FALSE(plataforma::NotificarSystemd("READY=1"));
  ::unsetenv("NOTIFY_SOCKET");
}

// The host says READY once the start is handled and STOPPING when a stop begins.
TEST(Systemd, HostSaysReadyAfterTheStartAndStoppingAtTheStop) {
  teste::PastaTemporaria pasta;
  // Must exist before the host's thread starts, or READY would have nowhere to go.
  SocketNotificacao s(pasta.Caminho() + "notify");
  ASSERT_TRUE(s.Ok());
  sigset_t sinais, anterior;
  sigemptyset(&sinais);
  for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP}) sigaddset(&sinais, sig);
  ::pthread_sigmask(SIG_BLOCK, &sinais, &anterior);
  bool iniciado = false;
  plataforma::TManipuladoresServico h;
  h.Iniciar = [&] { iniciado = true; };
  std::thread host([&] { plataforma::ExecutarServico(h); });
  EXPECT_EQ(s.Receber(), "READY=1");
  EXPECT_TRUE(iniciado);
  ::kill(::getpid(), SIGTERM);
  EXPECT_EQ(s.Receber(), "STOPPING=1");
  host.join();
  ::pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
}

TEST(Systemd, JournalOnlyWhenStandardErrorIsItsStream) {
  struct stat st {};
  ASSERT_EQ(0, ::fstat(STDERR_FILENO, &st));
  // systemd writes JOURNAL_STREAM as device:inode, so the matching value is built from the file
  // standard error is open on at this moment.
  const std::string proprio = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  struct Caso {
    std::string valor;
    bool journal;
  };
  const Caso casos[] = {{proprio, true},
                        {std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1), false},
                        {"", false},
                        {"lixo", false},
                        {proprio + "x", false}};
  // The value must match whole: the next inode, an empty text, a word and the right numbers
  // followed by an x all count as no journal.
  for (const Caso& c : casos) {
    ::setenv("JOURNAL_STREAM", c.valor.c_str(), 1);
    EXPECT_EQ(plataforma::ErroPadraoNoJournal(), c.journal) << c.valor;
  }
  ::unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(plataforma::ErroPadraoNoJournal());
  // The journal reads a leading number in angle brackets as the syslog level, where 3 is error.
  EXPECT_EQ(plataforma::PrefixoJournal(plataforma::TPrioridade::ERRO), "<3>");
}

}  // namespace
