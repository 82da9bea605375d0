// Orvendo.Receber.Garcons: the back office's waiters (TB_GARCOM) copied as they are into the
// point of sale's TB_GARCOM, every waiter on every run; nothing is trimmed, mapped, marked or
// deleted, and the waiter's password travels as stored.
//
// Thread-safety: runs on the worker thread, on the phase's two connections.
#pragma once

#include "db/Firebird.h"

namespace Orvendo::Receber::Garcons {

// Copies TB_GARCOM of `orvendo` into TB_GARCOM of `conexao` and logs
// "TB_GARCOM: Atualizados %d registro(s)." with the number of waiters read. Never raises: a
// failure is logged as "ERRO \"AtualizarTabelaGarcom\": " + its message and ends the step.
void AtualizarTabelaGarcom(db::Conexao& conexao, db::Conexao& orvendo) noexcept;

}  // namespace Orvendo::Receber::Garcons
