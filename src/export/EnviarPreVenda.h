// EnviarPreVenda: the pre-sale export, the third step of the export phase.
//
// Every pre-sale of VW_PREVENDA that is closed or cancelled (SITUACAO 'F' or 'C'), has a fiscal
// coupon (COO_CUPOM > 0) and is not yet sent (ENVIADO 'N') leaves as one "pre_venda" document
// (tb_PreVenda, the form the back office also sends), PV_<id, ten digits>.XML, handed over into
// ARQUIVOS/RECEBER through ARQUIVOS/TMP; only then is it marked sent (TB_PREVENDA.ENVIADO 'S' by
// ID_PREVENDA) and logged ("Gravação Pré-Venda N.%10.10d"). Its items come from VW_PREVENDA_ITEM
// by ID_PREVENDA; "cancelado" is "S" for a cancelled pre-sale, "N" otherwise; "cro" is the
// printer's CRO of its most recent Z reduction within 15 days, 0 without one.
//
// The course and its failures are those of Exportacao: the first error ends the export for the
// cycle with one ERRO "GravarPreVendasFechadas" line, and nothing is raised.
//
// Thread-safety: runs on the worker thread, on the connection of the export phase.
#pragma once

#include "db/Firebird.h"

namespace EnviarPreVenda {

// The rows it exports: those waiting to be sent.
constexpr const char* kSelecao = "SELECT * FROM VW_PREVENDA WHERE SITUACAO IN ('F', 'C') AND ENVIADO='N' AND COO_CUPOM>0";

// Exports every pending pre-sale on the open PAF-ECF connection; neither opens nor closes it,
// starts no transaction (each mark commits on its own) and never throws.
void GravarPreVendasFechadas(db::Conexao& conexao) noexcept;

}  // namespace EnviarPreVenda
