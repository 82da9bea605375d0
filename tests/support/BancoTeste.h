// Test fixtures over the real Firebird server on localhost: temporary folders and throwaway
// databases, made from the reference schema in sql/ and dropped afterwards.
//
// The sysdba password comes from the environment variable ORVENDO_TEST_SYSDBA_PASSWORD (the
// test command fills it from the file the Debian package writes); it is never stored here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/Firebird.h"

namespace teste {

// The sysdba password of the local server; fails the current test when it is not set.
std::string SenhaSysdba();

// The config.ini line of the writing mode the suites run in: "GravacaoEmGrupo=1" (with its line
// break), or "GravacaoEmGrupo=0" when ORVENDO_TESTE_GRAVACAO_EM_GRUPO is 0. CTest runs the import,
// export, direct-mode and end-to-end suites once in each mode, so both reach the same end states.
std::string ModoGravacao(const char* quebra = "\r\n");
// Whether the suite runs in groups (see ModoGravacao).
bool EmGrupo();

// A folder under /tmp that the server (user firebird) can write; removed with its content.
class PastaTemporaria {
 public:
  PastaTemporaria();
  ~PastaTemporaria();
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;
  // Path ending with '/'.
  const std::string& Caminho() const { return FCaminho; }

 private:
  std::string FCaminho;
};

// Splits a script of plain statements on ';' outside literals, quoted names and comments.
std::vector<std::string> DividirScript(const std::string& script);
std::string LerArquivo(const std::string& caminho);

// The record waits the server counted on the attachment of `c` so far (MON$RECORD_WAITS), read in
// a transaction of its own, which sees the monitoring tables as they are now.
int64_t EsperasPorRegistro(db::Conexao& c);

// A throwaway database on the local server. With `esquema`, it holds the reference PAF-ECF
// schema (sql/pafecf.sql). Dropped on destruction.
class BancoTeste {
 public:
  explicit BancoTeste(bool esquema = true, db::CharSet charset = db::CharSet::WIN1252);
  ~BancoTeste();
  BancoTeste(const BancoTeste&) = delete;
  BancoTeste& operator=(const BancoTeste&) = delete;

  // Parameters of a new connection to this database (localhost, 3050, sysdba).
  db::ParametrosConexao Parametros() const;
  // The database file path as the server sees it.
  std::string Caminho() const { return FArquivo; }
  // An open connection for preparing and inspecting data.
  db::Conexao& Conexao() { return FConexao; }
  void ExecutarScript(const std::string& script);

 private:
  PastaTemporaria FPasta;
  std::string FArquivo;
  db::CharSet FCharset;
  db::Conexao FConexao;
};

}  // namespace teste
