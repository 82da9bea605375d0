// Orvendo.Receber.Clientes: the clients the back office offers in VW_CLIENTE_CARGA copied into
// the point of sale's TB_CLIENTE, each marked as synchronized in TBCLIENTE right after its row
// is written (which clients the view offers is the back office's business). Nothing is deleted.
//
// Thread-safety: runs on the worker thread, on the phase's two connections.
#pragma once

#include "db/Firebird.h"

namespace Orvendo::Receber::Clientes {

// Copies VW_CLIENTE_CARGA of `orvendo` into TB_CLIENTE of `conexao`, marking each client, and
// logs "tb_clientes: Atualizados %d registro(s)." with the number of clients read. Never raises:
// a failure is logged as "ERRO \"AtualizarTabelaClientes\": " + its message and ends the step;
// the clients before it stay written and marked, the failing one is not marked.
void AtualizarTabelaClientes(db::Conexao& conexao, db::Conexao& orvendo) noexcept;

}  // namespace Orvendo::Receber::Clientes
