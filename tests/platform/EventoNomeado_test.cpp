#include "platform/EventoNomeado.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using plataforma::SinalizarEvento;
using plataforma::TEventoNomeado;
using Relogio = std::chrono::steady_clock;

std::string NomeUnico(const char* sufixo) {
  return "orvendo-teste-" + std::to_string(::getpid()) + "-" + sufixo;
}

double SegundosDesde(Relogio::time_point t) {
  return std::chrono::duration<double>(Relogio::now() - t).count();
}

TEST(EventoNomeado, BehavesAsManualResetEvent) {
  TEventoNomeado ev(NomeUnico("reset"));
  EXPECT_FALSE(ev.Esperar(0)) << "a new event is not set";

  // Several sets during a cycle give one immediate wait, and the event stays set until reset.
  ev.Sinalizar();
  ev.Sinalizar();
  ASSERT_TRUE(SinalizarEvento(ev.Nome()));
  EXPECT_TRUE(ev.Esperar(5000));
  EXPECT_TRUE(ev.Esperar(0)) << "a wait does not reset the event";
  ev.Resetar();
  EXPECT_FALSE(ev.Esperar(50)) << "one reset clears every set made before it";
}

TEST(EventoNomeado, SetFromAnotherProcessEndsALongWaitAtOnce) {
  TEventoNomeado ev(NomeUnico("processo"));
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

TEST(EventoNomeado, NameBelongsToOneLiveEventAndIsFreedWithIt) {
  const std::string nome = NomeUnico("dono");
  EXPECT_FALSE(SinalizarEvento(nome)) << "nobody holds the name: no service is running";
  {
    TEventoNomeado ev(nome);
    EXPECT_THROW(TEventoNomeado outro(nome), plataforma::ErroEvento);
    EXPECT_TRUE(SinalizarEvento(nome));
  }
  EXPECT_FALSE(SinalizarEvento(nome));
  TEventoNomeado de_novo(nome);  // nothing left behind
  EXPECT_FALSE(de_novo.Esperar(0));
}

TEST(EventoNomeado, PrivateEventWorksAndHasNoName) {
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

TEST(EventoNomeado, SetsFromOtherUsersAreIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  TEventoNomeado ev(NomeUnico("estranho"));
  const pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(SinalizarEvento(ev.Nome()) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(filho, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the datagram was sent";
  EXPECT_FALSE(ev.Esperar(200)) << "a set by another user does not wake the owner";
  ev.Sinalizar();
  EXPECT_TRUE(ev.Esperar(0));
}

TEST(EventoNomeado, InvalidNamesAreRefused) {
  EXPECT_THROW(SinalizarEvento(""), plataforma::ErroEvento);
  EXPECT_THROW(TEventoNomeado(std::string(200, 'x')), plataforma::ErroEvento);
}

}  // namespace
