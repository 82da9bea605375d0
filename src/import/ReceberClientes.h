// ReceberClientes: the client import of the file mode. The back office drops tb_clientes.xml
// (the name in any letter case) into ARQUIVOS/ENVIAR; each "cliente" is written into TB_CLIENTE
// with an UPDATE OR INSERT on the table's key, DT_ALTERACAO taking the server's CURRENT_TIMESTAMP.
// It follows the catalogue course of ImportarArquivo.
//
// Thread-safety: run by the worker thread on the phase's connection.
#pragma once

#include "db/Firebird.h"

namespace ReceberClientes {

// The base name of its document and of its schema (SCHEMAS/tb_clientes.xsd).
constexpr const char* kDocumento = "tb_clientes";

// Writes every "cliente" of tb_clientes.xml into TB_CLIENTE. Never raises: errors are logged as
// "ERRO \"AtualizarTabelaClientes\": " + the message, and the file then stays.
void AtualizarTabelaClientes(db::Conexao& conexao) noexcept;

}  // namespace ReceberClientes
