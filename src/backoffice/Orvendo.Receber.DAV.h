// Orvendo.Receber.DAV: the back office's finished, unsynchronized customer orders (vw_pedido,
// vw_pedidoitem) become open DAVs of the point of sale (TB_DAV, TB_DAV_ITEM), each marked as
// synchronized in TB_PEDIDO once written, so that it is taken only once.
//
// An order is one unit: its header and every item are written in one transaction of the
// point-of-sale connection, committed before the back-office mark, so the cashier never sees a
// half-written DAV. Items are numbered 1, 2, 3, ... in the order the back office returns them.
//
// Thread-safety: runs on the worker thread, on the phase's two connections.
#pragma once

#include "db/Firebird.h"

namespace Orvendo::Receber::DAV {

// Imports the orders of `orvendo` into `conexao`, one ENVIAR line "Cadastrado DAV N. %10.10d" per
// order. Never raises:
// the first failure ends the step with one line "ERRO \"AtualizarTabelaDav\": " + its message
// ("Erro ao integrar item do DAV - produto \"%d\" : " in front when it came while the order was
// being written or marked); the orders before it stay written and marked, the failing one is
// rolled back whole and offered again at the next cycle.
void AtualizarTabelaDav(db::Conexao& conexao, db::Conexao& orvendo) noexcept;

}  // namespace Orvendo::Receber::DAV
