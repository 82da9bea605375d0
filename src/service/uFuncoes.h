// uFuncoes: the daily activity log (LOG/LOG_yyyymmdd.TXT).
//
// GravarLog never throws and serialises its writes within the process, so any thread may log,
// from anywhere, including error handlers. The day's file (LOG/LOG_yyyymmdd.TXT, Windows-1252,
// CR LF after every line; a character Windows-1252 lacks is written as '?', and so is every
// control character a message still holds once normalised) always holds what reading it into
// lines, replacing the first line that contains the message (or appending one) and writing every
// line back would give; the lines are kept in memory between writes, so a new line costs an
// append, and the file is read again whenever another program has changed, truncated or deleted
// it (told by its inode, its size and its times against those of our last write: a change that
// keeps the size and is stamped within the same tick of the kernel's clock as our write goes
// unseen). The file stays open between lines (closed and opened again when its name no longer
// leads to it, or a write into it fails) and is locked with flock only while a line is written.
// What is kept is the lines plus about 40 bytes a line (its start and its signature): under
// twice the size of the day's file for lines of usual length, more for a file of short lines (the
// blank banner lines cost about 64 bytes each).
//
// Besides the day's file, a line goes to the process's standard streams, as UTF-8 text ending
// with LF, the line as the file has it:
//  - under systemd's journal (standard error is the journal's stream), every ERRO line the day's
//    file takes as a new line is also written to standard error with the journal's error
//    priority in front ("<3>"), so that journalctl -p err shows it; a line that replaced an
//    earlier one of the day (IgnorarRepetidos) does not reach the journal again, so an error
//    that repeats every cycle is there once a day, and again when its message changes;
//  - a line that cannot be written into the file (LOG not writable, disk full, the file locked
//    with flock by another program) goes to standard error instead, with its priority under the
//    journal (ERRO "<3>", the others "<6>"), so that it is not lost without a trace;
//  - with the terminal echo on (a one-off cycle run from a terminal), every line written goes to
//    standard output as well.
//
// The parts of the log are units of their own: the day's file (ArquivoDoDia, which opens, locks
// and writes it through plataforma::TArquivoVigiado), the index of its lines (IndiceDeLinhas)
// and the message's form (MensagemDoLog). This unit holds the process's one log, its lock, the
// names of the day's files and the counts of lines.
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
// unless GERAL/LogDetalhado is on; with GERAL/IgnorarRepetidos on, a non-empty message replaces
// the first line that contains it. The first line written each day (by the clock of DataHora)
// deletes the log file of the day 15 months before; later lines of that day do not try again.
// LOG is created when a line finds it missing.
void GravarLog(TTipoLog tipo, std::string_view mensagem) noexcept;
// The message of a caught error, for the ERRO line of the step that caught it.
std::string MensagemDoErro(const std::exception_ptr& erro) noexcept;
// The ERRO line of a step that failed: ERRO "<rotina>": <mensagem>. Every road (file imports,
// exports, the direct mode) reports its steps' failures through this one form.
void GravarErroDaRotina(std::string_view rotina, std::string_view mensagem) noexcept;
// How many ERRO messages this process has logged so far (written or dropped alike): a one-off
// cycle compares it before and after to tell whether the cycle went wrong.
uint64_t ErrosGravados() noexcept;
// How many lines of that category this process has logged so far (written or dropped alike;
// counted before detailed logging is looked at): the cycle's STATUS line counts the documents
// exported (RECEBER) with it.
uint64_t LinhasGravadas(TTipoLog tipo) noexcept;
// Turns the terminal echo on or off (see above).
void DefinirEcoTerminal(bool ligado) noexcept;
// A progress count of a large import on the terminal: with the echo on and `total` above
// kProgressoMinimo records, writes "<arquivo>: <feitos> de <total> registros" on standard output,
// on one line that each call rewrites (a carriage return in front), ending it when feitos reaches
// total. Nothing otherwise; never written to the day's file.
constexpr uint64_t kProgressoMinimo = 10000;
void InformarProgresso(std::string_view arquivo, uint64_t feitos, uint64_t total) noexcept;
// Bytes the log has in use in memory for the day's file it last wrote (its lines and their index).
size_t MemoriaDoLog() noexcept;
// Phase banners, written only with detailed logging on: kind 1 the import phases, 0 the export
// phase, any other kind "unknown".
void IniciarLog(int tipo) noexcept;
void FinalizarLog() noexcept;

}  // namespace uFuncoes
