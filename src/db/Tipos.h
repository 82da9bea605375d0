// db: the values the access layer speaks in, and its one error type.
//
// Every error of the layer is an Erro whose message is the server's own status text (or the
// layer's own Portuguese message for a failure of its own), carrying the Firebird error codes
// and whether the connection itself failed. A Valor is what a parameter takes and a column
// gives: NULL, integer, float, UTF-8 text, date or date-time. ParametrosConexao and Limites say
// where a connection goes and how long it waits on the server.
//
// Plain values: safe to copy and read from any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/DataHora.h"

namespace db {

using DataHora::TDateTime;

class Erro : public std::runtime_error {
 public:
  explicit Erro(const std::string& mensagem, intptr_t codigo = 0)
      : std::runtime_error(mensagem), FCodigos(codigo != 0 ? std::vector<intptr_t>{codigo} : std::vector<intptr_t>{}) {}
  // `codigos`: every Firebird (ISC) error code of the status, in the server's order.
  Erro(const std::string& mensagem, std::vector<intptr_t> codigos, bool de_conexao = false)
      : std::runtime_error(mensagem), FCodigos(std::move(codigos)), FDeConexao(de_conexao) {}
  // The same failure told with another message (a context in front of it).
  Erro(const std::string& mensagem, const Erro& causa)
      : std::runtime_error(mensagem), FCodigos(causa.FCodigos), FDeConexao(causa.FDeConexao) {}

  // The first Firebird (ISC) error code of the status, or 0 for errors of this layer.
  intptr_t Codigo() const { return FCodigos.empty() ? 0 : FCodigos.front(); }
  const std::vector<intptr_t>& Codigos() const { return FCodigos; }

  // Whether the connection itself failed (lost, the attachment or the database shut down), so
  // that nothing more can run on it.
  bool DeConexao() const;
  // Whether trying again later may succeed: a failure of the connection, a lock conflict or
  // deadlock, a lock wait that timed out, a call cancelled for exceeding its bound, an I/O error
  // of the server. Any other failure (a value the column cannot take, a constraint, a statement
  // the schema refuses) would fail again.
  bool Transitoria() const;

 private:
  std::vector<intptr_t> FCodigos;
  bool FDeConexao = false;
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
  // What the database is to its user ("banco do PDV [BANCO_DADOS]"): a failure to connect names
  // it, with the connection string, in front of the server's message.
  std::string nome;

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

}  // namespace db
