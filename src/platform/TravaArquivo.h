// TravaArquivo: an exclusive lock on a lock file (flock), held by one process at a time, so that
// what it guards never runs in two processes at once. The lock goes with the process: it is
// released when the object goes, and by the kernel when the process ends, however it ends.
//
// The lock file is created when missing (mode 0600, owned by whoever runs the process) and never
// deleted: deleting a lock file while another process waits on it would let a third lock a new
// file of the same name, and two would then hold "the" lock. Its name is opened without following
// a symbolic link and without blocking, and only a regular file is kept: a link, a FIFO, a device
// or a folder of that name is refused, so the name can neither send the lock (or the creation of
// a file) somewhere else nor hold the caller on a FIFO.
//
// Thread-safety: one object belongs to one thread; two objects on the same file, in one process
// or in two, exclude each other.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace plataforma {

// The lock file could not be opened, created or locked.
class ErroTrava : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TTravaArquivo {
 public:
  // Opens (creating it when missing) the lock file `caminho` and waits for its exclusive lock as
  // long as another holder keeps it. With `desistir`, asked every few tenths of a second while
  // waiting, the wait ends without the lock (nullopt) as soon as it answers true. Raises ErroTrava
  // naming the file when it cannot be opened, is not a regular file or cannot be locked.
  static std::optional<TTravaArquivo> Travar(const std::string& caminho, const std::function<bool()>& desistir = {});

  TTravaArquivo(TTravaArquivo&& o) noexcept;
  TTravaArquivo& operator=(TTravaArquivo&& o) noexcept;
  TTravaArquivo(const TTravaArquivo&) = delete;
  TTravaArquivo& operator=(const TTravaArquivo&) = delete;
  // Releases the lock; the file stays.
  ~TTravaArquivo();

  const std::string& Caminho() const { return FCaminho; }

 private:
  TTravaArquivo(std::string caminho, int fd) : FCaminho(std::move(caminho)), FFd(fd) {}
  std::string FCaminho;
  int FFd = -1;
};

}  // namespace plataforma
