/*
 * Runs a script in two passes: the text is first split whole into statements, then each one is
 * either handled here or handed to the connection. ExecutarArquivo reads the bytes, TextoDoScript
 * turns them into UTF-8, and Executar has DividirScript cut them up before the first statement
 * runs. SET TERM acts during the split, so the run only skips it. Failures travel as a count and
 * as output lines, and a split error is reported after the complete statements before it have run.
 */
#include "upgrade/ScriptSQL.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "db/Firebird.h"
#include "db/TextoSQL.h"
#include "base/uTexto.h"

namespace ScriptSQL {

namespace {

bool Branco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Counts the line breaks in the half-open range from de to ate, so that the caller's line number
// stays right after jumping over a whole comment or literal.
int ContarLinhas(std::string_view t, size_t de, size_t ate) {
  int n = 0;
  for (size_t k = de; k < ate && k < t.size(); ++k) n += t[k] == '\n';
  return n;
}

// Returns at most max words. Callers ask for one more than a command has when they need to see
// that something follows it.
std::vector<std::string> Palavras(std::string_view s, size_t max) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < s.size() && r.size() < max) {
    while (i < s.size() && Branco(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !Branco(s[j])) ++j;
    // Trailing blanks leave j equal to i; the test keeps them from yielding an empty word.
    if (j > i) r.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return r;
}

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through intact.
std::string Maiusc(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// SET TERM <novo>: the new terminator, or nullopt when the statement is not that command.
std::optional<std::string> NovoTerminador(std::string_view instrucao) {
  const auto p = Palavras(instrucao, 4);
  // Exactly three words are required. With ";" in force, "SET TERM ^ ;" arrives here as "SET TERM
  // ^" and gives "^". A word is never empty, so neither is the terminator, and the splitter always
  // moves forward when it matches one.
  if (p.size() == 3 && Maiusc(p[0]) == "SET" && (Maiusc(p[1]) == "TERM" || Maiusc(p[1]) == "TERMINATOR")) {
    return p[2];
  }
  return std::nullopt;
}

// The text made one line: every run of blanks and line breaks becomes one blank.
std::string UmaLinha(std::string_view s) {
  std::string r;
  bool branco = false;
  for (char c : s) {
    if (Branco(c)) {
      branco = true;
      continue;
    }
    // The blank is written only when another character follows, so leading and trailing blanks
    // vanish: " a\n  b " becomes "a b".
    if (branco && !r.empty()) r += ' ';
    branco = false;
    r += c;
  }
  return r;
}

// isql's own SET commands that change only its display or session defaults.
bool SetDoIsql(const std::vector<std::string>& p) {
  if (p.size() < 2 || Maiusc(p[0]) != "SET") return false;
  static const char* const kComandos[] = {"SQL",
                                          "NAMES",
                                          "AUTODDL",
                                          "AUTO",
                                          "ECHO",
                                          "BAIL",
                                          "LIST",
                                          "STATS",
                                          "STAT",
                                          "COUNT",
                                          "PLAN",
                                          "PLANONLY",
                                          "BLOBDISPLAY",
                                          "BLOB",
                                          "HEADING",
                                          "WIDTH",
                                          "TIME",
                                          "WARNINGS",
                                          "WNG",
                                          "ROWCOUNT",
                                          "SQLDA_DISPLAY",
                                          "EXPLAIN",
                                          "MAXROWS",
                                          "PER_TABLE_STATS",
                                          "KEEP_TRAN_PARAMS",
                                          "EXEC_PATH_DISPLAY"};
  const std::string s = Maiusc(p[1]);
  // The whole second word must match: SET STATS is ignored, while SET STATISTICS or SET GENERATOR
  // is not found and goes to the server.
  for (const char* c : kComandos) {
    if (s == c) return true;
  }
  return false;
}

}  // namespace

TDivisao DividirScript(std::string_view t) {
  TDivisao r;
  std::string term = ";";
  size_t i = 0;
  int linha = 1;
  while (i < t.size()) {
    // Blanks and comments before a statement.
    if (Branco(t[i])) {
      linha += t[i] == '\n';
      ++i;
      continue;
    }
    // Comments ahead of a statement are skipped here so that its text and its line number start at
    // the first real character.
    if ((t[i] == '-' || t[i] == '/') && i + 1 < t.size() && t[i + 1] == (t[i] == '-' ? '-' : '*')) {
      const size_t fim = db::FimDeTrecho(t, i);
      if (fim == std::string_view::npos) {
        r.erro = "Comentário não fechado a partir da linha " + std::to_string(linha);
        return r;
      }
      linha += ContarLinhas(t, i, fim);
      i = fim;
      continue;
    }
    const size_t inicio = i;
    const int linha_inicio = linha;
    bool terminada = false;
    size_t fim_instrucao = t.size();
    while (i < t.size()) {
      // As used here, the result is 0 when no literal, quoted name or comment starts at i, npos
      // when one never closes, and otherwise the position after it. This must come before the
      // terminator test: in "values ('a;b');" the jump over 'a;b' leaves only the last ";" to
      // match.
      const size_t fim = db::FimDeTrecho(t, i);
      if (fim == std::string_view::npos) {
        r.erro = std::string(t[i] == '/' ? "Comentário" : "Literal") + " não fechado a partir da linha " +
                 std::to_string(linha);
        return r;
      }
      if (fim != 0) {
        linha += ContarLinhas(t, i, fim);
        i = fim;
        continue;
      }
      if (t.compare(i, term.size(), term) == 0) {
        fim_instrucao = i;
        i += term.size();
        terminada = true;
        break;
      }
      linha += t[i] == '\n';
      ++i;
    }
    if (!terminada) {
      r.erro = "Instrução sem o terminador \"" + term + "\" no fim do script, a partir da linha " +
               std::to_string(linha_inicio);
      return r;
    }
    std::string_view corpo = t.substr(inicio, fim_instrucao - inicio);
    while (!corpo.empty() && Branco(corpo.back())) corpo.remove_suffix(1);
    if (corpo.empty()) continue;  // a terminator alone: nothing to run
    r.instrucoes.push_back({std::string(corpo), linha_inicio});
    // The new terminator applies from the next statement on. After "SET TERM ^ ;" a procedure body
    // keeps its inner ";" until "^", and "SET TERM ; ^" restores the default.
    if (auto novo = NovoTerminador(corpo)) term = *novo;
  }
  return r;
}

std::optional<std::string> TextoDoScript(std::string_view bytes) {
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    return std::nullopt;  // UTF-16
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Control characters other than tab, line breaks, form feed and the old end-of-file mark
    // mean a binary file.
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != 0x1A) return std::nullopt;
  }
  // UTF-8 is tried first because its bytes would nearly always pass as Windows-1252 too, and "ç"
  // would turn into "Ã§".
  if (uTexto::Utf8Valido(bytes)) return std::string(bytes);
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The five bytes Windows-1252 leaves undefined.
    if (u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D) return std::nullopt;
  }
  return uTexto::De8Bits(bytes, uTexto::TCharSet::WIN1252);
}

