// Instalacao: what /INSTALL and --preparar prepare in the base folder besides the unit.
//
// PrepararBase, when run as root for an existing service user: the working folders, created
// when missing and set to the owners, modes and default ACLs of PastasDeTrabalho (an existing
// folder is set back to them; files already in them are left as they are), and the cycle's lock
// file ciclo.lock (0600), given to that user. The delivery folders are shared with the back
// office through the group kGrupoRetaguarda (Verificacao.h), which must exist. Otherwise (not
// root, or no service user) it does nothing: a non-root install keeps the running user's own
// folders.
//
// CriarConfigIni: when the base folder has no config.ini, writes one, mode 0600, from
// config.ini.exemplo beside it (or a minimal text when there is none), owned by the service user
// when run as root; an existing config.ini is never touched. Returns the path written, or "".
//
// Both raise std::runtime_error naming what failed.
#pragma once

#include <string>
#include <vector>

#include "app/Verificacao.h"
#include "platform/Permissoes.h"

namespace Instalacao {

// A working folder, relative to the base folder, and what it should be.
//   LOG, ESTADO          the service user's own (0750)
//   ARQUIVOS             the user's, group kGrupoRetaguarda, 2750: the back office passes through
//   ARQUIVOS/ENVIAR      2770, default ACL granting the service user and the group rw- on every
//   ARQUIVOS/RECEBER     file created there, whatever the creator's umask: the back office drops
//                        files into ENVIAR and takes (reads, deletes) files from RECEBER
//   ARQUIVOS/TMP         2750, default ACL granting the group r--: a file written here and renamed
//                        into RECEBER keeps the group and is readable by the back office
struct TPastaDeTrabalho {
  std::string nome;
  plataforma::TPermissaoPasta permissao;
  bool entrega = false;  // shared with the back office
};
std::vector<TPastaDeTrabalho> PastasDeTrabalho(uid_t usuario, gid_t grupo_usuario, gid_t grupo_retaguarda);

// What keeps the back office or the service from using the folders shared through
// kGrupoRetaguarda (owner, group, mode, setgid, default ACLs), one text per problem naming its
// folder; empty when they are as PastasDeTrabalho has them, or usable as they are. Never raises
// for a folder it cannot read: that is a problem too.
std::vector<std::string> ProblemasDeTroca(const Verificacao::TUsuario& usuario);
// What to run to repair them ("rode como root: <executable> --preparar").
std::string ComoRepararTroca();

void PrepararBase(const Verificacao::TUsuario& usuario);
std::string CriarConfigIni(const Verificacao::TUsuario& usuario);

}  // namespace Instalacao
