// ReceberProdutos: the product import of the file mode. The back office drops one catalogue,
// "tb_produtos.xml", into the incoming folder; each cycle this import validates it against
// SCHEMAS/tb_produtos.xsd, writes every product into TB_PRODUTO and its bar codes into
// TB_PRODUTO_EAN (UPDATE OR INSERT on their keys, every statement committed on its own) and
// deletes the file. A file that fails stays and is taken again, whole, at the next cycle; rows
// are never deleted.
//
// Thread-safety: runs on the worker thread, on the phase's connection.
#pragma once

#include "db/Firebird.h"

namespace ReceberProdutos {

// The base name of its document and of its schema (SCHEMAS/tb_produtos.xsd).
constexpr const char* kDocumento = "tb_produtos";

// Imports DiretorioEnviar/tb_produtos.xml when present. Never raises: a failure is logged as
// one ERRO line "ERRO \"AtualizarTabelaProdutos\": " + its message, and the file stays.
void AtualizarTabelaProdutos(db::Conexao& conexao) noexcept;

}  // namespace ReceberProdutos
