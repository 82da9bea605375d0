/*
 * Looks up users in the system's database and asks the kernel whether folders can be written.
 * Asking for another user needs root: the folders are split into batches, and a forked child per
 * batch takes on that user's identity and returns its answers as bits of its exit status. The
 * parent waits for each child before starting the next and itself never changes identity.
 */
#include "platform/Usuarios.h"

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>

namespace plataforma {

static_assert(std::is_same_v<uid_t, uint32_t> && std::is_same_v<gid_t, uint32_t>, "ids travel as uint32_t");

namespace {

// The folders one child answers for, a bit each in its 8-bit exit status: 7 of them never make
// 255, the status of a child that could not take the identity.
constexpr size_t kPastasPorFilho = 7;

}  // namespace

std::optional<TUsuarioSistema> UsuarioPorNome(const std::string& nome) {
  std::vector<char> buf(16384);
  passwd p{};
  passwd* r = nullptr;
  while (::getpwnam_r(nome.c_str(), &p, buf.data(), buf.size(), &r) == ERANGE) buf.resize(buf.size() * 2);
  if (r == nullptr) return std::nullopt;
  return TUsuarioSistema{nome, r->pw_uid, r->pw_gid};
}

TUsuarioSistema UsuarioDoProcesso() {
  TUsuarioSistema u;
  u.uid = ::geteuid();
  u.gid = ::getegid();
  std::vector<char> buf(16384);
  passwd p{};
  passwd* r = nullptr;
  while (::getpwuid_r(u.uid, &p, buf.data(), buf.size(), &r) == ERANGE) buf.resize(buf.size() * 2);
  // pw_name points into buf, so the name is copied into u before buf goes away.
  u.nome = r != nullptr ? r->pw_name : std::to_string(u.uid);
  return u;
}

bool PodeGravar(const std::string& caminho) noexcept { return ::access(caminho.c_str(), W_OK) == 0; }

bool PodeGravarNaPasta(const std::string& pasta) noexcept { return ::access(pasta.c_str(), W_OK | X_OK) == 0; }

std::vector<bool> PodeGravarNasPastas(const TUsuarioSistema& usuario, const std::vector<std::string>& pastas) {
  std::vector<bool> r(pastas.size(), false);
  if (usuario.uid == ::geteuid() || ::geteuid() != 0) {
    for (size_t i = 0; i < pastas.size(); ++i) r[i] = PodeGravarNaPasta(pastas[i]);
    return r;
  }
  // The user's groups are looked up here, so that the child makes nothing but system calls.
  int n = 64;
  std::vector<gid_t> grupos(static_cast<size_t>(n));
  // On failure getgrouplist sets n to the number of groups found, which may exceed the 64 slots;
  // zero keeps setgroups from reading past the array.
  if (::getgrouplist(usuario.nome.c_str(), usuario.gid, grupos.data(), &n) < 0) n = 0;
  for (size_t inicio = 0; inicio < pastas.size(); inicio += kPastasPorFilho) {
    // With 10 folders, the first child takes 0 to 6 and the second 7 to 9.
    const size_t fim = std::min(pastas.size(), inicio + kPastasPorFilho);
    const pid_t filho = ::fork();
    if (filho == 0) {
      // The groups are set before the user id, because after setuid the process no longer has the
      // privilege to change them. Called as root, setuid also sets the real id, the one access
      // checks.
      if (::setgroups(static_cast<size_t>(n), grupos.data()) != 0 || ::setgid(usuario.gid) != 0 ||
          ::setuid(usuario.uid) != 0) {
        ::_exit(255);
      }
      int bits = 0;
      for (size_t i = inicio; i < fim; ++i) {
        // Folders 0 and 2 of a batch writable give 1 + 4 = 5.
        if (::access(pastas[i].c_str(), W_OK | X_OK) == 0) bits |= 1 << (i - inicio);
      }
      ::_exit(bits);
    }
    int status = 0;
    // A failed batch keeps its initial false, and the next ones are still asked.
    if (filho < 0 || ::waitpid(filho, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 255) continue;
    for (size_t i = inicio; i < fim; ++i) r[i] = (WEXITSTATUS(status) >> (i - inicio)) & 1;
  }
  return r;
}

}  // namespace plataforma
