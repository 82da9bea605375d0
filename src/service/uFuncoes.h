// uFuncoes: the daily activity log (LOG/LOG_yyyymmdd.TXT).
//
// GravarLog never throws and serialises its writes within the process, so any thread may log,
// from anywhere, including error handlers. The day's file (LOG/LOG_yyyymmdd.TXT, Windows-1252,
// CR LF after every line; a character Windows-1252 lacks is written as '?', and so is every
// control character a message still holds once normalised) always holds what reading it into
// lines, replacing the first line that contains the message (or appending one) and writing every
// line back would give; the lines are kept in memory between writes, so a new line costs an
// append, and the file is read again whenever another program has changed, truncated or deleted
// it. What is kept is the lines plus about 40 bytes a line (its start and its signature): under
// twice the size of the day's file for lines of usual length, more for a file of short lines (the
// blank banner lines cost about 64 bytes each). A write that cannot be done (folder or file not writable, file locked with
// flock by another program, memory exhausted) is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "base/DataHora.h"

namespace uFuncoes {

enum class TTipoLog { NORMAL = 0, BANCO = 1, SERVICO = 2, ERRO = 3, ENVIAR = 4, RECEBER = 5 };

std::string NomeArquivoLog(DataHora::TDateTime data);  // "LOG_yyyymmdd.TXT"
std::string NomeTipoLog(TTipoLog tipo);

// Writes one line "hh:mm:ss CATEGORIA  = MENSAGEM" (category padded to 10): only ERRO lines
// unless GERAL/LogDetalhado is on; deletes the day's file of 15 months before; with
// GERAL/IgnorarRepetidos on, a non-empty message replaces the first line that contains it.
void GravarLog(TTipoLog tipo, std::string_view mensagem) noexcept;
// The message of a caught error, for the ERRO line of the step that caught it.
std::string MensagemDoErro(const std::exception_ptr& erro) noexcept;
// How many ERRO messages this process has logged so far (written or dropped alike): a one-off
// cycle compares it before and after to tell whether the cycle went wrong.
uint64_t ErrosGravados() noexcept;
// Bytes the log has in use in memory for the day's file it last wrote (its lines and their index).
size_t MemoriaDoLog() noexcept;
// Phase banners, written only with detailed logging on: kind 1 the import phases, 0 the export
// phase, any other kind "unknown".
void IniciarLog(int tipo) noexcept;
void FinalizarLog() noexcept;

}  // namespace uFuncoes
