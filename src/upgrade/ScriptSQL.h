// ScriptSQL: our engine for isql-style Firebird scripts.
//
// A script is a series of statements, each ended by the terminator (';' until a SET TERM
// command changes it). Terminators inside string literals ('it''s', q'{...}'), quoted names
// ("A;B"), "--" line comments and "/* */" comments do not count. isql's own commands are
// understood: SET TERM changes the terminator; SET SQL DIALECT, SET NAMES, SET AUTODDL and the
// other display settings of isql are accepted and ignored; COMMIT and ROLLBACK are accepted
// (every statement is committed on its own, so there is nothing left to commit or undo); EXIT
// and QUIT end the script. Every other statement goes to the server.
//
// Running a script reports, through the output function, each statement as a command line
// (its text made one line) and each failure as an error line; a failing statement does not stop
// the rest of the script. A file that is not UTF-8 or Windows-1252 text, a script with no
// statement, or text left without its terminator at the end (an unterminated statement, literal
// or comment) is reported as an error line; the unterminated text is not run.
//
// Thread-safety: a TScriptSQL belongs to one thread at a time, like its connection.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Conexao;
}

namespace ScriptSQL {

enum class TTipoSaida { Eco, Comando, Erro };
using TSaida = std::function<void(TTipoSaida tipo, const std::string& mensagem)>;

struct TInstrucao {
  std::string texto;  // from its first significant character to just before the terminator
  int linha = 0;      // line of the script (from 1) where it begins
};

struct TDivisao {
  std::vector<TInstrucao> instrucoes;  // SET TERM commands included, in order
  std::optional<std::string> erro;     // text left unterminated at the end, if any
};

// Splits a script (UTF-8 text) into statements.
TDivisao DividirScript(std::string_view texto);

// The script file's text as UTF-8: UTF-8 (a BOM is dropped) or, when its bytes are not valid
// UTF-8, Windows-1252. Anything else (a UTF-16 file, binary bytes) gives nullopt.
std::optional<std::string> TextoDoScript(std::string_view bytes);

class TScriptSQL {
 public:
  explicit TScriptSQL(db::Conexao& conexao, TSaida saida = {});

  void DefinirSaida(TSaida saida) { FSaida = std::move(saida); }

  // Runs the script text / file. Returns the number of statements that failed (errors of the
  // file itself count as one). Never raises for what a script holds; a file that cannot be
  // read is an error line too.
  int Executar(std::string_view texto);
  int ExecutarArquivo(const std::string& caminho);

 private:
  void Emitir(TTipoSaida tipo, const std::string& mensagem);
  db::Conexao& FConexao;
  TSaida FSaida;
};

}  // namespace ScriptSQL
