// PassoOrvendo: what the steps of the direct import from the Orvendo back office share: the
// guard that turns any failure of a step into its one ERRO line, the log lines of the steps,
// the reading of a back-office text column trimmed, the copy of rows with their marks (TCopia)
// and the version of a row that a mark names (Versao).
//
// Thread-safety: plain helpers; the log is serialised by uFuncoes.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Firebird.h"
#include "service/uFuncoes.h"

namespace PassoOrvendo {

// One line "ERRO \"<rotina>\": <mensagem>". Never raises.
void RegistrarErro(std::string_view rotina, std::string_view mensagem) noexcept;

// One ENVIAR line "<tabela>: Atualizados <n> registro(s).". Never raises.
void RegistrarTotal(std::string_view tabela, int64_t n) noexcept;

// One ENVIAR line. Never raises.
void Registrar(std::string_view mensagem) noexcept;

// Runs the step's body; any failure that leaves it is logged as the step's ERRO line and goes no
// further, so the phase goes on with its next step.
template <class F>
void Executar(std::string_view rotina, F&& corpo) noexcept {
  try {
    corpo();
  } catch (...) {
    RegistrarErro(rotina, uFuncoes::MensagemDoErro(std::current_exception()));
  }
}

// The copy of back-office rows into the point of sale: the writes of each row go through a
// db::Fila on the point-of-sale connection (committed in groups or one by one, as config.ini says:
// see Gravacao), and the row's mark in the back office runs only once every write of the row is
// committed, so that a row is never marked as copied before it is. With grouping, the marks that
// became due together are committed together, in one back-office transaction, after the
// point-of-sale group that wrote their rows; one by one, each row's writes are waited for and its
// mark commits on its own right after them.
//
// The step reads the back office in one snapshot (a db::Leitura for the whole step), and each
// mark names the version of the row that snapshot read (see Versao): a row the back office
// changed after it was read keeps its mark as the change left it, and is copied again.
//
// A failure ends the copy where it happened, as taking the rows one after the other would: the
// rows whose writes were committed before it are marked, the failing row and those after it are
// neither written nor marked, and the failure rises (the first of a write, else of a mark). A mark
// that fails (its row locked past the bound, say) ends the marking: it is not tried again, and no
// mark after it runs.
// Used by the step's thread; the point-of-sale connection belongs to the queue until Produzir
// returns, the back-office connection stays the caller's.
class TCopia {
 public:
  using TParametros = std::vector<std::pair<std::string, db::Valor>>;

  // `orvendo` is the back-office connection; `marca` the UPDATE prepared on it.
  TCopia(db::Conexao& orvendo, db::Comando& marca);
  TCopia(const TCopia&) = delete;
  TCopia& operator=(const TCopia&) = delete;

  // Queues one write of the current row (see db::Fila::Executar); `contexto` goes in front of the
  // database's message when it refuses the write, naming the record ("produto 42: ").
  void Gravar(db::Comando& comando, std::string_view contexto = {});
  // Every write of the current row is queued: its mark, with `parametros`, runs once they are
  // committed; `registro` names the row in the message of a mark that fails ("produto 42").
  // Marks that are due by now run here.
  void Marcar(TParametros parametros, std::string registro);

  // Runs `copiar`, which writes and marks the rows, then waits for every write to be committed
  // and marks the rest; on a failure, marks what was committed before it and raises it.
  template <class F>
  void Produzir(F&& copiar) {
    std::exception_ptr falha;
    try {
      copiar();
    } catch (...) {
      falha = std::current_exception();
    }
    Encerrar(falha);
  }

 private:
  struct TMarca {
    uint64_t escritas;  // writes queued up to and including the row's last one
    TParametros parametros;
    std::string registro;
  };
  // Marks the rows whose writes are committed.
  void MarcarConfirmadas();
  void Encerrar(std::exception_ptr falha);

  db::Conexao& FOrvendo;
  db::Comando& FMarca;
  bool FEmGrupo;
  db::Fila FFila;
  uint64_t FEscritas = 0;
  std::deque<TMarca> FPendentes;
  bool FMarcaFalhou = false;
};

// The point of sale's copy of a back-office document (TB_DAV with TB_DAV_ITEM, TB_PREVENDA with
// TB_PREVENDA_ITEM), as a document step writes it again: a document the point of sale has closed
// is left as it is, and one written again keeps exactly the items it was sent with. Used inside
// the document's own transaction on the point-of-sale connection; statements are prepared at
// their first use; values travel bound.
class TDocumentoPdv {
 public:
  // `tabela` and `itens` are the header and item tables, `chave` the document's number column in
  // both.
  TDocumentoPdv(db::Conexao& conexao, std::string tabela, std::string itens, std::string chave);

  // Locks the header of document `n`, when there is one, until the transaction ends (so that the
  // cashier cannot close it meanwhile) and returns its SITUACAO, blanks removed: "F" (billed)
  // and "C" (cancelled) are closed (Fechado); nullopt when the point of sale has no such document.
  std::optional<std::string> Situacao(int64_t n);
  static bool Fechado(const std::optional<std::string>& situacao) {
    return situacao && (*situacao == "F" || *situacao == "C");
  }
  // Removes the items of document `n` numbered above `ultimo`: those an earlier version had.
  void RemoverItensAlem(int64_t n, int64_t ultimo);

 private:
  db::Conexao& FConexao;
  std::string FTabela, FItens, FChave;
  std::optional<db::Comando> FSituacao, FRemover;
};

// The version of a back-office row as the step's snapshot reads it (RDB$RECORD_VERSION, selected
// as VERSAO by `consulta`, a selection of one row by the row's key, bound by the caller), for the
// row's mark: "... WHERE <key> = :ID AND RDB$RECORD_VERSION = :VERSAO" changes the row only while
// nobody has changed it since it was read. NULL, which no mark matches, when there is no such row.
db::Valor Versao(db::Comando& consulta);

// The failure of a back-office mark, told as one: "Erro ao marcar como sincronizado: <registro>:
// " + its message (a db::Erro keeps its codes).
[[noreturn]] void FalhaDaMarca(const std::exception_ptr& erro, const std::string& registro);

// The text of a column without leading and trailing characters of code 32 or less; NULL gives
// the empty text. An unknown column raises db::Erro naming it.
std::string Aparado(const db::Consulta& q, std::string_view coluna);

// `prefixo` followed by the document number in decimal, zero-padded to at least ten digits
// ("Cadastrado DAV N. " and 42 give "Cadastrado DAV N. 0000000042").
std::string ComNumero(std::string_view prefixo, int64_t numero);

// The same failure told with `contexto` in front of its message; a db::Erro keeps its codes, so
// that whoever catches it can still tell a lost connection.
[[noreturn]] void Relancar(const std::exception_ptr& erro, const std::string& contexto);

}  // namespace PassoOrvendo
