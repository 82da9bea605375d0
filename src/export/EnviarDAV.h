// EnviarDAV: the DAV export, the second step of the export phase.
//
// Every DAV of VW_DAV that is closed or cancelled (SITUACAO 'F' or 'C') and not yet sent
// (ENVIADO 'N') leaves as one "DAV" document (tb_dav, the form the back office also sends),
// DV_<id, ten digits>.XML, handed over into ARQUIVOS/RECEBER through ARQUIVOS/TMP; only then is it
// marked sent (TB_DAV.ENVIADO 'S' by ID_DAV) and logged ("Gravação DAV N.%10.10d"). Its items come
// from VW_DAV_ITEM by ID_DAV; "cancelado" is "S" for a cancelled DAV, "N" otherwise; "cro" is the
// printer's CRO of its most recent Z reduction within 15 days, 0 without one.
//
// The course and its failures are those of Exportacao: the first error ends the export for the
// cycle with one ERRO "GravarDAVFechados" line, and nothing is raised.
//
// Thread-safety: runs on the worker thread, on the connection of the export phase.
#pragma once

#include "db/Firebird.h"

namespace EnviarDAV {

// The rows it exports: those waiting to be sent.
constexpr const char* kSelecao = "SELECT * FROM VW_DAV WHERE SITUACAO IN ('F', 'C') AND ENVIADO='N'";

// Exports every pending DAV on the open PAF-ECF connection; neither opens nor closes it, starts
// no transaction (each mark commits on its own) and never throws.
void GravarDAVFechados(db::Conexao& conexao) noexcept;

}  // namespace EnviarDAV
