// Orvendo.Receber.Produtos: the products the back office offers in VW_PRODUTO_CARGA copied into
// the point of sale's TB_PRODUTO, with their bar codes (TBEAN into TB_PRODUTO_EAN), grade
// variants (TB_PRODUTO_GRADE) and extra references (TB_PRODUTO_REFERENCIA); each product is
// then marked as synchronized in TBPRODUTO. Which products the view offers is the back office's
// business. Nothing is ever deleted.
//
// A product is marked only once its own row and every bar code, grade row and reference of it
// are written, so a product that failed is offered again at the next cycle and none is marked
// that was not written. Each write is committed on its own. The writes of a product run on a
// statement queue (db::Fila) while its next sub-query is read from the back office, so the two
// servers' round trips overlap. The mark requires the product's row and its bar codes, grade rows
// and references as the step read them: a product, or anything of it, changed after it was read
// stays unsynchronized and is copied again at the next cycle.
//
// Thread-safety: runs on the worker thread, on the phase's two connections; the queue borrows
// the point-of-sale connection while it has writes to run.
#pragma once

#include "db/Firebird.h"

namespace Orvendo::Receber::Produtos {

// Copies the products of `orvendo` into `conexao` and logs "tb_produtos: Atualizados %d
// registro(s)." with the number of products read. Never raises: the first failure is logged as
// "ERRO \"AtualizarTabelaProdutos\": " + its message and ends the step; the products before it
// stay written and marked.
void AtualizarTabelaProdutos(db::Conexao& conexao, db::Conexao& orvendo) noexcept;

}  // namespace Orvendo::Receber::Produtos
