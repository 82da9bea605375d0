// PassoOrvendo: what the steps of the direct import from the Orvendo back office share: the
// guard that turns any failure of a step into its one ERRO line, the log lines of the steps,
// the reading of a back-office text column trimmed, the copy of rows with their marks (TCopia),
// what a mark requires of the row and of the rows read with it (TMarcacao), and the point of sale's
// copy of a document (TDocumentoPdv).
//
// Thread-safety: plain helpers; the log is serialised by uFuncoes.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Firebird.h"
#include "service/uFuncoes.h"

namespace PassoOrvendo {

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
    uFuncoes::GravarErroDaRotina(rotina, uFuncoes::MensagemDoErro(std::current_exception()));
  }
}

// A child source as a step reads it: the rows of `origem` whose column `pai` equals the parent's
// number, every column of them.
struct TFilhos {
  const char* origem;
  const char* pai;
  std::vector<std::string> colunas;  // its columns but blobs, from the server's metadata (TMarcacao)
};

// "<chave> = CAST(:ID AS BIGINT)": the rows whose key the server compares with the number as the
// number itself, whatever the key column's type ('007' or CHAR '9' in a text column are 7 and 9),
// as a number written into the statement would be compared.
std::string CondicaoDoNumero(const std::string& chave);

// The marks of a step's rows, each changing its row only as the step's snapshot read it: the
// row's own version (RDB$RECORD_VERSION of `tabela`, read as VERSAO) and a summary of the child
// rows read with it (their count and the server's hash of their text, read as FILHOS), both read
// many rows at once in the step's snapshot. Before marks run, Conferir reads the summaries as they
// are now, committed, again many rows in one selection, and leaves out every row whose children
// changed; the mark itself, which the server evaluates, requires the row's own version:
//   UPDATE <tabela> SET <ajuste> WHERE <chave> = CAST(:ID AS BIGINT) AND RDB$RECORD_VERSION = :VERSAO
// So a row the back office changed after it was read, or whose items, bar codes, grades or
// references it changed, added or removed, keeps its mark as the change left it, and is copied
// again. (The summaries are compared apart from the mark, not inside it: a mark of three child
// sources would take the server some eight contexts, and a block of marks would then hold 21
// where it holds 85; the check costs one round trip per group of marks instead.) The columns of
// the child sources are read from the back office's metadata at the first Ler. Belongs to the
// step's thread, on the back-office connection.
class TMarcacao {
 public:
  using TParametros = std::vector<std::pair<std::string, db::Valor>>;
  TMarcacao(db::Conexao& orvendo, std::string tabela, std::string chave, std::string ajuste,
            std::vector<TFilhos> filhos, size_t por_leitura);
  TMarcacao(const TMarcacao&) = delete;
  TMarcacao& operator=(const TMarcacao&) = delete;

  // Reads the versions of the rows of `chaves` (each the row's number, as the step read it).
  void Ler(const std::vector<std::vector<db::Valor>>& chaves);
  // The mark's parameters for the row of `chave` (one of those of the last Ler): its number, its
  // version and, with child sources, its children's summary as read; NULL, which no mark
  // matches, for a row not read.
  TParametros Parametros(const std::vector<db::Valor>& chave) const;
  // Leaves in `marcas` (each the parameters Parametros gave and the row's name) the rows whose
  // children are as the snapshot read them, their parameters now the mark's own; the others stay
  // unmarked, for the next cycle. One selection, outside the snapshot, for all of them.
  void Conferir(std::vector<std::pair<TParametros, std::string>>& marcas);
  // The marks gathered before they run together: as many as one selection reads.
  size_t PorLeitura() const { return FPorLeitura; }
  // The mark, prepared at its first use (after a Ler).
  db::Comando& Marca();

 private:
  db::Conexao& FOrvendo;
  std::string FTabela, FChave, FAjuste;
  std::vector<TFilhos> FFilhos;
  size_t FPorLeitura;
  std::optional<db::Subconsulta> FVersoes;  // in the snapshot
  std::optional<db::Subconsulta> FAtuais;   // the same, outside it (with child sources)
  std::optional<db::Preparado> FMarca;
};

