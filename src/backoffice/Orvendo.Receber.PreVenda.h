// Orvendo.Receber.PreVenda: the back office's finished, unsynchronized restaurant comandas
// (TB_COMANDA, TB_COMANDA_ITENS) and sales (vw_venda, VW_VENDAITEM) become open pre-sales of the
// point of sale (TB_PREVENDA, TB_PREVENDA_ITEM), each marked as synchronized in the back office
// once written, so that it is taken only once. The back-office number is the pre-sale number: a
// comanda and a sale of the same number write the same pre-sale.
//
// A document is one unit: its header and every item are written in one transaction of the
// point-of-sale connection, committed before the back-office mark, so the cashier never sees a
// half-written pre-sale. Items are numbered 1, 2, 3, ... in the order the back office returns
// them; DT_CADASTRO is today's date of the service's clock. A document written again has exactly
// the items it was sent with (a sale written over a comanda of its number too): those above its
// last are removed in the same transaction. Only a pre-sale the point of sale holds open (SITUACAO
// 'A', blanks and case ignored) is written again: one in any other state (billed, cancelled, NULL,
// one we do not know) is left as the cashier left it, and the document marked, with one line
// saying so.
//
// The documents and their items are read in one snapshot of the back office, and each mark
// requires the version of the document that snapshot read and its items as read: a document, or
// an item of it, changed after it was read stays unsynchronized and is taken again. A mark that
// meets an edit committed to its document meanwhile leaves it for the next cycle with one NORMAL
// line.
//
// Thread-safety: runs on the worker thread, on the phase's two connections.
#pragma once

#include "db/Firebird.h"

namespace Orvendo::Receber::PreVenda {

// Import the comandas, and the sales, of `orvendo` into `conexao`, one ENVIAR line
// "Cadastrada Pré-Venda N. %10.10d" per document ("Pré-Venda N. %10.10d não está aberta no PDV
// (SITUACAO %s): mantida como está" for one the point of sale holds in another state). The first
// failure ends the step and rises as an error whose message is "ERRO \"AtualizarTabelaPreVenda\": "
// + the document ("comanda 5: ", "venda 6, item 2 (produto 77): ") + the failure's message, or,
// for a failed mark, "Erro ao marcar como sincronizado: venda 6: " + its message, for the phase to
// log and end on; the documents before it stay written and marked, the failing one is rolled back
// whole and offered again at the next cycle.
void AtualizarTabelaPreVendaComandas(db::Conexao& conexao, db::Conexao& orvendo);
void AtualizarTabelaPreVendaVendas(db::Conexao& conexao, db::Conexao& orvendo);

}  // namespace Orvendo::Receber::PreVenda
