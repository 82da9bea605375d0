// Exportacao: the one course of every export of the export phase (coupons, DAVs, pre-sales,
// Z reductions, card transactions, customer accounts). An export unit declares what is its own
// (its statements and their error prefixes, its routine name) and builds one row's document; the
// course does the rest.
//
// The course, for one export in one cycle:
//  1. run the selection; with no rows, end there: nothing written, nothing logged, no update;
//  2. for each row, in the order the database returns it: build the row's document (the unit's
//     part, which may run sub-queries and look up the printer's CRO); hand it over into
//     ARQUIVOS/RECEBER through ARQUIVOS/TMP under the unit's file name; only once the file is
//     durable there, mark the row as sent; only then write the unit's RECEBER line. A file
//     waiting in ARQUIVOS/RECEBER is never replaced (see ArquivosXML::TColocacao): when the name
//     holds the same bytes the row counts as delivered and is marked; when it holds another
//     document the back office has not taken yet, the row waits, unmarked, for a later cycle (a
//     NORMAL line says so) and the run goes on with the next row.
//  3. The first error ends the export for the cycle. It is logged once with category ERRO as
//     "ERRO \"<rotina>\": " followed by its text, and nothing is raised. Rows handled before it
//     stay written and marked; the failing row and those after it stay 'N' and are taken again,
//     from the start, in the next cycle; a row whose mark fails after its file was delivered
//     finds its file there in the next cycle, and is marked then if the file was not taken.
//
// How rows are handed over and marked depends on GravacaoEmGrupo (GERAL), read once per run:
//  - off, one by one: each file is written and flushed in ARQUIVOS/TMP, renamed into
//    ARQUIVOS/RECEBER, the folder flushed; then the row's mark commits on its own; then its line.
//  - on (the default), in groups: each file is written and flushed in ARQUIVOS/TMP, then renamed
//    into ARQUIVOS/RECEBER in row order; at the end of the group ARQUIVOS/RECEBER is flushed once,
//    then the marks of the whole group run in one transaction committed once, then the group's
//    lines are written in row order. A group ends after 32 files or 250 ms after its first file,
//    whichever comes first, and at the end of the rows or at a failure. With the database's forced
//    writes on, each commit and each folder flush waits for the disk: a group pays them once
//    instead of once per file (bench/exportar_documentos_bench and exportar_cupons_bench measure
//    it: past 32 files a group gains little and its transaction grows). The transaction lives
//    only while the marks run and commit (a few ms for 32 marks), so a row of the point of sale is
//    never held longer by ours; a file may wait up to the group's end for its mark.
//    A failure keeps the end state of one by one as far as the files allow: a document or file
//    that fails at row k first closes the group's rows before k (flushed, marked, logged), then is
//    reported (with the hand-over's own ERRO line first, as one by one), and no file after it
//    reaches ARQUIVOS/RECEBER; a mark that fails is undone alone by the server, so the marks
//    before it are committed and logged, and when its failure is the row's own (a value or rule
//    the database refuses, no row to mark) so are those of the group's rows after it, whose files
//    are delivered: only the failing row goes again; a lock or a lost connection ends the marking
//    there. Then the failure is reported. A failed folder flush or commit marks nothing of the
//    group. Files of the group whose rows stay unmarked have been delivered and count as
//    delivered, being the same bytes, in the next cycle. No row is ever marked before its file is
//    durable in ARQUIVOS/RECEBER.
//
// Each stage puts its fixed prefix in front of the text of what failed in it: the selection (and
// moving to the next row), each sub-query (running it, reading it and writing its elements), the
// file (the group's folder flush included), the mark (the group's commit included). The file
// stage's text is the prefix, then, for the exports that name it, the system's text for the error
// of the call that failed and " - ", then the hand-over's message. A file name holding a character
// that a Windows file name cannot hold (\ / : * ? " < > | and control characters: the back office
// may read the folder through a Windows share) fails the file stage before anything is written
// anywhere.
//
// What overlaps: one by one, while one row's file is written and flushed (on a thread of its
// own), the next row is read and its document built, and a row is handed over only once the row
// before it is marked and logged. In groups, the files of up to 8 rows are written and flushed in
// ARQUIVOS/TMP on up to 4 threads at once (flushes issued together share the filesystem's journal
// commits) while the next rows are read and built, and while a group is closed; only the rename
// into ARQUIVOS/RECEBER waits for the rows before it. Rows that were being written when an earlier
// row failed are waited for and their temporary files deleted. Either way a failure of an earlier
// row is the one reported.
//
// The rows are read in slices of up to 64; for each slice, every sub-query reads the rows of the
// whole slice in one selection (across a LAN, one round trip instead of one per row), and the
// printer's CRO is read once per printer and run. Statements are prepared once per run, at their
// first use: a run with no rows prepares nothing, and a statement that cannot be prepared fails
// where a row first needs it, with the prefix of that stage. Every value that ties a sub-query
// or a mark to its row travels as a bound parameter. An export may choose its mark's statement
// for the database at hand (TExportacao::marcas_da_base), once per run.
//
// A failure of the database keeps its kind on the way up (a db::Erro stays a db::Erro, with its
// codes), so a lost connection is still known as one behind the stage's prefix.
//
// Thread-safety: runs on the worker thread, on the connection of the export phase (the threads
// that write files never touch the database); it neither opens nor closes that connection. One
// by one, each mark commits on its own; in groups, the group's marks share one short transaction
// (db::Transacao), started and committed at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Firebird.h"
#include "exchange/XMLDocumento.h"

