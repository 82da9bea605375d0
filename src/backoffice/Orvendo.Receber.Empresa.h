// Orvendo.Receber.Empresa: the company's own data, from the first row of the back office's
// TBEMPRESA into the point of sale's TB_EMPRESA, rewritten on every run.
//
// TB_EMPRESA is emptied and written again in one transaction: when the back office cannot be
// read or the row cannot be written, the company row the point of sale had stays. A back office
// without a company row empties TB_EMPRESA.
//
// Thread-safety: runs on the worker thread, on the phase's two connections.
#pragma once

#include "db/Firebird.h"

namespace Orvendo::Receber::Empresa {

// Rewrites TB_EMPRESA of `conexao` from the first row of TBEMPRESA of `orvendo` and logs
// "tb_empresa: Atualizados %d registro(s)." with the number of rows TBEMPRESA holds. Never
// raises: a failure is logged as "ERRO \"Orvendo_AtualizarTabelaEmpresa\": " + its message.
void Orvendo_AtualizarTabelaEmpresa(db::Conexao& conexao, db::Conexao& orvendo) noexcept;

}  // namespace Orvendo::Receber::Empresa
