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
#include <string>
#include <thread>

#include "support/BancoTeste.h"

namespace {

using plataforma::EventoAtivo;
using plataforma::SinalizarEvento;
using plataforma::TEventoNomeado;
using Relogio = std::chrono::steady_clock;

double SegundosDesde(Relogio::time_point t) { return std::chrono::duration<double>(Relogio::now() - t).count(); }

// Another process that acts on events on request. It is forked when the test begins, while this
// process runs no other thread, so the child may allocate freely: forked after an event's thread
// began, it could wait forever on a lock that thread held at the instant of the fork. It takes
// one request at a time from a pipe and answers each with a byte.
class TOutroProcesso {
 public:
  enum TPedido : char {
    Criar = 'c',      // 0: the event could not be made; 1: it was
    Sinalizar = 's',  // 0: set, after 200 ms; 1: not
    Inundar = 'i',    // 0: 2,000 sets all refused; 1: one reached the event; 2: one said "nobody there"
    Apagar = 'a',     // 0: the name could not be removed; 1: it was
  };

  // The child runs as user and group nobody when `nobody` is set.
  explicit TOutroProcesso(bool nobody) {
    int pedidos[2], respostas[2];
    if (::pipe(pedidos) != 0 || ::pipe(respostas) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(pedidos[1]);
      ::close(respostas[0]);
      if (nobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
      Atender(pedidos[0], respostas[1]);
      ::_exit(0);
    }
    ::close(pedidos[0]);
    ::close(respostas[1]);
    FPedidos = pedidos[1];
    FRespostas = respostas[0];
  }
  ~TOutroProcesso() {
    ::close(FPedidos);
    ::close(FRespostas);
    if (FPid > 0) ::waitpid(FPid, nullptr, 0);
  }
  TOutroProcesso(const TOutroProcesso&) = delete;
  TOutroProcesso& operator=(const TOutroProcesso&) = delete;

  // Sends a request about the event `nome`; Resposta reads its answer.
  void Enviar(TPedido pedido, const std::string& nome) {
    const std::string linha = static_cast<char>(pedido) + nome + "\n";
    ASSERT_EQ(::write(FPedidos, linha.data(), linha.size()), static_cast<ssize_t>(linha.size()));
  }
  // The answer to the last request, or -1 when the child is gone.
  int Resposta() {
    char r = 0;
    return ::read(FRespostas, &r, 1) == 1 ? r : -1;
  }
  int Pedir(TPedido pedido, const std::string& nome) {
    Enviar(pedido, nome);
    return Resposta();
  }

 private:
  static void Atender(int pedidos, int respostas) {
    std::string lido;
    char c = 0;
    while (::read(pedidos, &c, 1) == 1) {
      if (c != '\n') {
        lido += c;
        continue;
      }
      const char r = Executar(static_cast<TPedido>(lido[0]), lido.substr(1));
      lido.clear();
      if (::write(respostas, &r, 1) != 1) return;
    }
  }
  static char Executar(TPedido pedido, const std::string& nome) {
    switch (pedido) {
      case Criar:
        try {
          TEventoNomeado ladrao(nome);
          return 1;
        } catch (const plataforma::ErroEvento&) {
          return 0;
        }
      case Sinalizar:
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return SinalizarEvento(nome) ? 0 : 1;
      case Inundar:
        for (int i = 0; i < 2000; ++i) {
          try {
            if (SinalizarEvento(nome)) return 1;
          } catch (const plataforma::ErroEvento&) {
            continue;  // refused: the expected outcome
          }
          return 2;
        }
        return 0;
      case Apagar:
        return ::unlink(nome.c_str()) == 0 ? 1 : 0;
    }
    return 99;
  }

  pid_t FPid = -1;
  int FPedidos = -1;
  int FRespostas = -1;
};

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
  TOutroProcesso outro(false);
  TEventoNomeado ev(Nome("processo"));
  outro.Enviar(TOutroProcesso::Sinalizar, ev.Nome());
  const auto t = Relogio::now();
  EXPECT_TRUE(ev.Esperar(60000));
  EXPECT_LT(SegundosDesde(t), 30.0);
  EXPECT_EQ(outro.Resposta(), 0);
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
  TOutroProcesso nobody(true);

  // Before the service starts, another user cannot make the event in its place.
  EXPECT_EQ(nobody.Pedir(TOutroProcesso::Criar, nome), 0);

  TEventoNomeado ev(nome);
  // The flood: every attempt is refused, none is taken for a success.
  EXPECT_EQ(nobody.Pedir(TOutroProcesso::Inundar, nome), 0);
  EXPECT_FALSE(ev.Esperar(200)) << "no set from another user reached the event";
  // Nor can that user remove the socket or take the name while it lives.
  EXPECT_EQ(nobody.Pedir(TOutroProcesso::Apagar, nome), 0);
  EXPECT_TRUE(SinalizarEvento(nome));
  EXPECT_TRUE(ev.Esperar(0));
}

TEST_F(Evento, InvalidNamesAreRefused) {
  EXPECT_THROW(SinalizarEvento(""), plataforma::ErroEvento);
  EXPECT_THROW(TEventoNomeado(FPasta.Caminho() + std::string(200, 'x')), plataforma::ErroEvento);
  EXPECT_THROW(TEventoNomeado(".."), plataforma::ErroEvento);
}

}  // namespace
