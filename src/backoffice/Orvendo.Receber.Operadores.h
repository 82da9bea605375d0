// Orvendo.Receber.Operadores: the back office's users (TBUSUARIO) copied into the point of sale's
// operators (TB_USUARIO), every user on every run, with the password unscrambled by the key
// ChaveSenha of section ORVENDO. Nothing is marked in the back office and nothing is deleted.
//
// Passwords never blank or garbled by accident. A key that cannot be the back office's (missing,
// holding a character the scrambler cannot take, or one under which some stored password
// unscrambles to a control character, which nobody types) writes no user at all: one ERRO line
// names ChaveSenha. A user whose stored password does not unscramble (not hexadecimal digits)
// keeps the row it had (one ERRO line names the user). A NULL or empty stored password is an
// empty password. No password reaches the log.
//
// Thread-safety: runs on the worker thread, on the phase's two connections.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/Firebird.h"

namespace Orvendo::Receber::Operadores {

// Copies TBUSUARIO of `orvendo` into TB_USUARIO of `conexao` and logs
// "tb_operadores: Atualizados %d registro(s)." with the number of users read. Never raises: a
// failure is logged as "ERRO \"AtualizarTabelaOperadores\": " + its message and ends the step.
void AtualizarTabelaOperadores(db::Conexao& conexao, db::Conexao& orvendo) noexcept;

// What keeps `chave` from being the back office's key, as a sentence naming ChaveSenha, or an
// empty text: missing or empty, or holding a character of code 256 or more.
std::string ProblemaDaChave(std::string_view chave);

// Whether an unscrambled password could have been typed: it holds no control character (codes
// 0 to 31 and 127 to 159). Under a wrong key most passwords unscramble into such characters.
bool SenhaLegivel(std::string_view senha);

// The check of --verificar: unscrambles every stored password of TBUSUARIO on `orvendo` with
// `chave` and returns how many users were read; raises std::runtime_error, in the words of the
// step's ERRO line, when the key does not fit.
int64_t ConferirChave(db::Conexao& orvendo, std::string_view chave);

}  // namespace Orvendo::Receber::Operadores
