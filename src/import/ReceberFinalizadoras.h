// ReceberFinalizadoras: the payment-method import of file mode. The payment methods of
// tb_finalizadoras.xml are written into TB_FINALIZADORA by the course of the catalogue imports
// (ReceberClientes.h), except those with code 1 or below: the point of sale keeps its own rows 0
// and 1, and this import never touches them. The summary line counts every "forma_pagamento",
// the ones left out included.
//
// Thread-safety: run by the worker thread on the phase's connection.
#pragma once

#include "db/Firebird.h"

namespace ReceberFinalizadoras {

// The base name of its document and of its schema (SCHEMAS/tb_finalizadoras.xsd).
constexpr const char* kDocumento = "tb_finalizadoras";

// Writes the "forma_pagamento" records of code 2 and above of tb_finalizadoras.xml into
// TB_FINALIZADORA. Never raises: errors are logged.
void AtualizarTabelaFinalizadoras(db::Conexao& conexao) noexcept;

}  // namespace ReceberFinalizadoras
