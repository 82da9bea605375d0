// db: a queue of executions run on a worker thread (Fila), committed one by one or in groups.
//
// Runs executions of prepared statements on a worker thread of its own, one after the other in
// the order they were queued, while the caller goes on reading and binding the next records: the
// round trip of one statement overlaps the work that prepares the next, so that a file's records
// are read during the server's round trips.
//
// How they are committed:
//  - one by one (the default): each execution is committed as Comando::Executar commits it;
//  - in groups (a Grupo given): the executions run in one transaction of the queue's own,
//    committed after `maximo` executions or once `intervalo` has passed since the group's first
//    execution, whichever comes first, also while the queue waits for the caller, and by
//    Concluir. A row written by the queue is therefore locked for about `intervalo` plus one
//    commit at most. The server undoes a failing statement alone and leaves its transaction
//    usable, so the group up to the failure is committed and only then is the failure raised:
//    what is committed after a failure is exactly what committing one by one leaves. With the
//    server's forced writes on, a commit waits for the disk, and groups write many times faster.
//    When the commit of a group fails (the connection was lost, say), nothing of that group is
//    written and the commit's failure is raised: the caller keeps its input for the next cycle.
//    A row another transaction holds is waited for once, within the connection's bound: the
//    queue's own group does not wait, commits and lets the execution wait alone; in the caller's
//    Transacao, an execution whose block waited for the row fails as it did there, not again.
//
// The first execution that fails stops the queue: nothing queued after it runs, and its error (an
// Erro whose message is `contexto` followed by the server's text) is raised by the next Executar
// or by Concluir. A lost connection is such a failure: the executions still queued are dropped.
// Confirmadas counts the executions whose effect is committed, so that a caller can do what must
// follow a committed write (the mark of a copied row in its source) only after it.
// Destroying a Fila waits for what was queued and commits its group, as Concluir does, but raises
// nothing; every wait is bounded by the calls' own bound.
//
// While a Fila lives, the connection of the statements queued on it belongs to its worker: the
// caller may bind the next values of a queued statement (the values are copied when queued) but
// runs nothing on that connection, and queues no statement of another connection, until Concluir
// returns. A Fila itself is used by one thread, the one that queues.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace db {

class Comando;

// How a Fila groups its executions into transactions.
struct Grupo {
  size_t maximo;                        // executions per transaction at most
  std::chrono::milliseconds intervalo;  // age of a group at which it is committed

  // Measured with the server's forced writes on (bench/importar_*_bench): see Fila.cpp.
  static Grupo Padrao();
};

class Fila {
 public:
  // Every execution committed on its own.
  explicit Fila(size_t capacidade = 256);
  // Executions committed in groups, or each on its own when `grupo` is empty.
  explicit Fila(std::optional<Grupo> grupo, size_t capacidade = 256);
  Fila(const Fila&) = delete;
  Fila& operator=(const Fila&) = delete;
  ~Fila();

  // Queues one execution of `comando` with its current parameter values; waits while the queue
  // holds `capacidade` of them.
  void Executar(Comando& comando, std::string_view contexto = {});
  // Waits until everything queued has run and is committed.
  void Concluir();
  // How many executions have their effect committed so far (a failed one never counts).
  uint64_t Confirmadas() const;

  // Runs `produzir`, which queues executions, then Concluir. When `produzir` raises, what it
  // queued before still runs, and a failure among those executions, being earlier in order, is
  // raised in place of its error.
  template <class F>
  void Produzir(F&& produzir) {
    try {
      produzir();
    } catch (...) {
      Concluir();
      throw;
    }
    Concluir();
  }

 private:
  struct Interno;  // what the caller and the worker share
  std::unique_ptr<Interno> FInterno;
};

}  // namespace db
