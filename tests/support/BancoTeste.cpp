/*
 * Gives a test its own Firebird database inside its own temporary folder and takes both away
 * again. Constructing a BancoTeste makes the folder, creates the database in it and, when asked,
 * runs the schema script through DividirScript one statement at a time. Destruction goes the other
 * way: the database is dropped through the server first, and the folder is removed after that, as
 * a member.
 */
#include "support/BancoTeste.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace teste {

bool EmGrupo() {
  const char* modo = std::getenv("ORVENDO_TESTE_GRAVACAO_EM_GRUPO");
  // Group mode is the default: unset, empty or anything other than exactly "0" counts as on.
  return modo == nullptr || std::string(modo) != "0";
}

std::string ModoGravacao(const char* quebra) {
  return std::string("GravacaoEmGrupo=") + (EmGrupo() ? "1" : "0") + quebra;
}

std::string SenhaSysdba() {
  const char* s = std::getenv("ORVENDO_TEST_SYSDBA_PASSWORD");
  if (!s || !*s) {
    ADD_FAILURE() << "ORVENDO_TEST_SYSDBA_PASSWORD is not set (scripts/test sets it)";
    return {};
  }
  return s;
}

PastaTemporaria::PastaTemporaria() {
  char modelo[] = "/tmp/orvendo-teste-XXXXXX";
  const char* p = mkdtemp(modelo);
  if (!p) throw std::runtime_error("mkdtemp failed");
  // mkdtemp creates the folder with mode 0700, which would keep the server's user from creating
  // the database file in it.
  chmod(p, 0777);
  FCaminho = std::string(p) + "/";
}

PastaTemporaria::~PastaTemporaria() {
  // With an error_code, a removal that fails does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(FCaminho, ec);
}

std::string LerArquivo(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + caminho);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> DividirScript(const std::string& s) {
  std::vector<std::string> r;
  std::string atual;
  size_t i = 0;
  auto fechar = [&] {
    // Leading blanks are cut and a piece made only of blanks is dropped, so ";;" or a final line
    // break yields no empty statement.
    size_t a = atual.find_first_not_of(" \t\r\n");
    if (a != std::string::npos) r.push_back(atual.substr(a));
    atual.clear();
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      size_t f = s.find(c, i + 1);
      // A doubled quote needs no case of its own: 'a'';b' is copied as the literals 'a' and ';b'
      // side by side, and its semicolon does not split. An unclosed quote takes the rest of the
      // script.
      f = f == std::string::npos ? s.size() : f + 1;
      atual.append(s, i, f - i);
      i = f;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t f = s.find('\n', i);
      // Stops on the line break, not after it, so the words on both sides of the comment stay
      // apart.
      i = f == std::string::npos ? s.size() : f;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t f = s.find("*/", i + 2);
      i = f == std::string::npos ? s.size() : f + 2;
    } else if (c == ';') {
      fechar();
      ++i;
    } else {
      atual.push_back(c);
      ++i;
    }
  }
  // The last statement may come without a ';'.
  fechar();
  return r;
}

BancoTeste::BancoTeste(bool esquema, db::CharSet charset) : FCharset(charset) {
  // Must be set before Parametros() is called, which copies it into the connection's path.
  FArquivo = FPasta.Caminho() + "teste.fdb";
  FConexao.DefinirParametros(Parametros());
  FConexao.CriarBanco();
  if (esquema) ExecutarScript(LerArquivo(std::string(ORV_SOURCE_DIR) + "/sql/pafecf.sql"));
}

BancoTeste::~BancoTeste() {
  try {
    if (!FConexao.Aberta()) FConexao.Abrir();
    try {
      FConexao.ExcluirBanco();
    } catch (const db::Erro& e) {
      // The connection was cut by the test (the database shut down, the attachment deleted)
      // without being used since: a new one drops it.
      if (!e.DeConexao()) throw;
      FConexao.Fechar();
      FConexao.Abrir();
      FConexao.ExcluirBanco();
    }
  } catch (const std::exception& e) {
    // A destructor must not throw, so a failed drop is reported as a failure of the running test.
    ADD_FAILURE() << "could not drop the test database " << FArquivo << ": " << e.what();
  }
}

db::ParametrosConexao BancoTeste::Parametros() const {
  db::ParametrosConexao p;
  p.host = "localhost";
  p.porta = 3050;
  p.caminho = FArquivo;
  p.usuario = "SYSDBA";
  p.senha = SenhaSysdba();
  p.charset = FCharset;
  return p;
}

void BancoTeste::ExecutarScript(const std::string& script) {
  for (const std::string& comando : DividirScript(script)) {
    try {
      FConexao.Executar(comando);
    } catch (const db::Erro& e) {
      throw db::Erro(std::string(e.what()) + "\nin statement: " + comando.substr(0, 200), e);
    }
  }
}

int64_t EsperasPorRegistro(db::Conexao& c) {
  db::Transacao t(c);
  int64_t n = 0;
  {
    // The inner block ends the query before the transaction is confirmed.
    db::Consulta q = c.Consultar(
        "SELECT R.MON$RECORD_WAITS AS N FROM MON$ATTACHMENTS A JOIN MON$RECORD_STATS R "
        "ON R.MON$STAT_ID = A.MON$STAT_ID WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    n = q.Inteiro("N");
  }
  t.Confirmar();
  return n;
}

}  // namespace teste
