// EnviarCuponsFiscais: the fiscal-coupon export, the first step of the export phase.
//
// Every coupon of VW_CUPOM that is finished or cancelled (SITUACAO 'F' or 'C') and not yet sent
// (ENVIADO 'N') leaves as one "cupom" document (tb_cupomfiscal), CP_<ecf>_<coo>.XML, handed over
// into ARQUIVOS/RECEBER through ARQUIVOS/TMP; only then is it marked sent and logged. Items,
// grade lines, payments and installments belong to the coupon by ECF and DT_EMISSAO, compared
// with the coupon's own stored time-stamp at full precision.
//
// A coupon is marked (ENVIADO 'S') by its identity as read: its ECF and CCF, and its COO and
// DT_EMISSAO where TB_CUPOM has those columns (read from the database's metadata once per run,
// which is once per connection of the export phase). Rows that differ in any of them are
// different coupons, each delivered and marked once. Rows that share an identity cannot be told
// apart by the mark: each row the selection returned is delivered, the first mark marks them all,
// and one NORMAL line says so. Under one file name too (same ECF and COO), the later one would
// wait for the back office to take the earlier file while already marked: it is not delivered,
// and that line is what tells the technician.
//
// The first error ends the export for the cycle: it is logged once as ERRO "GravarCuponsFiscais"
// and nothing is raised. Coupons handled before it stay written and marked; the failing one and
// those after it stay 'N' and are taken again in the next cycle. A coupon whose mark fails after
// its file was delivered is delivered again under the same name.
//
// Thread-safety: runs on the worker thread, on the connection of the export phase.
#pragma once

#include "db/Firebird.h"

namespace EnviarCuponsFiscais {

// The rows it exports: those waiting to be sent.
constexpr const char* kSelecao = "SELECT * FROM VW_CUPOM WHERE SITUACAO IN ('F', 'C') AND ENVIADO='N'";

// Exports every pending coupon on the open PAF-ECF connection; neither opens nor closes it,
// starts no transaction (each mark commits on its own) and never throws.
void GravarCuponsFiscais(db::Conexao& conexao) noexcept;

}  // namespace EnviarCuponsFiscais
