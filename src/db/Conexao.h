// db: a connection to a Firebird database (Conexao).
//
// A Conexao is one attachment opened from host, port and path ("%s/%d:%s"), user, password,
// role and character set (WIN1252 for the PAF-ECF database, ISO8859_1 for the back office),
// SQL dialect 3, read-committed isolation with record versions, waiting on locks for a bounded
// time.
//
// Every statement is committed on its own: the connection keeps one transaction started with
// the autocommit option, so the server commits (retaining) after each statement. Measured by
// bench/db_bench (one prepared UPDATE OR INSERT over localhost TCP), that gives about twice
// the rows per second of an explicit commit after each statement, with the same visibility to
// other connections, because it saves a round trip per statement.
// A Transacao object (Transacao.h) groups statements into one unit where a step needs
// all-or-nothing; a Fila (Fila.h) may commit its executions in short groups, which reach the
// same end state with a commit per group instead of one per statement.
//
// No wait on the server is unbounded (see Limites): reaching the server, a row locked by another
// transaction, and each call once made. When the connection itself fails (Erro::DeConexao: lost,
// the attachment or the database shut down, or the server left a call unanswered past its bound)
// the connection is lost: the layer makes no further call on it, every later use raises at once
// an Erro whose DeConexao() is true, Aberta() says false, Fechar() only lets go of it without
// waiting on the server, and Abrir() connects anew.
//
// Thread-safety: a Conexao and everything made from it (statements, result sets, transactions)
// belong to one thread at a time; a Fila lends the connection to its worker while it has
// executions to run, and AoLado to its own thread until its future is taken. Debug builds check
// the rule on every call to the server and stop the process, naming both threads, when a second
// thread calls while another's call is in progress. One watchdog thread of the layer's own
// watches the calls in progress on every open connection and cancels them past their bound.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "db/Comando.h"
#include "db/Tipos.h"

namespace db {

class Conexao {
 public:
  Conexao();
  explicit Conexao(ParametrosConexao p);
  Conexao(const Conexao&) = delete;
  Conexao& operator=(const Conexao&) = delete;
  ~Conexao();

  void DefinirParametros(ParametrosConexao p);
  const ParametrosConexao& Parametros() const;

  // Run right after the connection opens (an error makes the opening fail and closes it again)
  // and right before it closes (errors are the hook's own business).
  void AoConectar(std::function<void(Conexao&)> f);
  void AntesDeDesconectar(std::function<void(Conexao&)> f);

  // Connects; a connection open and sound is left alone, a lost one is let go of first.
  void Abrir();
  // Runs the before-disconnect hook, closes every result set still open on the connection,
  // then detaches. Never throws; a connection already closed is left alone. On a lost connection
  // it only releases this layer's references: nothing waits on the server.
  void Fechar() noexcept;
  // Open and not lost.
  bool Aberta() const;
  // The connection failed (see the top of this file) and has not been closed or opened again
  // since.
  bool Perdida() const;

  Comando Preparar(std::string_view sql);
  // Runs `preparar(*this)` (preparing statements, say) on a thread of its own, so that its
  // round trips overlap the caller's own work, such as validating the file those statements
  // will write, and hands its result over through the future; its failure is raised by get().
  // Until the future is taken or destroyed (either waits for it), the caller runs nothing on
  // this connection. When no thread can be started, get() runs it.
  template <class F>
  auto AoLado(F preparar) -> std::future<decltype(preparar(std::declval<Conexao&>()))>;
  // Prepares, binds and runs once.
  void Executar(std::string_view sql, const std::vector<std::pair<std::string, Valor>>& params = {});
  // Prepares, binds and opens the result set of a selection.
  Consulta Consultar(std::string_view sql, const std::vector<std::pair<std::string, Valor>>& params = {});
  // Runs the text exactly as written, without reading ":NAME" as a parameter: for scripts,
  // whose PSQL bodies use ":variable".
  void ExecutarTexto(std::string_view sql);

  // Closes every result set still open on this connection; returns how many were open.
  int FecharConsultasAbertas();

  // Names of the current user's tables and views (system relations excluded), trimmed.
  std::vector<std::string> Tabelas();

  // Creates a database file on the server and leaves this connection attached to it
  // (dialect 3, page size 8192, default character set of the connection).
  void CriarBanco();
  // Drops the attached database; the connection ends closed.
  void ExcluirBanco();

 private:
  friend class Comando;
  friend class Consulta;
  friend class Transacao;
  friend class Leitura;
  friend class ForaDaLeitura;
  Comando PrepararComo(std::string_view sql, bool com_parametros);
  std::shared_ptr<detalhe::EstadoConexao> FEstado;
};

template <class F>
auto Conexao::AoLado(F preparar) -> std::future<decltype(preparar(std::declval<Conexao&>()))> {
  try {
    return std::async(std::launch::async, preparar, std::ref(*this));
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(preparar), std::ref(*this));
  }
}

}  // namespace db