namespace Exportacao {

// A statement of an export and the prefix its failures carry ("Erro ao ler itens: ").
struct TComandoDeclarado {
  const char* sql;
  const char* prefixo;
};

// A sub-query of an export: the rows that belong to one exported row (its items, say), read for
// many exported rows at once (see db::Subconsulta). `sql` holds {PAIS} where the condition of the
// exported rows goes; `condicao` is the condition of one of them, each of its parameters named
// after the column that holds its value both in the export's selection and in the sub-query's
// rows ("ECF=:ECF AND DT_EMISSAO=:DT_EMISSAO").
struct TConsultaDeclarada {
  const char* sql;
  const char* condicao;
  const char* prefixo;
};

// What an export declares.
struct TExportacao {
  const char* rotina;                         // the name its ERRO line carries ("GravarDAVFechados")
  TComandoDeclarado selecao;                  // the rows to export, and the prefix of reading them
  std::vector<TConsultaDeclarada> consultas;  // the sub-queries, numbered from 0
  TComandoDeclarado marca;                    // the UPDATE that marks a row as sent
  // When set, a mark that changes no row is a failure of the mark with this text (followed by the
  // row's key), not a success: the export of a row its mark cannot find is not done.
  const char* marca_sem_linha = nullptr;
  const char* prefixo_arquivo;                // the file stage's prefix ("Erro ao gravar arquivo: ")
  bool arquivo_com_texto_do_sistema = false;  // whether the file stage names the system's error
  // When not empty, the mark's statement is the first of these that the database prepares, tried
  // in order at the first mark of a run (one whose table lacks a column it names is refused and
  // passed over, at the cost of that one refusal), in place of `marca.sql`; when none is
  // prepared, the first one's failure is the mark's. A row's mark parameters that the statement
  // does not name are left out of its mark.
  std::vector<std::string> marcas_da_base;
  // When set, a row whose mark is also another's (it changed more than one row, or a row before
  // it in this run had the same mark's values) is said so in one NORMAL line after its RECEBER
  // line, once per mark's values in a run: this text, the values, then the row's RECEBER line.
  // Such rows are delivered and marked as any other.
  const char* marca_compartilhada = nullptr;
};

using TParametros = std::vector<std::pair<std::string, db::Valor>>;

// One row's document and what the course does with it.
struct TEntrega {
  XMLDocumento::TXMLNode documento;  // the root binding of the built document
  std::string arquivo;               // its bare file name in ARQUIVOS/RECEBER
  TParametros marca;                 // the mark's parameters, by name
  std::string linha;                 // the RECEBER line written once the row is marked
};

// Runs f; an error it raises rises again with `prefixo` in front of its text (a db::Erro as a
// db::Erro with the same codes, anything else as std::runtime_error).
template <class F>
auto ComPrefixo(const char* prefixo, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const db::Erro& e) {
    throw db::Erro(prefixo + std::string(e.what()), e);
  } catch (const std::exception& e) {
    throw std::runtime_error(prefixo + std::string(e.what()));
  }
}

// One run of an export: its connection and its statements, each prepared at its first use.
class TExecucao {
 public:
  TExecucao(db::Conexao& conexao, const TExportacao& exportacao);
  TExecucao(const TExecucao&) = delete;
  TExecucao& operator=(const TExecucao&) = delete;

  // Reads the rows of every sub-query for the exported rows `linhas` at once, one selection per
  // sub-query. A sub-query that fails here is left unread, and each row reads its own (ParaCada).
  void LerFatia(const std::vector<db::LinhaCopiada>& linhas) noexcept;

