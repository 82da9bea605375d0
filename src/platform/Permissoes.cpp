/*
 * Sets and reads a folder's owner, mode and default ACL, and works out what that ACL grants to
 * files created inside. Codificar and Decodificar turn entry lists into the kernel's attribute
 * bytes and back. AjustarPasta and LerPasta make their ACL calls on one open descriptor, so the
 * path is not resolved again between those steps. The two PermissoesHerdadas functions only
 * calculate on an entry list, such as the one LerPasta returns.
 */
#include "platform/Permissoes.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/ArquivoAberto.h"
#include "platform/Interno.h"

namespace plataforma {

static_assert(kModoSetgid == S_ISGID);

namespace {

// The ACLs travel as the kernel's extended attributes (POSIX ACL xattr format, version 2:
// a 32-bit header, then entries of tag, permissions and id, little-endian, sorted by tag and id),
// read and written on a descriptor opened without following links.
constexpr const char* kAclPadrao = "system.posix_acl_default";
constexpr const char* kAclAcesso = "system.posix_acl_access";

uint16_t Tag(TEntradaAcl::TTipo t) {
  switch (t) {
    case TEntradaAcl::TTipo::DONO:
      return ACL_USER_OBJ;
    case TEntradaAcl::TTipo::USUARIO:
      return ACL_USER;
    case TEntradaAcl::TTipo::GRUPO_DONO:
      return ACL_GROUP_OBJ;
    case TEntradaAcl::TTipo::GRUPO:
      return ACL_GROUP;
    case TEntradaAcl::TTipo::MASCARA:
      return ACL_MASK;
    case TEntradaAcl::TTipo::OUTROS:
      return ACL_OTHER;
  }
  return ACL_OTHER;
}

std::optional<TEntradaAcl::TTipo> Tipo(uint16_t tag) {
  switch (tag) {
    case ACL_USER_OBJ:
      return TEntradaAcl::TTipo::DONO;
    case ACL_USER:
      return TEntradaAcl::TTipo::USUARIO;
    case ACL_GROUP_OBJ:
      return TEntradaAcl::TTipo::GRUPO_DONO;
    case ACL_GROUP:
      return TEntradaAcl::TTipo::GRUPO;
    case ACL_MASK:
      return TEntradaAcl::TTipo::MASCARA;
    case ACL_OTHER:
      return TEntradaAcl::TTipo::OUTROS;
    default:
      return std::nullopt;
  }
}

bool Nomeada(TEntradaAcl::TTipo t) { return t == TEntradaAcl::TTipo::USUARIO || t == TEntradaAcl::TTipo::GRUPO; }

void Por16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Por32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Reads n little-endian bytes from the highest down: e8 03 gives 0x03, then 0x03e8, which is 1000.
uint32_t De(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Takes the list by copy because it sorts it: the kernel refuses an ACL whose entries are out of
// tag order. A USUARIO entry for id 1000 with rw- becomes 02 00 06 00 e8 03 00 00.
std::string Codificar(std::vector<TEntradaAcl> acl) {
  std::sort(acl.begin(), acl.end(), [](const TEntradaAcl& a, const TEntradaAcl& b) {
    return Tag(a.tipo) != Tag(b.tipo) ? Tag(a.tipo) < Tag(b.tipo) : a.id < b.id;
  });
  std::string s;
  Por32(s, POSIX_ACL_XATTR_VERSION);
  for (const TEntradaAcl& e : acl) {
    Por16(s, Tag(e.tipo));
    Por16(s, static_cast<uint16_t>(e.permissoes & 7));
    Por32(s, Nomeada(e.tipo) ? e.id : static_cast<uint32_t>(ACL_UNDEFINED_ID));
  }
  return s;
}

std::vector<TEntradaAcl> Decodificar(const std::string& s) {
  std::vector<TEntradaAcl> r;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (s.size() < 4 || De(p, 4) != POSIX_ACL_XATTR_VERSION) return r;
  // Each entry takes 8 bytes after the 4-byte header, so 28 bytes hold three; a partial tail is
  // ignored.
  for (size_t i = 4; i + 8 <= s.size(); i += 8) {
    const std::optional<TEntradaAcl::TTipo> t = Tipo(static_cast<uint16_t>(De(p + i, 2)));
    if (!t) continue;
    TEntradaAcl e;
    e.tipo = *t;
    e.permissoes = De(p + i + 2, 2) & 7;
    // Zero matches the struct's default, so decoded unnamed entries compare equal to ones built
    // without an id.
    e.id = Nomeada(*t) ? De(p + i + 4, 4) : 0;
    r.push_back(e);
  }
  return r;
}

// The folder opened without following a link; ENOTDIR for anything but a folder.
int AbrirPasta(const std::string& pasta) {
  return ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::optional<unsigned> Entrada(const std::vector<TEntradaAcl>& acl, TEntradaAcl::TTipo tipo, unsigned id = 0) {
  for (const TEntradaAcl& e : acl) {
    if (e.tipo == tipo && (!Nomeada(tipo) || e.id == id)) return e.permissoes;
  }
  return std::nullopt;
}

}  // namespace

void AjustarPasta(const std::string& pasta, const TPermissaoPasta& p) {
  // A new folder starts closed to other users until owner and mode are set below; an existing path
  // passes here and is checked by the open that follows.
  if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST) FalharArquivo("criar a pasta", pasta, errno);
  const TDescritor fd(AbrirPasta(pasta));
  if (fd.Descritor() < 0) FalharArquivo("abrir a pasta", pasta, errno == ELOOP ? ENOTDIR : errno);
  if (::fchown(fd.Descritor(), p.dono, p.grupo) != 0) FalharArquivo("entregar a pasta", pasta, errno);
  // An extended access ACL would make the mode's group bits its mask: it goes first, so the mode
  // says exactly who may do what in the folder itself.
  if (::fremovexattr(fd.Descritor(), kAclAcesso) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
    FalharArquivo("ajustar a ACL da pasta", pasta, errno);
  }
  // Comes after fchown because an unprivileged chmod drops setgid when the caller is outside the
  // folder's group, so the group must already be final.
  if (::fchmod(fd.Descritor(), p.modo) != 0) FalharArquivo("ajustar o modo da pasta", pasta, errno);
  if (p.acl_padrao.empty()) {
    // ENODATA means there was no default ACL and EOPNOTSUPP that the file system keeps none;
    // either way nothing is left to remove.
    if (::fremovexattr(fd.Descritor(), kAclPadrao) != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
      FalharArquivo("ajustar a ACL padrão da pasta", pasta, errno);
    }
    return;
  }
  const std::string acl = Codificar(p.acl_padrao);
  if (::fsetxattr(fd.Descritor(), kAclPadrao, acl.data(), acl.size(), 0) != 0) {
    FalharArquivo("ajustar a ACL padrão da pasta", pasta, errno);
  }
}

std::optional<TPastaLida> LerPasta(const std::string& pasta) {
  struct stat st {};
  if (::lstat(pasta.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    FalharArquivo("ler a pasta", pasta, errno);
  }
  TPastaLida r;
  r.pasta = S_ISDIR(st.st_mode);
  r.dono = st.st_uid;
  r.grupo = st.st_gid;
  r.modo = st.st_mode & 07777;
  if (!r.pasta) return r;
  const TDescritor fd(AbrirPasta(pasta));
  if (fd.Descritor() < 0) FalharArquivo("abrir a pasta", pasta, errno);
  // Room for the header and 32 entries, 260 bytes; ERANGE doubles it to 520 and so on until the
  // value fits.
  std::string acl(4 + 8 * 32, '\0');
  for (;;) {
    const ssize_t n = ::fgetxattr(fd.Descritor(), kAclPadrao, acl.data(), acl.size());
    if (n >= 0) {
      acl.resize(static_cast<size_t>(n));
      break;
    }
    if (errno == ERANGE) {
      acl.resize(acl.size() * 2);
      continue;
    }
    if (errno == ENODATA || errno == EOPNOTSUPP) return r;
    FalharArquivo("ler a ACL padrão da pasta", pasta, errno);
  }
  r.acl_padrao = Decodificar(acl);
  return r;
}

// A bit must pass all three limits: entry rw- (6), mask rwx (7) and creation mode 0640, whose
// group bits are 4, give 6 & 7 & 4 = 4, read only. Without an entry for uid, or without a mask,
// the result is 0.
unsigned PermissoesHerdadas(const std::vector<TEntradaAcl>& acl_padrao, uid_t uid, mode_t criacao) {
  const std::optional<unsigned> propria = Entrada(acl_padrao, TEntradaAcl::TTipo::USUARIO, uid);
  const std::optional<unsigned> mascara = Entrada(acl_padrao, TEntradaAcl::TTipo::MASCARA);
  if (!propria || !mascara) return 0;
  // A new file's mask is the default mask limited by the group bits of its creation mode.
  return *propria & *mascara & ((criacao >> 3) & 7);
}

unsigned PermissoesHerdadasGrupoDono(const std::vector<TEntradaAcl>& acl_padrao, mode_t criacao) {
  const std::optional<unsigned> grupo = Entrada(acl_padrao, TEntradaAcl::TTipo::GRUPO_DONO);
  if (!grupo) return 0;
  const std::optional<unsigned> mascara = Entrada(acl_padrao, TEntradaAcl::TTipo::MASCARA);
  // Without a mask 7 stands in, so the entry and the mode alone decide: r-x (5) with 0640 gives 5
  // & 7 & 4 = 4.
  return *grupo & (mascara ? *mascara : 7) & ((criacao >> 3) & 7);
}

std::optional<gid_t> GrupoPorNome(const std::string& nome) {
  std::vector<char> buf(16384);
  group g{};
  group* r = nullptr;
  while (::getgrnam_r(nome.c_str(), &g, buf.data(), buf.size(), &r) == ERANGE) buf.resize(buf.size() * 2);
  // Null covers both an unknown group and a failed lookup. Only the number is returned, since the
  // strings in g point into buf.
  if (r == nullptr) return std::nullopt;
  return r->gr_gid;
}

}  // namespace plataforma
