#include "platform/VigiaDeNome.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace plataforma {

namespace {

// The coarse clock (read at each tick, at a fraction of the cost) is enough for a trust counted
// in seconds.
int64_t AgoraMonotonico() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether the folder lies on a file system whose every change passes through this kernel, and
// so reaches its watches; nothing when the folder cannot be looked at.
std::optional<bool> SistemaLocal(const std::string& pasta) {
  struct statfs fs {};
  if (::statfs(pasta.c_str(), &fs) != 0) return std::nullopt;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case 0x2FC12FC1UL:  // ZFS
      return true;
    default:
      return false;
  }
}

}  // namespace

TVigiaDeNome::~TVigiaDeNome() {
  if (FFd >= 0) ::close(FFd);
}

void TVigiaDeNome::Parar() noexcept {
  if (FFd >= 0 && FPasta >= 0) (void)::inotify_rm_watch(FFd, FPasta);
  FPasta = -1;
  FMudou = true;
}

bool TVigiaDeNome::Vigiar(const std::string& caminho, bool conteudo) noexcept {
  try {
    FMudou = true;
    const size_t barra = caminho.rfind('/');
    const std::string pasta = barra == std::string::npos ? std::string(".") : caminho.substr(0, barra + 1);
    std::string nome = barra == std::string::npos ? caminho : caminho.substr(barra + 1);
    // A folder found on a file system that cannot be watched is not asked again for a while:
    // where every read or line would ask, that would cost a call each time.
    const int64_t agora = AgoraMonotonico();
    if (nome.empty() || (pasta == FPastaRecusada && agora - FRecusadaEm <= kConfiancaNs)) {
      Parar();
      return false;
    }
    const std::optional<bool> local = SistemaLocal(pasta);
    if (local != true) {
      if (local == false) {
        FPastaRecusada = pasta;
        FRecusadaEm = agora;
      }
      Parar();
      return false;
    }
    if (FFd < 0) {
      FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (FFd < 0) return false;
    }
    // What the queue holds happened before the caller's look, which will see it: dropped. It is
    // emptied before the watch is set, so that nothing reported after it is lost.
    alignas(struct inotify_event) char buffer[4096];
    while (::read(FFd, buffer, sizeof buffer) > 0) {
    }
    uint32_t mascara = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (conteudo) mascara |= IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;
    const int wd = ::inotify_add_watch(FFd, pasta.c_str(), mascara);
    if (wd < 0) {
      Parar();
      return false;
    }
    // Another folder under the same path (or another path) leaves the old watch behind: removed.
    if (FPasta >= 0 && FPasta != wd) (void)::inotify_rm_watch(FFd, FPasta);
    FPasta = wd;
    FNome = std::move(nome);
    FDesde = agora;
    FMudou = false;
    return true;
  } catch (...) {
    Parar();
    return false;
  }
}

bool TVigiaDeNome::Mudou() noexcept {
  if (FMudou || FFd < 0 || FPasta < 0) return true;
  if (AgoraMonotonico() - FDesde > kConfiancaNs) return FMudou = true;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(FFd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) FMudou = true;  // the queue cannot be read: nothing can be trusted
      break;
    }
    if (n == 0) break;
    for (ssize_t p = 0; p + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + p);
      p += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        FMudou = true;  // events were lost
      } else if (e->wd == FPasta) {
        if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
          FMudou = true;  // the folder is gone, or moved: the watch no longer stands for the path
          if (e->mask & IN_IGNORED) FPasta = -1;
        } else if (e->len > 0 && std::strcmp(e->name, FNome.c_str()) == 0) {
          FMudou = true;
        }
      }
    }
  }
  return FMudou;
}

}  // namespace plataforma
