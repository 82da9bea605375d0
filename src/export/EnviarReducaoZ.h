// EnviarReducaoZ: the Z-reduction export, the fourth step of the export phase.
//
// Every Z reduction of VW_REDUCAOZ not yet sent (ENVIADO 'N') leaves as one "reducaoZ" document
// (tb_reducaoZ), RZ_<ecf>_<movement day yyyymmdd>.XML, handed over into ARQUIVOS/RECEBER through
// ARQUIVOS/TMP; only then is it marked sent (TB_REDUCAOZ.ENVIADO 'S' by ECF and CRZ) and logged
// ("Leitura da Redução do dia: dd/mm/yyyy"). Two reductions of one printer and day share a file
// name: the later one replaces the earlier in the outgoing folder.
//
// Its tax totalizers are the rows of VW_REDUCAOZ_ALIQUOTA with the reduction's ECF and emission
// time-stamp and a base above zero. The time-stamp is compared with the reduction's own stored
// value at full precision (a bound parameter), so the totalizers of a reduction stored with a
// fraction of a second are found too.
//
// The course and its failures are those of Exportacao: the first error ends the export for the
// cycle with one ERRO "GravarReducoesZ" line, and nothing is raised.
//
// Thread-safety: runs on the worker thread, on the connection of the export phase.
#pragma once

#include "db/Firebird.h"

namespace EnviarReducaoZ {

// The rows it exports: those waiting to be sent.
constexpr const char* kSelecao = "SELECT * FROM VW_REDUCAOZ WHERE ENVIADO = 'N'";

// Exports every pending Z reduction on the open PAF-ECF connection; neither opens nor closes it,
// starts no transaction (each mark commits on its own) and never throws.
void GravarReducoesZ(db::Conexao& conexao) noexcept;

}  // namespace EnviarReducaoZ
