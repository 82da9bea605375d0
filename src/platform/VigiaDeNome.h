// VigiaDeNome: tells whether what a file name leads to may have changed since the last look,
// without looking at the file: the kernel reports to a watch on the name's folder every change
// made under the name (created, deleted, renamed to or from, and, when asked, written or its
// attributes changed) and the folder's own deletion or renaming. Asking costs one read of an
// empty queue instead of a walk of the whole path.
//
// A watch is trusted only where the kernel sees every change: on a local file system (ext2/3/4,
// XFS, Btrfs, tmpfs, F2FS, ZFS, overlay), not on a network share, whose changes made by other
// machines it never hears of. Nor does it see a folder above the name's folder being renamed or
// a link on the path being pointed elsewhere, so that `Mudou` also answers true when the last
// look at the file is older than `kConfianca`: the caller's look then catches that too, within
// that time.
//
// Thread-safety: none; one owner, or a lock around it.
#pragma once

#include <cstdint>
#include <string>

namespace plataforma {

class TVigiaDeNome {
 public:
  // How long a quiet watch is trusted without a look at the file.
  static constexpr int64_t kConfiancaNs = 1000000000;

  TVigiaDeNome() = default;
  TVigiaDeNome(const TVigiaDeNome&) = delete;
  TVigiaDeNome& operator=(const TVigiaDeNome&) = delete;
  ~TVigiaDeNome();

  // Starts (or starts again) watching `caminho`, with changes to the file's content and
  // attributes when `conteudo` is set; meant to be called right before the caller looks at the
  // file, so that any change after that look is reported. Returns false (and watches nothing)
  // where a watch cannot be trusted or the system refuses one: `Mudou` then always answers true.
  // Never throws.
  bool Vigiar(const std::string& caminho, bool conteudo) noexcept;

  // Whether the name may lead elsewhere, or the file may have changed, since the last `Vigiar`:
  // true when a change was reported, the watch was lost, the queue overflowed, no watch is
  // active or the last `Vigiar` is older than kConfiancaNs. Once true, true until the next
  // `Vigiar`. Never throws.
  bool Mudou() noexcept;

  // Stops watching. Never throws.
  void Parar() noexcept;

 private:
  int FFd = -1;      // the inotify descriptor, kept between watches
  int FPasta = -1;   // the watch on the folder
  std::string FNome;  // the name watched within it
  bool FMudou = true;
  int64_t FDesde = 0;  // monotonic time of the last Vigiar
  std::string FPastaRecusada;  // the last folder found where a watch cannot be trusted
  int64_t FRecusadaEm = 0;     // and when
};

}  // namespace plataforma