  // Calls linha(row) for each row of sub-query `consulta` whose condition's parameters take the
  // values `parametros`, in the order the database returned them: read by LerFatia for the slice
  // of this row, or now, alone, for a key that slice did not hold. Any failure in it (preparing,
  // running, reading, or raised by `linha`) rises with that sub-query's prefix.
  template <class F>
  void ParaCada(size_t consulta, std::initializer_list<std::pair<std::string_view, db::Valor>> parametros, F&& linha) {
    ComPrefixo(FExportacao.consultas.at(consulta).prefixo, [&] {
      for (const db::LinhaCopiada& q : Linhas(consulta, parametros)) linha(static_cast<const db::Linha&>(q));
    });
  }

  // The CRO (restart counter) of the printer's most recent Z reduction dated within the last 15
  // days of the server's date, or 0 when there is none or its CRO is NULL; read once per printer
  // in a run. Failures rise without a prefix.
  int64_t CRO(int64_t ecf);

  // What one mark did: the rows it changed (-1 when the export does not count them), or the
  // failure it met.
  struct TMarcada {
    int64_t linhas = -1;
    std::exception_ptr falha;
  };

  // Runs the mark with `parametros` bound and returns the rows it changed (-1 when the export
  // does not count them); failures rise with the mark's prefix.
  int64_t Marcar(const TParametros& parametros);
  // Runs the marks of many rows in one round trip: for each, the rows it changed, or the failure
  // Marcar would raise for it (a mark that found no row, where that is a failure). Nothing when
  // they could not go together: nothing was marked, and each goes by Marcar. A lost connection
  // rises with the mark's prefix.
  std::optional<std::vector<TMarcada>> MarcarVarios(const std::vector<const TParametros*>& marcas);
  // The NORMAL line to write after the RECEBER line `linha` of a row marked with `parametros`
  // that changed `linhas` rows, when that mark is also another row's and this run has not yet
  // said so for its values (see TExportacao::marca_compartilhada); nothing otherwise.
  std::optional<std::string> Compartilhada(const TParametros& parametros, int64_t linhas, const std::string& linha);

 private:
  const std::vector<db::LinhaCopiada>& Linhas(size_t consulta,
                                              std::initializer_list<std::pair<std::string_view, db::Valor>> parametros);

  // The mark's statement, chosen and prepared at the first mark; and the parameters it names.
  db::Comando& Marca();
  // The values of `parametros` that the mark's statement names, in their order.
  TParametros DaMarca(const TParametros& parametros);
  // Whether the marks' changed rows are counted.
  bool Contando() const;

  db::Conexao& FConexao;
  const TExportacao& FExportacao;
  std::vector<db::Subconsulta> FConsultas;
  std::optional<db::Preparado> FMarca;
  std::vector<std::string> FNomesMarca;
  std::set<std::string> FMarcadas;   // the values of the marks run in this run, as they compare
  std::set<std::string> FDitas;      // those already said to be shared
  db::Preparado FCro;                // the CRO of a printer, prepared at the first printer
  std::map<int64_t, int64_t> FCros;  // by printer
};

// Builds the document of the row `linha`; what it raises ends the export (see above).
using TMontar = TEntrega (*)(const db::Linha& linha, TExecucao& execucao);

// The whole export for one cycle on the open connection; never raises.
void Exportar(db::Conexao& conexao, const TExportacao& exportacao, TMontar montar) noexcept;

// Whether a bare file name can be written as it stands on a Windows share: not empty, and none of
// \ / : * ? " < > | nor a control character (codes 0 to 31).
bool NomeArquivoValido(std::string_view nome);

// A collection element created with its first item, so that a source without rows leaves the
// element out of the document. `obter` returns the collection's binding (creating the element).
template <class Obter>
class TColecaoAoPrimeiroItem {
 public:
  explicit TColecaoAoPrimeiroItem(Obter obter) : FObter(std::move(obter)) {}
  auto Add() {
    if (!FColecao) FColecao.emplace(FObter());
    return FColecao->Add();
  }

 private:
  Obter FObter;
  std::optional<decltype(std::declval<Obter&>()())> FColecao;
};

// The text without the blanks that pad a CHAR column on the right. A status letter is compared
// this way, as SQL compares it in the selection that took the row ('C' in a CHAR(2) is "C ").
std::string SemBrancosFinais(std::string_view texto);

// "%3.3d"-style formatting of integers for file names and log lines: at least `digitos` digits,
// zero-padded on the left, a longer number keeping all its digits ("-005" for -5 and 3).
std::string Digitos(int64_t valor, int digitos);

}  // namespace Exportacao
