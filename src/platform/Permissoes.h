// Permissoes: owners, modes and POSIX ACLs of the working folders, so that another user (the back
// office's) can deliver files into a folder of the service and take files from another, without
// the folders being open to everyone.
//
// A folder's default ACL decides the permissions of every file created in it, whatever the
// creating process's umask: a file the back office writes with umask 077 into a folder whose
// default ACL grants the service user rw- is still readable by the service. A setgid folder gives
// every file created in it the folder's group.
//
// Nothing here follows a symbolic link: a link where a folder should be is refused.
//
// Thread-safety: every function is safe to call from any thread; they touch only the paths
// given.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Arquivos.h"

namespace plataforma {

// One entry of an ACL. `id` is the user or group of a named entry (USUARIO, GRUPO), unused
// otherwise; `permissoes` is r=4, w=2, x=1.
struct TEntradaAcl {
  enum class TTipo { DONO, USUARIO, GRUPO_DONO, GRUPO, MASCARA, OUTROS };
  TTipo tipo = TTipo::OUTROS;
  unsigned id = 0;
  unsigned permissoes = 0;
  friend bool operator==(const TEntradaAcl&, const TEntradaAcl&) = default;
};

// The setgid bit of a mode (S_ISGID): a folder with it gives its group to every entry created in it.
constexpr mode_t kModoSetgid = 02000;

// What a folder should be: owner, group, mode (permission bits, setgid included) and the
// default ACL its new files take (empty: none; the folder's existing one is removed).
struct TPermissaoPasta {
  uid_t dono = 0;
  gid_t grupo = 0;
  mode_t modo = 0750;
  std::vector<TEntradaAcl> acl_padrao;
};

// Creates the folder when missing (not its parents), then sets its owner, group, mode and
// default ACL; its access ACL is reduced to what the mode says. Raises ErroArquivo naming the
// step that failed; a link or anything but a folder at the path is refused (ENOTDIR).
void AjustarPasta(const std::string& pasta, const TPermissaoPasta& p);

// What a folder is, read without following a link. nullopt when nothing is at the path;
// `pasta` false when something other than a folder is. Raises ErroArquivo when the ACL
// cannot be read (a file system without ACLs reads as having none).
struct TPastaLida {
  bool pasta = false;
  uid_t dono = 0;
  gid_t grupo = 0;
  mode_t modo = 0;  // permission bits, setgid included
  std::vector<TEntradaAcl> acl_padrao;
};
std::optional<TPastaLida> LerPasta(const std::string& pasta);

// The permissions a file created in a folder with this default ACL grants the named user `uid`
// (its entry, or none, limited by the mask) when it is created with mode `criacao`.
unsigned PermissoesHerdadas(const std::vector<TEntradaAcl>& acl_padrao, uid_t uid, mode_t criacao);
// The same for the owning group of the file.
unsigned PermissoesHerdadasGrupoDono(const std::vector<TEntradaAcl>& acl_padrao, mode_t criacao);

// The gid of a group by name; nullopt when there is no such group.
std::optional<gid_t> GrupoPorNome(const std::string& nome);

}  // namespace plataforma
