// Verificacao: the --verificar command, which checks an installation and prints one line per
// check, "OK    " or "FALHA " in front; a failing line ends with what to do about it.
//
// The checks: config.ini found and readable as text, not empty; readable only by its owner, and
// that owner the service user (when that user exists); every section and key known (a misspelled
// key is named with its line); IntervaloMonitoracao an integer from 1 to 86400 seconds; each
// configured database (BANCO_DADOS, and ORVENDO when Utilizar is on) reachable with the
// configured user and password; every schema of every incoming kind present in SCHEMAS and
// loadable; every working folder (the base folder, LOG, ARQUIVOS, ARQUIVOS/ENVIAR,
// ARQUIVOS/RECEBER, ARQUIVOS/TMP, ESTADO) writable by the service user (a missing one counts as
// its parent: the service creates it). No password is ever printed.
//
// The service user is kUsuarioServico when that system user exists, otherwise whoever runs the
// command. Nothing is created or changed.
//
// Thread-safety: runs in the command's single thread.
#pragma once

#include <ostream>
#include <string>

#include "platform/Usuarios.h"

namespace Verificacao {

// The system user the service runs as.
constexpr const char* kUsuarioServico = "orvendo";
// The group shared with the back office: its members (the back office's local user, the user a
// file share writes as) drop files into ARQUIVOS/ENVIAR and take files from ARQUIVOS/RECEBER.
constexpr const char* kGrupoRetaguarda = "orvendo-retaguarda";

// The user the service runs as: kUsuarioServico when it exists (existe), else the one running
// this process.
struct TUsuario : plataforma::TUsuarioSistema {
  bool existe = false;
};
TUsuario UsuarioServico();

// The longest interval between cycles that makes sense, in seconds (a day).
constexpr int kIntervaloMaximo = 86400;

// Runs every check, printing its line on `saida`; 0 when all passed, 1 otherwise.
int VerificarInstalacao(std::ostream& saida);

}  // namespace Verificacao
