// A throwaway base folder for the import tests: the application folder points at a temporary
// folder holding config.ini (detailed logging on or off), SCHEMAS with the sample schemas of
// schemas/, and ARQUIVOS/ENVIAR; a throwaway PAF-ECF database with an open connection; the clock
// fixed at 31/05/2026 10:00:00. Everything is restored on destruction.
//
// Use it as a member of a test fixture; one at a time per process (it sets process-wide state).
#pragma once

#include <cstdint>
#include <string>

#include "db/Firebird.h"
#include "support/BancoTeste.h"

namespace teste {

class ImportacaoTeste {
 public:
  explicit ImportacaoTeste(bool log_detalhado = true);
  ~ImportacaoTeste();
  ImportacaoTeste(const ImportacaoTeste&) = delete;
  ImportacaoTeste& operator=(const ImportacaoTeste&) = delete;

  // The base folder, ending with '/'.
  const std::string& Base() const { return FPasta.Caminho(); }
  BancoTeste& Banco() { return FBanco; }
  db::Conexao& Conexao() { return FBanco.Conexao(); }

  // Writes the bytes as ARQUIVOS/ENVIAR/<nome>; returns the path.
  std::string Enviar(const std::string& nome, const std::string& bytes) const;
  bool ExisteEmEnviar(const std::string& nome) const;
  // Removes a sample schema from SCHEMAS (to test its absence).
  void RemoverSchema(const std::string& nome) const;

  // The day's activity log converted to UTF-8, "" when there is none; and its removal.
  std::string Log() const;
  void LimparLog() const;

  // One value of a single-row selection (a test's own constant SQL), or NULL when no row.
  db::Valor Valor(const std::string& sql);
  int64_t Contar(const std::string& tabela);

 private:
  PastaTemporaria FPasta;
  BancoTeste FBanco;
};

}  // namespace teste
