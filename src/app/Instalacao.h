// Instalacao: what /INSTALL prepares in the base folder besides the unit.
//
// PrepararBase, when run as root for an existing service user: the working folders LOG,
// ARQUIVOS, ARQUIVOS/ENVIAR, ARQUIVOS/RECEBER, ARQUIVOS/TMP (0750) and ESTADO (0750), and the
// cycle's lock file ciclo.lock (0600), created when missing and given to that user; files already
// in them are left as they are. Otherwise it does nothing (a non-root install keeps the running
// user's own folders).
//
// CriarConfigIni: when the base folder has no config.ini, writes one, mode 0600, from
// config.ini.exemplo beside it (or a minimal text when there is none), owned by the service user
// when run as root; an existing config.ini is never touched. Returns the path written, or "".
//
// Both raise std::runtime_error naming what failed.
#pragma once

#include <string>

#include "app/Verificacao.h"

namespace Instalacao {

void PrepararBase(const Verificacao::TUsuario& usuario);
std::string CriarConfigIni(const Verificacao::TUsuario& usuario);

}  // namespace Instalacao
