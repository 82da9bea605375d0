// Orvendo.Receber.Parcelamentos: the back office's installment plans (TBPARCELAMENTO) copied
// into the point of sale's TB_PARCELAMENTO, every plan on every run; nothing is marked or
// deleted.
//
// Thread-safety: runs on the worker thread, on the phase's two connections.
#pragma once

#include "db/Firebird.h"

namespace Orvendo::Receber::Parcelamentos {

// Copies TBPARCELAMENTO of `orvendo` into TB_PARCELAMENTO of `conexao` and logs
// "tb_parcelamentos: Atualizados %d registro(s)." with the number of plans read. Never raises:
// a failure is logged as "ERRO \"AtualizarTabelaParcelamentos\": " + its message and ends the
// step, what was written before it staying written.
void AtualizarTabelaParcelamentos(db::Conexao& conexao, db::Conexao& orvendo) noexcept;

}  // namespace Orvendo::Receber::Parcelamentos
