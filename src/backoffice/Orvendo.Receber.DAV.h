// Orvendo.Receber.DAV: the back office's finished, unsynchronized customer orders (vw_pedido,
// vw_pedidoitem) become open DAVs of the point of sale (TB_DAV, TB_DAV_ITEM), each marked as
// synchronized in TB_PEDIDO once written, so that it is taken only once.
//
// An order is one unit: its header and every item are written in one transaction of the
// point-of-sale connection, committed before the back-office mark, so the cashier never sees a
// half-written DAV. Items are numbered 1, 2, 3, ... in the order the back office returns them; an
// order sent again keeps exactly the items it was sent with (those above its last are removed in
// the same transaction). Only a DAV the point of sale holds open (SITUACAO 'L', blanks and case
// ignored) is written again: one in any other state (billed, cancelled, NULL, one we do not know)
// is left as the cashier left it, and the order marked, with one line saying so.
//
// The orders and their items are read in one snapshot of the back office, and each mark requires
// the version of the order that snapshot read and its items as read: an order, or an item of it,
// changed after it was read stays unsynchronized and is taken again. A mark that meets an edit
// committed to its order meanwhile leaves that order for the next cycle with one NORMAL line.
//
// Thread-safety: runs on the worker thread, on the phase's two connections.
#pragma once

#include "db/Firebird.h"

namespace Orvendo::Receber::DAV {

// Imports the orders of `orvendo` into `conexao`, one ENVIAR line "Cadastrado DAV N. %10.10d" per
// order ("DAV N. %10.10d não está aberto no PDV (SITUACAO %s): mantido como está" for one the
// point of sale holds in another state). Never raises: the first failure ends the step with one line
// "ERRO \"AtualizarTabelaDav\": " + its message ("Erro ao integrar item do DAV - produto \"%d\" : "
// and the order, with its item, in front when it came while the order was being written;
// "Erro ao marcar como sincronizado: pedido %d: " when its mark failed); the orders before it stay
// written and marked, the failing one is rolled back whole and offered again at the next cycle.
void AtualizarTabelaDav(db::Conexao& conexao, db::Conexao& orvendo) noexcept;

}  // namespace Orvendo::Receber::DAV
