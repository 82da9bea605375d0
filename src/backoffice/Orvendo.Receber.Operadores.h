// Orvendo.Receber.Operadores: the back office's users (TBUSUARIO) copied into the point of sale's
// operators (TB_USUARIO), every user on every run, with the password unscrambled by the key
// ChaveSenha of section ORVENDO. Nothing is marked in the back office and nothing is deleted.
//
// Passwords never blank by accident: without a key no user is written at all, and a user whose
// stored password does not unscramble with it keeps the row it had (one ERRO line names the
// user). A NULL or empty stored password is an empty password. No password reaches the log.
//
// Thread-safety: runs on the worker thread, on the phase's two connections.
#pragma once

#include "db/Firebird.h"

namespace Orvendo::Receber::Operadores {

// Copies TBUSUARIO of `orvendo` into TB_USUARIO of `conexao` and logs
// "tb_operadores: Atualizados %d registro(s)." with the number of users read. Never raises: a
// failure is logged as "ERRO \"AtualizarTabelaOperadores\": " + its message and ends the step.
void AtualizarTabelaOperadores(db::Conexao& conexao, db::Conexao& orvendo) noexcept;

}  // namespace Orvendo::Receber::Operadores
