// Orvendo.Receber.Finalizadoras: the back office's payment methods (TBFINALIZADORA) copied into
// the point of sale's TB_FINALIZADORA, every method on every run; nothing is marked or deleted.
//
// Thread-safety: runs on the worker thread, on the phase's two connections.
#pragma once

#include "db/Firebird.h"

namespace Orvendo::Receber::Finalizadoras {

// Copies TBFINALIZADORA of `orvendo` into TB_FINALIZADORA of `conexao` and logs
// "tb_finalizadoras: Atualizados %d registro(s)." with the number of methods read. Never
// raises: a failure is logged as "ERRO \"AtualizarTabelaFinalizadoras\": " + its message and
// ends the step, what was written before it staying written.
void AtualizarTabelaFinalizadoras(db::Conexao& conexao, db::Conexao& orvendo) noexcept;

}  // namespace Orvendo::Receber::Finalizadoras
