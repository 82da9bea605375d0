#include "platform/EventoNomeado.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "support/BancoTeste.h"

namespace {

using plataforma::EventoAtivo;
using plataforma::SinalizarEvento;
using plataforma::TEventoNomeado;
using Relogio = std::chrono::steady_clock;

double SegundosDesde(Relogio::time_point t) { return std::chrono::duration<double>(Relogio::now() - t).count(); }

// Runs `f` in a child process as user and group nobody; its exit status (or -1).
int ComoNobody(const std::function<int()>& f) {
  const pid_t filho = ::fork();
  if (filho == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(f());
  }
  int status = 0;
  ::waitpid(filho, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A socket file bound in `caminho` by a process that is gone, as a crash leaves it.
void SocketAbandonado(const std::string& caminho) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un e{};
  e.sun_family = AF_UNIX;
  std::strncpy(e.sun_path, caminho.c_str(), sizeof e.sun_path - 1);
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&e), sizeof e));
  ::close(fd);
}

class Evento : public ::testing::Test {
 protected:
  std::string Nome(const char* n) { return FPasta.Caminho() + "ESTADO/" + n + ".sock"; }
  teste::PastaTemporaria FPasta;
};

TEST_F(Evento, BehavesAsManualResetEvent) {
  TEventoNomeado ev(Nome("reset"));
  EXPECT_FALSE(ev.Esperar(0)) << "a new event is not set";

  // Several sets during a cycle give one immediate wait, and the event stays set until reset.
  ev.Sinalizar();
  ev.Sinalizar();
  ASSERT_TRUE(SinalizarEvento(ev.Nome()));
  EXPECT_TRUE(ev.Esperar(5000));
  EXPECT_TRUE(ev.Esperar(0)) << "a wait does not reset the event";
  ev.Resetar();
  EXPECT_FALSE(ev.Esperar(50)) << "one reset clears every set made before it";
  // A set from outside is acknowledged once the event took it.
  ASSERT_TRUE(SinalizarEvento(ev.Nome()));
  EXPECT_TRUE(ev.Esperar(0));
}

TEST_F(Evento, SetFromAnotherProcessEndsALongWaitAtOnce) {
  TEventoNomeado ev(Nome("processo"));
  const pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::_exit(SinalizarEvento(ev.Nome()) ? 0 : 1);
  }
  const auto t = Relogio::now();
  EXPECT_TRUE(ev.Esperar(60000));
  EXPECT_LT(SegundosDesde(t), 30.0);
  int status = 0;
  ::waitpid(filho, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Evento, NameBelongsToOneLiveEventAndIsFreedWithIt) {
  const std::string nome = Nome("dono");
  EXPECT_FALSE(SinalizarEvento(nome)) << "nobody holds the name: no service is running";
  EXPECT_FALSE(EventoAtivo(nome));
  {
    TEventoNomeado ev(nome);
    EXPECT_TRUE(EventoAtivo(nome));
    EXPECT_THROW(TEventoNomeado outro(nome), plataforma::ErroEvento);
    EXPECT_TRUE(SinalizarEvento(nome)) << "the second event did not disturb the first";
    struct stat st {};
    ASSERT_EQ(0, ::stat(nome.c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "the owner and its group may set it";
    ASSERT_EQ(0, ::stat((FPasta.Caminho() + "ESTADO").c_str(), &st));
    EXPECT_EQ(st.st_mode & 0777, 0750u);
  }
  EXPECT_FALSE(SinalizarEvento(nome));
  EXPECT_FALSE(EventoAtivo(nome));
  EXPECT_NE(::access(nome.c_str(), F_OK), 0) << "the socket file goes with the event";

  // A socket file a killed service left behind answers nobody, and the next event replaces it.
  SocketAbandonado(nome);
  EXPECT_FALSE(SinalizarEvento(nome)) << "no acknowledgement, no success";
  TEventoNomeado de_novo(nome);
  EXPECT_FALSE(de_novo.Esperar(0));
  EXPECT_TRUE(SinalizarEvento(nome));
}

// A socket that accepts connections but never answers (a process that is stuck) is no success.
TEST_F(Evento, ASetThatIsNotAcknowledgedFails) {
  const std::string caminho = FPasta.Caminho() + "mudo.sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un e{};
  e.sun_family = AF_UNIX;
  std::strncpy(e.sun_path, caminho.c_str(), sizeof e.sun_path - 1);
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&e), sizeof e));
  ASSERT_EQ(0, ::listen(fd, 4));
  EXPECT_FALSE(SinalizarEvento(caminho));
  ::close(fd);
}