// Back-office marks run many per round trip: those added so far run together, in one
// back-office transaction committed when they have run, each with its own parameters. A mark
// that meets a concurrent edit committed to its row (an update conflict) changes nothing: the row
// stays for the next cycle, with one NORMAL line (see Conflito), and the marks after it still
// run. Any other failure of a mark ends them: the marks before it are committed, the failure
// rises as a failed mark (FalhaDaMarca), and the marks after it are dropped, not tried again.
class TMarcas {
 public:
  using TParametros = std::vector<std::pair<std::string, db::Valor>>;
  TMarcas(db::Conexao& orvendo, TMarcacao& marca) : FOrvendo(orvendo), FMarca(marca) {}

  void Acrescentar(TParametros parametros, std::string registro);
  bool Vazio() const { return FPendentes.empty(); }
  void Executar();

 private:
  db::Conexao& FOrvendo;
  TMarcacao& FMarca;
  std::vector<std::pair<TParametros, std::string>> FPendentes;
};

// The copy of back-office rows into the point of sale: the writes of each row go through a
// db::Fila on the point-of-sale connection (committed in groups or one by one, as config.ini says:
// see Gravacao), and the row's mark in the back office runs only once every write of the row is
// committed, so that a row is never marked as copied before it is. With grouping, the marks wait
// until a group's worth of them is due (TMarcacao::PorLeitura) or the copy ends, and are then
// checked and committed together, in one back-office transaction, after the point-of-sale groups
// that wrote their rows; one by one, each row's writes are waited for and its mark commits on its
// own right after them.
//
// The step reads the back office in one snapshot (a db::Leitura for the whole step), and each
// mark names the version of the row that snapshot read and a summary of the rows read with it
// (see TMarcacao): a row the back office changed after it was read, or whose bar codes,
// grades, references or items it changed, keeps its mark as the change left it, and is copied
// again.
//
// A failure ends the copy where it happened, as taking the rows one after the other would: the
// rows whose writes were committed before it are marked, the failing row and those after it are
// neither written nor marked, and the failure rises (the first of a write, else of a mark). A mark
// that fails (its row locked past the bound, say) ends the marking: it is not tried again, and no
// mark after it runs. A mark that meets a concurrent edit committed to its row is no failure: the
// row stays for the next cycle, with one NORMAL line, and the other marks run.
// Used by the step's thread; the point-of-sale connection belongs to the queue until Produzir
// returns, the back-office connection stays the caller's.
class TCopia {
 public:
  using TParametros = std::vector<std::pair<std::string, db::Valor>>;

  // `orvendo` is the back-office connection; `marca` the marks on it.
  TCopia(db::Conexao& orvendo, TMarcacao& marca);
  TCopia(const TCopia&) = delete;
  TCopia& operator=(const TCopia&) = delete;

  // Queues one write of the current row (see db::Fila::Executar); `contexto` goes in front of the
  // database's message when it refuses the write, naming the record ("produto 42: ").
  void Gravar(db::Comando& comando, std::string_view contexto = {});
  // The point-of-sale statement, prepared at its first need: the queue, which owns the
  // connection while it runs, is let finish (its group committed) before the statement is
  // prepared on it.
  db::Comando& Preparar(db::Preparado& comando);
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
  // Marks the rows whose writes are committed; grouped, only once a group's worth of them is due,
  // unless `todas`.
  void MarcarConfirmadas(bool todas);
  void Encerrar(std::exception_ptr falha);

  db::Conexao& FOrvendo;
  TMarcacao& FMarca;
  bool FEmGrupo;
  db::Fila FFila;
  uint64_t FEscritas = 0;
  std::deque<TMarca> FPendentes;
  bool FMarcaFalhou = false;
};

// The point of sale's copy of a back-office document (TB_DAV with TB_DAV_ITEM, TB_PREVENDA with
// TB_PREVENDA_ITEM), as a document step writes it again: only a document the point of sale holds
// in its open state is written again (one in any other state, billed, cancelled, NULL or one we do
// not know, is the cashier's and stays as it is), and one written again keeps exactly the items
// it was sent with. Used inside the document's own transaction on the point-of-sale connection;
// statements are prepared at their first use; values travel bound.
class TDocumentoPdv {
 public:
  // What the point of sale has of a document.
  struct TSituacao {
    bool existe = false;  // the point of sale has the document
    bool aberto = false;  // its SITUACAO, blanks and case ignored, is the open state
    std::string texto;    // its SITUACAO, blanks removed, for the log; "NULL" when NULL
    // Whether the step writes the document: the point of sale has none, or has it open.
    bool Gravar() const { return !existe || aberto; }
  };

