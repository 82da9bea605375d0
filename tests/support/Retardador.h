// A latency forwarder for the benchmarks and tests: a TCP forwarder on 127.0.0.1 that holds every
// chunk it carries for a set one-way delay in each direction, standing for the shop's LAN between
// the service and a Firebird server.
//
// Each direction of each connection has a reader thread, which stamps every chunk with the time
// it arrived, and a writer thread, which sleeps until that time plus the delay on an absolute
// CLOCK_MONOTONIC deadline (clock_nanosleep: microsecond resolution, no event loop's millisecond
// timeout) and then passes the chunk on, so chunks keep their order and the delay does not add
// up behind a busy direction. A delay of 0 forwards at once.
//
// It counts the request-response turns it saw: a chunk from the client that follows a chunk
// from the server (or opens the connection) begins a turn. With a protocol like Firebird's,
// which waits for each answer before it sends again, that is the number of network round trips.
//
// Thread-safety: the counters may be read from any thread while it runs. The destructor stops
// listening, closes every connection and joins every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace teste {

class TRetardador {
 public:
  // Listens on an ephemeral port of 127.0.0.1 and forwards each connection to
  // host_destino:porta_destino, holding each chunk `atraso` in each direction. Raises
  // std::system_error when it cannot listen.
  TRetardador(std::chrono::microseconds atraso, std::string host_destino = "127.0.0.1", int porta_destino = 3050);
  ~TRetardador();
  TRetardador(const TRetardador&) = delete;
  TRetardador& operator=(const TRetardador&) = delete;

  int Porta() const { return FPorta; }
  std::chrono::microseconds Atraso() const { return FAtraso; }

  // Request-response turns seen so far, over every connection.
  uint64_t Turnos() const { return FTurnos.load(); }
  // Chunks carried so far, both directions.
  uint64_t Pedacos() const { return FPedacos.load(); }

  // The round trip through the forwarder, measured: the median of `amostras` one-byte exchanges
  // with an echo of its own on loopback (the server's time left out).
  std::chrono::microseconds MedirIdaEVolta(int amostras = 50);

 private:
  struct TLigacao;
  void Aceitar();
  void Atender(int cliente);

  std::chrono::microseconds FAtraso;
  std::string FHostDestino;
  int FPortaDestino;
  int FEscuta = -1;
  int FPorta = 0;
  std::atomic<bool> FParando{false};
  std::atomic<uint64_t> FTurnos{0};
  std::atomic<uint64_t> FPedacos{0};
  std::mutex FMutex;
  std::list<std::shared_ptr<TLigacao>> FLigacoes;
  std::thread FAceitador;
};

}  // namespace teste