TEST_F(Evento, PrivateEventWorksAndHasNoName) {
  TEventoNomeado ev("");
  EXPECT_FALSE(ev.Esperar(0));
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ev.Sinalizar();
  });
  EXPECT_TRUE(ev.Esperar(60000));
  t.join();
  ev.Resetar();
  EXPECT_FALSE(ev.Esperar(0));
}

// A folder that another user owns or may write would let that user take the name or swap the
// socket: the event refuses it.
TEST_F(Evento, AFolderOthersControlIsRefused) {
  const std::string pasta = FPasta.Caminho() + "ESTADO";
  ASSERT_EQ(0, ::mkdir(pasta.c_str(), 0777));
  ASSERT_EQ(0, ::chmod(pasta.c_str(), 0777));
  EXPECT_THROW(TEventoNomeado(Nome("aberta")), plataforma::ErroEvento);
  ASSERT_EQ(0, ::chmod(pasta.c_str(), 0750));
  if (::geteuid() == 0) {
    ASSERT_EQ(0, ::chown(pasta.c_str(), 65534, 65534));
    EXPECT_THROW(TEventoNomeado(Nome("alheia")), plataforma::ErroEvento);
    ASSERT_EQ(0, ::chown(pasta.c_str(), 0, 0));
  }
  EXPECT_NO_THROW(TEventoNomeado(Nome("nossa")));
}

// What an abstract socket allowed: any user flooding the event (the service spun at full CPU)
// or taking its name first (the service unreachable, the setter told it succeeded). With the
// socket file, another user is refused by the kernel and the event never hears of it.
TEST_F(Evento, OtherUsersCanNeitherSetItNorTakeItsName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Everyone may pass through the folders; only the socket's own mode keeps others out.
  ASSERT_EQ(0, ::chmod(FPasta.Caminho().c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((FPasta.Caminho() + "ESTADO").c_str(), 0755));
  const std::string nome = Nome("servico");

  // Before the service starts, another user cannot make the event in its place.
  EXPECT_EQ(ComoNobody([&] {
              try {
                TEventoNomeado ladrao(nome);
                return 1;
              } catch (const plataforma::ErroEvento&) {
                return 0;
              }
            }),
            0);

  TEventoNomeado ev(nome);
  // The flood: every attempt is refused, none is taken for a success.
  EXPECT_EQ(ComoNobody([&] {
              for (int i = 0; i < 2000; ++i) {
                try {
                  if (SinalizarEvento(nome)) return 1;
                } catch (const plataforma::ErroEvento&) {
                  continue;  // refused: the expected outcome
                }
                return 2;
              }
              return 0;
            }),
            0);
  EXPECT_FALSE(ev.Esperar(200)) << "no set from another user reached the event";
  // Nor can that user remove the socket or take the name while it lives.
  EXPECT_EQ(ComoNobody([&] { return ::unlink(nome.c_str()) == 0 ? 1 : 0; }), 0);
  EXPECT_TRUE(SinalizarEvento(nome));
  EXPECT_TRUE(ev.Esperar(0));
}

TEST_F(Evento, InvalidNamesAreRefused) {
  EXPECT_THROW(SinalizarEvento(""), plataforma::ErroEvento);
  EXPECT_THROW(TEventoNomeado(FPasta.Caminho() + std::string(200, 'x')), plataforma::ErroEvento);
  EXPECT_THROW(TEventoNomeado(".."), plataforma::ErroEvento);
}

}  // namespace
