// db, internal: many executions of prepared statements in one round trip. Included by the
// sources of src/db only.
//
// Firebird 3 has no batch interface. A run of executions (of one statement or of several, in
// the order they were queued) travels as one EXECUTE BLOCK whose input parameters are declared
// from each statement's own input metadata (types, lengths, scales, character sets) and whose
// body runs each statement once, with its execution's values: one round trip instead of one per
// execution. The values travel bound, in a message made of the executions' own messages side by
// side; nothing of a value ever enters the text of the block. Each text of a block is prepared
// once and kept with its connection (the most used few) until the connection is closed, so that
// a steady run of records with the same shape, in one step or in the next, prepares nothing more.
// A block also takes how many of its statements run (P_QUANTAS, the first ones in order): a
// shorter run of the same statements, such as the rest of a file after its full blocks, goes in
// a block already prepared, its unused inputs NULL, in one round trip and with no preparation.
//
// A block is one statement to the server: when any execution in it fails, none of them took
// effect, and the caller runs them again one by one to find the one that fails, so that what is
// written is what one at a time writes. A row another transaction holds is the exception: in a
// transaction that waits, the block has already waited for it as long as the bound lets a
// statement wait, and the server says which of its statements met it; that execution's failure
// stands as its own (BloqueioNoBloco), and only the executions before it run again, so that each
// lock is waited for once.
//
// Thread-safety: a TLotes belongs to the thread that runs the statements (the worker of a Fila),
// which owns their connection while it runs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/Detalhe.h"

namespace db::detalhe {

// One execution: its statement, and its input message with the metadata that describes it (as
// Preencher made them).
struct TExecucao {
  std::shared_ptr<EstadoComando> comando;
  Firebird::IMessageMetadata* entrada = nullptr;
  const unsigned char* mensagem = nullptr;
};

// The blocks prepared on one opening of a connection, by what they run (their statements' texts
// and declarations), with the message of their last execution.
struct BlocosPreparados {
  struct TBloco {
    Firebird::IStatement* stmt = nullptr;
    size_t execucoes = 0;  // the statements its text runs
    bool com_quantas = false;  // whether it takes how many of them run (its last input)
    // The message of the last execution: made again when the executions' own metadata change.
    std::vector<Firebird::IMessageMetadata*> entradas;
    Firebird::IMessageMetadata* metadados = nullptr;
    struct TCampo {
      unsigned origem, origem_nulo, destino, destino_nulo, tamanho;
    };
    std::vector<std::vector<TCampo>> campos;  // per execution, per parameter
    unsigned quantas = 0, quantas_nulo = 0;  // where the message holds P_QUANTAS
    std::vector<unsigned char> mensagem;
    // The line of the block's text each execution's part begins at (ExecucaoDaFalha).
    std::vector<unsigned> inicios;
    // A block that returns the count of rows of each execution: its output (else null).
    Firebird::IMessageMetadata* saida = nullptr;
    std::vector<unsigned char> buffer_saida;
    uint64_t uso = 0;
  };
  std::unordered_map<std::string, std::unique_ptr<TBloco>> blocos;
  uint64_t uso = 0;
  // Most executions per block on this opening: lowered when the server will not prepare a block
  // that large (its limit of contexts per statement), and kept, so that each queue does not find
  // it again.
  size_t teto = 0;
};

// A block that failed on a row another transaction holds, at the execution `execucao` of it (from
// the first, 0): the failure as that execution on its own tells it (without the block's place).
// Nothing of the block took effect.
class BloqueioNoBloco : public Erro {
 public:
  BloqueioNoBloco(size_t execucao, const Erro& falha)
      : Erro(SemLinhaDoBloco(falha.what()), falha), FExecucao(execucao) {}
  size_t Execucao() const { return FExecucao; }

 private:
  size_t FExecucao;
};

class TLotes {
 public:
  TLotes();
  ~TLotes();
  TLotes(const TLotes&) = delete;
  TLotes& operator=(const TLotes&) = delete;

  // How many executions from `execucoes[0]` on go in the next block: at least 2, or 1 when the
  // first one cannot go in a block (its statement cannot be declared in one, or it carries a
  // BLOB). A block holds executions on one connection, up to the limits of the server's
  // messages and statements; a full one ends at a record's start (the first statement of the
  // block again) where it can, so that the same shapes recur. The executions at hand that do not
  // fill a block go as one.
  // `disponiveis` executions are at hand; at most `maximo` of them may go. `faltaram`, when
  // given, tells whether the block came out smaller only because no more executions were at
  // hand (more of them would have gone in it). `registro`, when given, is the statement that
  // begins each record (the first one queued): executions that begin inside a record go up to
  // the next record's start first.
  size_t Quantas(const TExecucao* execucoes, size_t disponiveis, size_t maximo, Firebird::ITransaction* tra,
                 bool* faltaram = nullptr, const EstadoComando* registro = nullptr);

  // Runs the executions as one block: one prepared for them, or one prepared for more whose
  // first statements are theirs. On failure nothing of them took effect; raises the Erro, a
  // BloqueioNoBloco when the server placed a locked row at one of them.
  // A block the server will not prepare (too large for it) lowers the ceiling of later blocks on
  // the connection and raises std::length_error; the caller then asks Quantas again.
  void Executar(const TExecucao* execucoes, size_t n, Firebird::ITransaction* tra);

  // Blocks run so far (for the benchmarks and tests).
  uint64_t Executados() const { return FExecutados; }

 private:
  BlocosPreparados::TBloco& Preparado(const TExecucao* execucoes, size_t n, Firebird::ITransaction* tra);

  uint64_t FExecutados = 0;
};

// Runs an UPDATE or DELETE whose input message `e` already holds (Preencher) and returns the rows
// it changed, in one round trip: the statement inside an EXECUTE BLOCK that returns its
// ROW_COUNT, prepared once per statement. Nothing when the statement cannot go in a block, or
// when the block failed in a way the statement run on its own reports in its own words (nothing
// of it took effect: the caller runs the statement and asks for its count). A lost connection,
// a lock or a time-out rise here, told as the statement tells them.
std::optional<int64_t> ExecutarContando(EstadoComando& e, Firebird::ITransaction* tra);

// Runs the executions (UPDATEs or DELETEs, on one connection) as one block and returns the rows
// each changed, in one round trip. Nothing when they cannot go in one block, or when the block
// failed other than by losing the connection: then nothing of them took effect, and the caller
// runs them one by one (each failing, or waiting for a lock, in its own words). When the block
// failed on a row another transaction holds, the execution that met it remembers its failure
// (EstadoComando::travada): run again in its place, it fails at once, its wait not repeated. A
// lost connection rises.
std::optional<std::vector<int64_t>> ExecutarContandoVarios(const TExecucao* execucoes, size_t n,
                                                           Firebird::ITransaction* tra);

}  // namespace db::detalhe
