// Orvendo.Receber.Contador: the company's accountant, from the first row of the back office's
// TB_CONTADOR into the point of sale's TB_CONTADOR, copied as read on every run. Nothing is
// deleted.
//
// Thread-safety: runs on the worker thread, on the phase's two connections.
#pragma once

#include "db/Firebird.h"

namespace Orvendo::Receber::Contador {

// Writes TB_CONTADOR of `conexao` from the first row of TB_CONTADOR of `orvendo` and logs
// "tb_contador: Atualizados %d registro(s)." with the number of rows read. Never raises: a
// failure is logged as "ERRO \"AtualizarTabelaContador\": " + its message.
void AtualizarTabelaContador(db::Conexao& conexao, db::Conexao& orvendo) noexcept;

}  // namespace Orvendo::Receber::Contador
