// db: our small access layer over the official Firebird OO API.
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
// A Transacao object groups statements into one unit where a step needs all-or-nothing.
//
// Statements take named parameters ":NAME" (case-insensitive; a name may repeat; quotes,
// comments and a colon inside a literal are left alone) with typed values, are prepared once and
// executed many times. Result sets read columns by name (case-insensitive) and type; NULL reads
// as 0, the empty text or the zero date-time. Text crosses the connection's character set here
// and nowhere else: the rest of the program is UTF-8. One rule holds for parameters and
// statement texts alike: a character the set lacks ("ş" or "→" on WIN1252, "€" on ISO8859_1)
// goes to the server as '?', so that a foreign name never stops a record, nor a stray character
// in a comment a script. Every error is an Erro whose message is the server's own status text.
//
// No wait on the server is unbounded (see Limites): reaching the server, a row locked by another
// transaction, and each call once made. When the connection itself fails (Erro::DeConexao: lost,
// the attachment or the database shut down, or the server left a call unanswered past its bound)
// the connection is lost: the layer makes no further call on it, every later use raises at once
// an Erro whose DeConexao() is true, Aberta() says false, Fechar() only lets go of it without
// waiting on the server, and Abrir() connects anew.
//
// A Fila runs a statement's executions on a worker thread while the caller reads and binds the
// next records, so that a file's records are read during the server's round trips.
//
// Thread-safety: a Conexao and everything made from it belong to one thread at a time; a Fila
// lends the connection to its worker while it has executions to run. One watchdog thread of the
// layer's own watches the calls in progress on every open connection and cancels them past
// their bound.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "base/DataHora.h"

namespace db {

using DataHora::TDateTime;

class Erro : public std::runtime_error {
 public:
  explicit Erro(const std::string& mensagem, intptr_t codigo = 0)
      : std::runtime_error(mensagem), codigos_(codigo != 0 ? std::vector<intptr_t>{codigo} : std::vector<intptr_t>{}) {}
  // `codigos`: every Firebird (ISC) error code of the status, in the server's order.
  Erro(const std::string& mensagem, std::vector<intptr_t> codigos, bool de_conexao = false)
      : std::runtime_error(mensagem), codigos_(std::move(codigos)), de_conexao_(de_conexao) {}
  // The same failure told with another message (a context in front of it).
  Erro(const std::string& mensagem, const Erro& causa)
      : std::runtime_error(mensagem), codigos_(causa.codigos_), de_conexao_(causa.de_conexao_) {}

  // The first Firebird (ISC) error code of the status, or 0 for errors of this layer.
  intptr_t Codigo() const { return codigos_.empty() ? 0 : codigos_.front(); }
  const std::vector<intptr_t>& Codigos() const { return codigos_; }

  // Whether the connection itself failed (lost, the attachment or the database shut down), so
  // that nothing more can run on it.
  bool DeConexao() const;
  // Whether trying again later may succeed: a failure of the connection, a lock conflict or
  // deadlock, a lock wait that timed out, a call cancelled for exceeding its bound, an I/O error
  // of the server. Any other failure (a value the column cannot take, a constraint, a statement
  // the schema refuses) would fail again.
  bool Transitoria() const;

 private:
  std::vector<intptr_t> codigos_;
  bool de_conexao_ = false;
};

enum class CharSet { WIN1252, ISO8859_1 };

// The bounds of the waits on the server, in seconds.
//
// Reaching the server: the client library's connect timeout, which covers the TCP connection and
// the server's acceptance of it. A server on the shop's machine or on its LAN answers in well
// under a second; the library's own default is 180 s, so a host that is down would hold each
// phase of the cycle for three minutes. 15 s leaves room for a busy machine.
inline constexpr int kLimiteConexao = 15;
// A row another transaction holds: how long a statement waits for that transaction to end
// before failing with a lock time-out (a transient failure: the step's file stays for the next
// cycle). The point of sale's own transactions last a sale at most; 30 s outlasts them, while a
// transaction left open for hours costs one cycle no more than that per record.
inline constexpr int kLimiteBloqueio = 30;
// One call on the server (a statement, a fetch, a commit, a blob segment, a detach). Past this
// the layer asks the server to cancel the call (the call fails, the connection goes on); past
// as long again (at most kCarenciaCancelamento more) with no answer, the connection is abandoned:
// its socket is closed, the call fails and the connection is lost. Server calls here are
// single-row writes and short selections; only an upgrade script over a large table may take
// minutes, so the bound is generous: it exists for a server that stopped answering (it does so
// for an attachment shut down in the middle of a stream of calls, keeping the socket open),
// which would otherwise hold the cycle, the exports and a stop request for ever.
inline constexpr int kLimiteChamada = 600;
inline constexpr int kCarenciaCancelamento = 30;

// The bounds a connection applies, the constants above unless its owner chose otherwise
// (values under 1 count as 1).
struct Limites {
  int conexao = kLimiteConexao;
  int bloqueio = kLimiteBloqueio;
  int chamada = kLimiteChamada;
};

struct ParametrosConexao {
  std::string host = "localhost";
  int porta = 3050;
  std::string caminho;
  std::string usuario = "SYSDBA";
  std::string senha;
  std::string papel;  // role; empty for none
  CharSet charset = CharSet::WIN1252;
  Limites limites;

