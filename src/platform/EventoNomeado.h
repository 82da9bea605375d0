// EventoNomeado: a manual-reset wake-up event that other local processes can set through a
// socket file.
//
// The event is set or not set; Sinalizar sets it, Resetar clears it, Esperar waits until it is
// set or the time runs out and leaves it as it is. So one or more sets during a cycle make exactly
// one following wait return at once, and a set during a wait ends it at once.
//
// A named event is a Unix stream socket file: a bare name is "<nome>.sock" in the folder
// kPastaEventos beside the executable; a name holding '/' is the socket's own path (tests use
// that). The folder must belong to the process's user and be writable by nobody else; the event
// creates it (mode 0750) when missing and refuses one that does not meet that. So no other user
// can take the name, put another socket in its place or remove it, and the socket file's
// permissions (0660: its owner and its group; root always) decide who may set the event: a
// process of any other user is refused by the kernel when it connects and costs the event nothing.
// The lock file "<socket>.lock" beside it is held (flock) while the event lives, so a second event
// of the same name fails, and a socket file that a killed process left behind is replaced.
//
// Setting from another process (SinalizarEvento): connect, send one byte, wait for the answer
// byte. A thread of the event accepts one connection at a time, sets the event and answers; so
// the answer means the live event took the set, whatever the worker is doing. A peer that sends
// nothing is dropped after kEsperaPeer milliseconds.
//
// An event created with an empty name is private to its process, for runs that must not be
// reachable from outside.
//
// Thread-safety: Sinalizar may be called from any thread at any time; Resetar and Esperar belong
// to one thread at a time.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace plataforma {

class ErroEvento : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The folder of the named events beside the executable (it also holds the service's state).
constexpr const char* kPastaEventos = "ESTADO";
// How long the event's thread waits for a connected peer's byte, and a setter for the answer.
constexpr int kEsperaPeer = 2000;
constexpr int kEsperaResposta = 10000;

// The socket file of a named event (see above). Raises ErroEvento for an empty or invalid name.
std::string CaminhoEvento(const std::string& nome);

class TEventoNomeado {
 public:
  // Creates the event, initially not set. Raises ErroEvento when the name is held by a live event,
  // the folder belongs to another user or others may write it, or the socket cannot be made.
  explicit TEventoNomeado(const std::string& nome);
  TEventoNomeado(const TEventoNomeado&) = delete;
  TEventoNomeado& operator=(const TEventoNomeado&) = delete;
  // Stops answering, removes the socket file and releases the name.
  ~TEventoNomeado();

  const std::string& Nome() const { return FNome; }

  void Sinalizar();
  void Resetar();
  // True when the event is set, false when the time ran out. A negative time waits forever.
  bool Esperar(int milissegundos);

 private:
  void Atender();  // the thread that answers the socket

  std::string FNome;
  std::string FCaminho;        // the socket file; empty for a private event
  int FFd = -1;                // the listening socket
  int FFdTrava = -1;           // the lock file, held while the event lives
  int FFdParar[2] = {-1, -1};  // a pipe that ends the answering thread
  std::mutex FMutex;
  std::condition_variable FCv;
  bool FSinalizado = false;
  std::thread FAtendente;
};

// Sets the event of that name from any process and waits for the event to acknowledge it.
// Returns false when no live event holds the name (no service is running, or it did not answer);
// raises ErroEvento when this process may not reach it (naming the socket) or on any other
// failure.
bool SinalizarEvento(const std::string& nome);

// Whether a live event holds the name (its lock file is held), without setting it.
bool EventoAtivo(const std::string& nome);

}  // namespace plataforma
