// The latency forwarder on its own, for measuring by hand: listens on 127.0.0.1 and forwards to
// the Firebird server (or another port), holding every chunk the given one-way delay in each
// direction. Point a client at localhost/<port printed> instead of localhost/3050.
//
//   retardador [microseconds each way, default 500] [destination port, default 3050]
//
// Prints the port, the round trip it measured through itself, and on SIGINT or SIGTERM the
// request-response turns it carried.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/Retardador.h"

int main(int argc, char** argv) {
  const long atraso = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 500;
  const int destino = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 3050;
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGINT);
  sigaddset(&sinais, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);  // before any thread: only sigwait takes them
  teste::TRetardador r(std::chrono::microseconds(atraso), "127.0.0.1", destino);
  std::printf("retardador: 127.0.0.1:%d -> 127.0.0.1:%d, %ld us each way; round trip measured %lld us\n", r.Porta(),
              destino, atraso, static_cast<long long>(r.MedirIdaEVolta().count()));
  std::fflush(stdout);
  int sinal = 0;
  sigwait(&sinais, &sinal);
  std::printf("retardador: %llu request-response turns, %llu chunks\n", static_cast<unsigned long long>(r.Turnos()),
              static_cast<unsigned long long>(r.Pedacos()));
  return 0;
}