  // `tabela` and `itens` are the header and item tables, `chave` the document's number column in
  // both, `aberto` the open state ("L" for a DAV, "A" for a pre-sale).
  TDocumentoPdv(db::Conexao& conexao, std::string tabela, std::string itens, std::string chave, std::string aberto);

  // Locks the header of document `n`, when there is one, until the transaction ends (so that the
  // cashier cannot close it meanwhile) and tells its state.
  TSituacao Situacao(int64_t n);
  // The removal of the items of document `n` numbered above `ultimo` (those an earlier version
  // had), bound, for the caller to run or queue.
  db::Comando& RemoverItensAlem(int64_t n, int64_t ultimo);

 private:
  db::Conexao& FConexao;
  std::string FTabela, FItens, FChave, FAberto;
  std::optional<db::Comando> FSituacao, FRemover;
};

// Whether the failure of a mark, run on `orvendo` from `inicio`, is its row meeting a concurrent
// edit committed while the mark waited for it (an update conflict, not a wait that reached the
// connection's lock bound with the row still held): the row changed after the step read it, so
// its mark must not cover it, and the row stays for the next cycle.
bool Conflito(const std::exception_ptr& erro, const db::Conexao& orvendo, std::chrono::steady_clock::time_point inicio);
// The NORMAL line of such a mark: "<registro>: alterado na retaguarda durante a cópia; fica para
// o próximo ciclo". Never raises.
void RegistrarConflito(const std::string& registro) noexcept;

// The failure of a back-office mark, told as one: PrefixoDaMarca + its message (a db::Erro keeps
// its codes).
std::string PrefixoDaMarca(const std::string& registro);  // "Erro ao marcar como sincronizado: <registro>: "
[[noreturn]] void FalhaDaMarca(const std::exception_ptr& erro, const std::string& registro);

// The text of a column without leading and trailing characters of code 32 or less; NULL gives
// the empty text. An unknown column raises db::Erro naming it.
std::string Aparado(const db::Linha& q, std::string_view coluna);

// `prefixo` followed by the document number in decimal, zero-padded to at least ten digits
// ("Cadastrado DAV N. " and 42 give "Cadastrado DAV N. 0000000042").
std::string ComNumero(std::string_view prefixo, int64_t numero);

// The same failure told with `contexto` in front of its message; a db::Erro keeps its codes, so
// that whoever catches it can still tell a lost connection.
[[noreturn]] void Relancar(const std::exception_ptr& erro, const std::string& contexto);

// Runs `f`; what it raises rises with `contexto` in front (see Relancar).
template <class F>
void ComContexto(const std::string& contexto, F&& f) {
  try {
    f();
  } catch (...) {
    Relancar(std::current_exception(), contexto);
  }
}

// The rows of `selecao` in slices of `fatia`: for each slice, every sub-selection of
// `subconsultas`, and the versions of `marcacao`, read the rows of all its parents at once (one
// round trip each, the parent's key being the integer column `chave`, NULL reading as 0), then
// `gravar(row, key)` runs for each row, then the marks added meanwhile run together. When `gravar` fails, the marks added before the failure
// still run (the rows they mark were written), and then the failure rises; should those marks
// fail, their failure, being the earlier one, rises instead.
template <class F>
void PorFatias(db::Comando& selecao, const char* chave, size_t fatia,
               std::initializer_list<db::Subconsulta*> subconsultas, TMarcacao& marcacao, F&& gravar,
               TMarcas& marcas) {
  db::Consulta q = selecao.Abrir();
  std::vector<db::LinhaCopiada> linhas;
  std::vector<std::vector<db::Valor>> chaves;
  while (!q.Eof()) {
    linhas.clear();
    chaves.clear();
    for (; !q.Eof() && linhas.size() < fatia; q.Proximo()) {
      linhas.push_back(q.Copiar());
      chaves.push_back({db::Valor(q.Inteiro(chave))});
    }
    for (db::Subconsulta* s : subconsultas) s->Ler(chaves);
    marcacao.Ler(chaves);
    try {
      for (size_t i = 0; i < linhas.size(); ++i) gravar(linhas[i], chaves[i]);
    } catch (...) {
      const std::exception_ptr falha = std::current_exception();
      marcas.Executar();
      std::rethrow_exception(falha);
    }
    marcas.Executar();
  }
}

}  // namespace PassoOrvendo
