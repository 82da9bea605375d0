// ReceberEstoque: the stock-adjustment import of the file mode. The back office drops any
// number of "ES_*.XML" files (the name in any letter case) into the incoming folder; each names
// product, movement type and quantity of its adjustments, and each adjustment becomes one row
// of TB_PRODUTO_MOVIMENTO stamped with the server's CURRENT_TIMESTAMP.
//
// A file's movements are applied as one unit: all of them are committed together, or none (a
// failure rolls the file's movements back and the file stays for the next cycle), so a file
// retried after a failure half-way never counts its first movements twice. The ENVIAR lines of
// a file are written once its movements are committed; the file is deleted after that.
//
// Thread-safety: runs on the worker thread, on the phase's connection.
#pragma once

#include <string>

#include "db/Firebird.h"

namespace ReceberEstoque {

// Imports every "ES_*.XML" entry of DiretorioEnviar, in the order the folder lists them. Never
// raises: a failing file costs one ERRO line "ERRO \"AtualizarTabelaEstoque\": " + its message,
// and the walk goes on with the next file. The statement is prepared once per run.
void AtualizarTabelaEstoque(db::Conexao& conexao) noexcept;

// Imports one file of DiretorioEnviar (`nome` without folder). Returns at once when no regular
// file of that name exists (a folder, or a file removed meanwhile). Adjustments whose quantidade
// or codigo_produto is 0 or less are skipped. Raises std::runtime_error "\"LancarEstoque\": " +
// the cause; the file then stays and nothing of it is committed.
void LancarEstoque(db::Conexao& conexao, const std::string& nome);

}  // namespace ReceberEstoque
