// dAtualizarBanco: the schema upgrade of the PAF-ECF database, the first step of every cycle.
//
// The database records its schema version in tb_controle.versao_banco (the table is created,
// holding 0, when missing). The scripts SCRIPTS/UP*.SQL beside the executable (matched and sorted
// without regard to case) carry their version in characters 3 to 6 of their name (UP2051.SQL is
// 2051); each script newer than the database and not above kVersaoSuportada is run by our script
// engine, and is expected to set versao_banco to its own number. Every line the engine reports is
// gathered, "hh:mm:ss - " + text (an empty line after each command and each error), and the
// gathered lines (the newest kMaxLinhasLogAtualizacao) replace LOG/ATUBD_YYYYMMDD.LOG of the day at
// the end of each upgrade step once there is any. A folder whose name matches the mask is skipped. A database left at
// any version other than kVersaoSuportada is reported with category BANCO. The step opens the
// upgrade connection once: the version check that ends it reuses the connection the scripts ran
// on (connecting again only when that connection was lost), and closes it.
//
// Errors (database unreachable, a script name whose version is not a number, a NULL version)
// rise to the caller; the cycle then skips its imports and exports.
//
// Thread-safety: one thread at a time (the worker thread, inside the cycle lock).
#pragma once

#include <string>
#include <vector>

#include "db/Firebird.h"
#include "upgrade/ScriptSQL.h"

namespace dAtualizarBanco {

constexpr int kVersaoSuportada = 2088;

// The most lines gathered from the script engine that are kept (the newest): a script failing at
// every cycle would otherwise grow them, and the day's upgrade log, without end. About 1 MB.
constexpr size_t kMaxLinhasLogAtualizacao = 10000;

// The bound of one call on the upgrade connection, in seconds (4 hours): see Conectar.
constexpr int kLimiteChamadaScript = 4 * 3600;

// The version carried in characters 3 to 6 of a script's file name, read as every integer setting
// is (uTexto::TextoParaInteiro). Raises std::runtime_error when they are not an integer.
int VersaoDoScript(const std::string& nome_arquivo);

class TdtmAtualizarBanco {
 public:
  TdtmAtualizarBanco();
  ~TdtmAtualizarBanco();
  TdtmAtualizarBanco(const TdtmAtualizarBanco&) = delete;
  TdtmAtualizarBanco& operator=(const TdtmAtualizarBanco&) = delete;

  // The version in the database (creating tb_controle when missing); while the upgrade
  // connection is closed, the last version read.
  int GetVersaoAtualBD();
  // The upgrade step of a cycle.
  void VerificarVersaoEAtualizar();
  // Reports a database version other than kVersaoSuportada (category BANCO).
  void VerificarVersaoSuportadaBancoDados();

  // LOG/ATUBD_YYYYMMDD.LOG of today.
  static std::string NomeArquivoLogAtualizacao();
  const std::vector<std::string>& LogAtualizacao() const { return FLogAtualizacao; }

 private:
  void Conectar();
  void Desconectar();
  void ADScriptConsolePut(ScriptSQL::TTipoSaida tipo, const std::string& mensagem);
  void GravarLogAtualizacao();

  db::Conexao ADConnection;
  ScriptSQL::TScriptSQL ADScript;
  std::vector<std::string> FLogAtualizacao;
  int FVersaoAtualBD = 0;
};

}  // namespace dAtualizarBanco
