// ReceberDAV: the DAV import of the file mode. The back office drops one "DV_*.XML" file per
// DAV (the name in any letter case) into the incoming folder; each becomes one row of TB_DAV,
// with VL_TOTAL computed from its items, and one row of TB_DAV_ITEM per item (UPDATE OR INSERT
// on their keys, every statement committed on its own).
//
// What becomes of a file: one that fails before it is loaded (missing schema, invalid document)
// stays and is tried again. Once loaded, it is deleted when its rows were written, and also when
// its own content cannot be read (an empty id, dt_cadastro, id_cliente or id_vendedor), since
// no retry can help it; it stays when the database refused or failed a statement (a lock, a
// dropped connection), so that the next cycle writes it again.
//
// Thread-safety: runs on the worker thread, on the phase's connection.
#pragma once

#include <string>

#include "db/Firebird.h"

namespace ReceberDAV {

// Its schema, in SCHEMAS.
constexpr const char* kSchema = "DAV.xsd";

// Imports every "DV_*.XML" entry of DiretorioEnviar, in the order the folder lists them. Never
// raises: a failing file costs one ERRO line "ERRO \"AtualizarTabelaDav\" Arquivo: " + name +
// " - " + its message, and the walk goes on. Statements are prepared once per run.
void AtualizarTabelaDav(db::Conexao& conexao) noexcept;

// Imports one file of DiretorioEnviar (`nome` without folder). Returns at once when no regular
// file of that name exists. Raises std::runtime_error "\"LancarDAV\": " + the cause.
void LancarDAV(db::Conexao& conexao, const std::string& nome);

}  // namespace ReceberDAV
