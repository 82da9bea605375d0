// Gravacao: how the copies into the point-of-sale database commit, as config.ini asks.
//
// With GravacaoEmGrupo on (the default), the rows of a catalogue or of a back-office copy are
// written through a db::Fila in groups (db::Grupo::Padrao); off, every statement commits on its
// own. Both reach the same end state; grouping spares a wait on the disk per statement.
//
// Thread-safety: reads the process-wide configuration, as any reader of it.
#pragma once

#include <optional>

#include "db/Firebird.h"

namespace Gravacao {

// The grouping for a db::Fila, or none for one commit per statement. Read at each call, so that
// each file or copy follows config.ini as it is when it starts.
std::optional<db::Grupo> Grupo();

}  // namespace Gravacao
