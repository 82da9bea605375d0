// db: a queue of executions run on a worker thread (Fila).
//
// Runs executions of prepared statements on a worker thread of its own, one after the other in
// the order they were queued, while the caller goes on reading and binding the next records: the
// round trip of one statement overlaps the work that prepares the next, so that a file's records
// are read during the server's round trips. Each execution is committed as Comando::Executar
// commits it. The first execution that fails stops the queue: nothing queued after it runs, and
// its error (an Erro whose message is `contexto` followed by the server's text) is raised by the
// next Executar or by Concluir. A lost connection is such a failure: the executions still queued
// are dropped. Destroying a Fila waits for what was queued, as Concluir does, but raises nothing;
// every wait is bounded by the calls' own bound.
//
// While a Fila lives, the connection of the statements queued on it belongs to its worker: the
// caller may bind the next values of a queued statement (the values are copied when queued) but
// runs nothing on that connection, and queues no statement of another connection, until Concluir
// returns. A Fila itself is used by one thread, the one that queues.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace db {

class Comando;

class Fila {
 public:
  explicit Fila(size_t capacidade = 256);
  Fila(const Fila&) = delete;
  Fila& operator=(const Fila&) = delete;
  ~Fila();

  // Queues one execution of `comando` with its current parameter values; waits while the queue
  // holds `capacidade` of them.
  void Executar(Comando& comando, std::string_view contexto = {});
  // Waits until everything queued has run.
  void Concluir();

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
  struct Estado;
  std::unique_ptr<Estado> FEstado;
};

}  // namespace db
