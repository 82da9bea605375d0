// EventoNomeado: a manual-reset wake-up event that other local processes can set by its name.
//
// The event is an abstract-namespace Unix datagram socket bound to the event's name: it exists
// exactly while the process that created it lives (nothing is left behind by a crash), any local
// process can reach it by name, and the kernel tells the owner who sent each datagram. The event
// is "set" while at least one datagram waits in the socket's queue:
//   - Sinalizar (or SinalizarEvento from any process) sends one datagram; a full queue means the
//     event is set already;
//   - Resetar drains the queue;
//   - Esperar waits until the event is set or the time runs out, and leaves the event as it is.
// So one or more sets during a cycle make exactly one following wait return at once, and a set
// during a wait ends it at once.
//
// Only senders running as root or as the owner's own user count: a datagram from any other user
// is dropped unread, as the default security of a named event admits only its owner and the
// administrators.
//
// An event created with an empty name is private to its process (a socket pair), for runs that
// must not be reachable from outside.
//
// Thread-safety: Sinalizar may be called from any thread at any time; Resetar and Esperar belong
// to one thread at a time.
#pragma once

#include <stdexcept>
#include <string>

namespace plataforma {

class ErroEvento : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TEventoNomeado {
 public:
  // Creates the event, initially not set. Raises ErroEvento when the name is taken by another
  // process's event or the socket cannot be made.
  explicit TEventoNomeado(const std::string& nome);
  TEventoNomeado(const TEventoNomeado&) = delete;
  TEventoNomeado& operator=(const TEventoNomeado&) = delete;
  ~TEventoNomeado();

  const std::string& Nome() const { return nome_; }

  void Sinalizar();
  void Resetar();
  // True when the event is set, false when the time ran out. A negative time waits forever.
  bool Esperar(int milissegundos);

 private:
  bool DescartarEstranhos();  // drops datagrams of other users; true when one of ours waits
  std::string nome_;
  int fd_ = -1;        // the receiving end
  int fd_envio_ = -1;  // the sending end of a private event; -1 for a named one
};

// Sets the event of that name from any process. Returns false when no process holds an event of
// that name (no service is running); raises ErroEvento on any other failure.
bool SinalizarEvento(const std::string& nome);

}  // namespace plataforma