  // "%s/%d:%s" from host, port and path.
  std::string StringConexao() const;
};

// A database value: NULL, integer, float, text (UTF-8), date (a TDateTime at midnight, bound as
// DATE) or date-time.
struct DataSemHora {
  TDateTime valor;
};
using Valor = std::variant<std::monostate, int64_t, double, std::string, DataSemHora, TDateTime>;

bool EhNulo(const Valor& v);
// The value as text: integers in decimal, floats in their shortest form, date-times as
// "dd/mm/yyyy hh:nn:ss" (a date alone as "dd/mm/yyyy"), NULL as the empty text.
std::string ValorComoTexto(const Valor& v);

class Conexao;
class Consulta;

namespace detalhe {
struct EstadoConexao;
struct EstadoComando;
struct EstadoConsulta;
}  // namespace detalhe

// A prepared statement with named parameters. Values keep their type until replaced.
class Comando {
 public:
  Comando(Comando&&) noexcept;
  Comando& operator=(Comando&&) noexcept;
  ~Comando();

  void Inteiro(std::string_view nome, int64_t v);
  void Texto(std::string_view nome, std::string_view v);
  void Real(std::string_view nome, double v);
  void Data(std::string_view nome, TDateTime v);      // DATE: the day of v
  void DataHora(std::string_view nome, TDateTime v);  // TIMESTAMP, to the ten-thousandth
  void Nulo(std::string_view nome);
  void Definir(std::string_view nome, const Valor& v);
  void LimparParametros();  // every parameter back to NULL

  std::vector<std::string> NomesParametros() const;

  // Runs the statement.
  void Executar();
  // The rows the last execution changed. Asks the server, so it costs a round trip: call it
  // only where the count matters.
  int64_t LinhasAfetadas();
  // Runs a selection; the result set reads rows until its end.
  Consulta Abrir();

 private:
  friend class Conexao;
  friend class Consulta;
  friend class Fila;
  explicit Comando(std::shared_ptr<detalhe::EstadoComando> e);
  std::shared_ptr<detalhe::EstadoComando> e_;
};

// The rows of a selection, read forward. Columns are looked up by name without regard to case.
class Consulta {
 public:
  Consulta(Consulta&&) noexcept;
  Consulta& operator=(Consulta&&) noexcept;
  ~Consulta();

  // True while positioned on a row. A new result set is already on its first row, if any.
  bool Eof() const;
  void Proximo();
  void Fechar();

  int NumeroColunas() const;
  std::string NomeColuna(int i) const;
  bool TemColuna(std::string_view nome) const;

  const Valor& Campo(std::string_view nome) const;  // an unknown name raises Erro naming it
  bool Nulo(std::string_view nome) const;
  int64_t Inteiro(std::string_view nome) const;      // floats are truncated, text is parsed
  double Real(std::string_view nome) const;
  std::string Texto(std::string_view nome) const;    // CHAR keeps its trailing blanks
  TDateTime DataHora(std::string_view nome) const;

 private:
  friend class Comando;
  explicit Consulta(std::unique_ptr<detalhe::EstadoConsulta> e);
  std::unique_ptr<detalhe::EstadoConsulta> e_;
};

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
  Consulta Abrir(std::string_view sql, const std::vector<std::pair<std::string, Valor>>& params = {});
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
  Comando PrepararComo(std::string_view sql, bool com_parametros);
  std::shared_ptr<detalhe::EstadoConexao> e_;
};

template <class F>
auto Conexao::AoLado(F preparar) -> std::future<decltype(preparar(std::declval<Conexao&>()))> {
  try {
    return std::async(std::launch::async, preparar, std::ref(*this));
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(preparar), std::ref(*this));
  }
}

// Groups the statements run on a connection while it lives into one transaction: Confirmar
// commits them together; leaving the scope without Confirmar rolls them back. Not nested. On a
// lost connection Confirmar raises its Erro and the rollback is the server's (an attachment that
// ends takes its open transactions with it): leaving the scope waits on nothing.
class Transacao {
 public:
  explicit Transacao(Conexao& c);
  Transacao(const Transacao&) = delete;
  Transacao& operator=(const Transacao&) = delete;
  ~Transacao();
  void Confirmar();
  void Desfazer() noexcept;

 private:
  Conexao& c_;
  bool ativa_ = true;
};

// Runs executions of prepared statements on a worker thread of its own, one after the other in
// the order they were queued, while the caller goes on reading and binding the next records: the
// round trip of one statement overlaps the work that prepares the next. Each execution is
// committed as Comando::Executar commits it. The first execution that fails stops the queue:
// nothing queued after it runs, and its error (an Erro whose message is `contexto` followed by
// the server's text) is raised by the next Executar or by Concluir. A lost connection is such a
// failure: the executions still queued are dropped. Destroying a Fila waits for what was queued,
// as Concluir does, but raises nothing; every wait is bounded by the calls' own bound.
//
// While a Fila lives, the connection of the statements queued on it belongs to its worker: the
// caller may bind the next values of a queued statement (the values are copied when queued) but
// runs nothing on that connection, and queues no statement of another connection, until Concluir
// returns.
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
  std::unique_ptr<Estado> e_;
};

}  // namespace db
