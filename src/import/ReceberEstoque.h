// ReceberEstoque: the stock-adjustment import of the file mode. The back office drops any
// number of "ES_*.XML" files (the name in any letter case) into the incoming folder; each names
// product, movement type and quantity of its adjustments, and each adjustment becomes one row
// of TB_PRODUTO_MOVIMENTO stamped with the server's CURRENT_TIMESTAMP.
//
// A file is applied exactly once. Its movements are committed as one unit together with a record
// of the file in TB_ESTOQUE_ARQUIVO (its name, modification time and SHA-256 digest; the table is
// created when missing): all of them or none. A file whose record is already there (its deletion
// failed, or the process died between the commit and the deletion) is deleted without being
// applied again, with a line saying so; the same file sent again later by the back office has
// another modification time and is applied. A failure rolls the file's movements back and the
// file stays for the next cycle. The ENVIAR lines of a file are written once its movements are
// committed, and gathered only when detailed logging is on; the file is deleted after that.
//
// Thread-safety: runs on the worker thread, on the phase's connection.
#pragma once

#include <string>

#include "db/Firebird.h"

namespace ReceberEstoque {

// Its schema, in SCHEMAS.
constexpr const char* kSchema = "AjusteEstoque.xsd";

// The table of the files applied, created when missing.
constexpr const char* kTabelaArquivos = "TB_ESTOQUE_ARQUIVO";

// Imports every "ES_*.XML" entry of DiretorioEnviar, in the order the folder lists them. Never
// raises: a failing file costs one ERRO line "ERRO \"AtualizarTabelaEstoque\": " + its message,
// and the walk goes on with the next file. The statements are prepared once per run.
void AtualizarTabelaEstoque(db::Conexao& conexao) noexcept;

// Imports one file of DiretorioEnviar (`nome` without folder). Returns at once when there is no
// such name or it is a folder. Adjustments whose quantidade or codigo_produto is 0 or less are
// skipped. Raises "\"LancarEstoque\": " + the cause; the file then stays and nothing of it is
// committed.
void LancarEstoque(db::Conexao& conexao, const std::string& nome);

}  // namespace ReceberEstoque
