// Usuarios: the system's users, as the commands that prepare and check an installation need
// them: a user looked up by name, the user the process runs as, and whether a user may write in
// folders, asked as that user (a group's id by name is GrupoPorNome, in Permissoes.h).
//
// Ids are the system's uid_t and gid_t, carried as plain 32-bit numbers so that the callers need
// no system header.
//
// Thread-safety: the lookups use the reentrant calls of the user database and may run on any
// thread. PodeGravarNasPastas may fork: call it before the process starts threads of its own (a
// child of a threaded process may find a lock of the C library held forever).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plataforma {

// A user of the system: its name, its id and the id of its primary group.
struct TUsuarioSistema {
  std::string nome;
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// The user called `nome` (its entry in the user database, `nome` as asked); nullopt when there is
// none, or when the database cannot be read.
std::optional<TUsuarioSistema> UsuarioPorNome(const std::string& nome);
// The process's effective user and group; the name from the user database, or the user's id
// written out when it has no entry there.
TUsuarioSistema UsuarioDoProcesso();

// Whether the process may write the file (access(2) with W_OK: the real user and groups).
bool PodeGravar(const std::string& caminho) noexcept;
// Whether the process may create and remove entries in the folder: write and search it
// (access(2) with W_OK | X_OK).
bool PodeGravarNaPasta(const std::string& pasta) noexcept;
// PodeGravarNaPasta of each folder, asked as `usuario`: by the process itself when it already is
// that user, or is not root and so cannot become another; otherwise by a child process that takes
// the user's identity (its groups in the group database, its primary group, its id) and only
// asks. A user in more than 64 groups is asked with its primary group alone. A folder whose child
// cannot be made or cannot take the identity reads false.
std::vector<bool> PodeGravarNasPastas(const TUsuarioSistema& usuario, const std::vector<std::string>& pastas);

}  // namespace plataforma
