/*
 * Maps a boolean setting to the default grouping or nullopt, keeping no state.
 */
#include "service/Gravacao.h"

#include "service/uConfigIni.h"

namespace Gravacao {

std::optional<db::Grupo> Grupo() {
  if (!uConfigIni::ConfigIni().GravacaoEmGrupo()) return std::nullopt;
  return db::Grupo::Padrao();
}

}  // namespace Gravacao
