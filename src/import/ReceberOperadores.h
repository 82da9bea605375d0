// ReceberOperadores: the operator import of file mode. The users of tb_operadores.xml are
// written into TB_USUARIO by the course of the catalogue imports (ReceberClientes.h). The
// password travels in the form TB_USUARIO keeps it and is stored unchanged; it never reaches the
// log.
//
// Thread-safety: run by the worker thread on the phase's connection.
#pragma once

#include "db/Firebird.h"

namespace ReceberOperadores {

// The base name of its document and of its schema (SCHEMAS/tb_operadores.xsd).
constexpr const char* kDocumento = "tb_operadores";

// Writes every "usuario" of tb_operadores.xml into TB_USUARIO. Never raises: errors are logged.
void AtualizarTabelaOperadores(db::Conexao& conexao) noexcept;

}  // namespace ReceberOperadores
