// ReceberParcelamentos: the installment-plan import of file mode. The plans of
// tb_parcelamentos.xml are written into TB_PARCELAMENTO by the course of the catalogue imports
// (ReceberClientes.h). The document's "parcelas_quantidade" and "parcelas_intervalo" are the
// table's QT_PARCELA and INTERVALO; both are required integers, like "codigo".
//
// Thread-safety: run by the worker thread on the phase's connection.
#pragma once

#include "db/Firebird.h"

namespace ReceberParcelamentos {

// The base name of its document and of its schema (SCHEMAS/tb_parcelamentos.xsd).
constexpr const char* kDocumento = "tb_parcelamentos";

// Writes every "parcelamento" of tb_parcelamentos.xml into TB_PARCELAMENTO. Never raises: errors
// are logged.
void AtualizarTabelaParcelamentos(db::Conexao& conexao) noexcept;

}  // namespace ReceberParcelamentos