// The connection is held by reference and must outlive this object.
TScriptSQL::TScriptSQL(db::Conexao& conexao, TSaida saida) : FConexao(conexao), FSaida(std::move(saida)) {}

void TScriptSQL::Emitir(TTipoSaida tipo, const std::string& mensagem) {
  // Calling an empty std::function throws, so without an output function the lines are dropped.
  if (FSaida) FSaida(tipo, mensagem);
}

int TScriptSQL::Executar(std::string_view texto) {
  const TDivisao d = DividirScript(texto);
  int falhas = 0;
  if (d.instrucoes.empty() && !d.erro) {
    Emitir(TTipoSaida::Erro, "Script vazio: nenhuma instrução");
    return 1;
  }
  for (const TInstrucao& ins : d.instrucoes) {
    Emitir(TTipoSaida::Comando, UmaLinha(ins.texto));
    const auto p = Palavras(ins.texto, 4);
    const std::string w0 = p.empty() ? "" : Maiusc(p[0]);
    if (NovoTerminador(ins.texto)) continue;
    if (w0 == "COMMIT" || w0 == "ROLLBACK") continue;  // each statement is already committed
    // Ends the run at once with the failures so far; an unterminated piece later in the script is
    // then not reported.
    if (w0 == "EXIT" || w0 == "QUIT") return falhas;
    if (SetDoIsql(p)) {
      // Any dialect but 3 counts as a failure, yet the command is still skipped and the script
      // goes on: "SET SQL DIALECT 1" adds one to the result.
      if (p.size() >= 4 && Maiusc(p[1]) == "SQL" && Maiusc(p[2]) == "DIALECT" && p[3] != "3") {
        ++falhas;
        Emitir(TTipoSaida::Erro, "Erro na linha " + std::to_string(ins.linha) + ": somente o dialeto 3 é aceito");
      }
      continue;
    }
    try {
      FConexao.ExecutarTexto(ins.texto);
    } catch (const std::exception& e) {
      ++falhas;
      Emitir(TTipoSaida::Erro, "Erro na linha " + std::to_string(ins.linha) + ": " + UmaLinha(e.what()));
    }
  }
  if (d.erro) {
    ++falhas;
    Emitir(TTipoSaida::Erro, *d.erro);
  }
  return falhas;
}

int TScriptSQL::ExecutarArquivo(const std::string& caminho) {
  Emitir(TTipoSaida::Eco, "Script " + caminho);
  std::error_code ec;
  // The error_code overload makes a missing or unreachable path come back as false instead of
  // throwing.
  if (!std::filesystem::is_regular_file(caminho, ec)) {
    Emitir(TTipoSaida::Erro, "O script " + caminho + " não é um arquivo");
    return 1;
  }
  std::ifstream f(caminho, std::ios::binary);
  std::ostringstream bytes;
  // An empty file sets the fail bit of bytes, not of f, so it passes the next test and ends as an
  // empty script in Executar.
  if (f) bytes << f.rdbuf();
  if (!f || f.bad()) {
    Emitir(TTipoSaida::Erro, "Não foi possível ler o script " + caminho);
    return 1;
  }
  const auto texto = TextoDoScript(bytes.str());
  if (!texto) {
    Emitir(TTipoSaida::Erro, "O script " + caminho + " não é texto UTF-8 nem Windows-1252");
    return 1;
  }
  return Executar(*texto);
}

}  // namespace ScriptSQL
