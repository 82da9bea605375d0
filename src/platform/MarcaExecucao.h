// MarcaExecucao: how other processes tell that a process (the service) is running. The running
// process holds an exclusive lock (flock) on a small file that holds its process id; whoever may
// read the file asks whether the lock is held. The kernel lets the lock go with the process,
// however it ends, so a crash never leaves a false "running" behind, and the file itself stays.
//
// The file is opened without following a symbolic link; it is created mode 0640.
//
// Thread-safety: one object belongs to one thread; ProcessoEmExecucao may run anywhere.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace plataforma {

class TMarcaExecucao {
 public:
  // Takes the mark: nullopt when another live process holds it. Raises ErroArquivo when the file
  // cannot be opened or written.
  static std::optional<TMarcaExecucao> Marcar(const std::string& caminho);
  TMarcaExecucao(TMarcaExecucao&& o) noexcept : FFd(o.FFd) { o.FFd = -1; }
  TMarcaExecucao& operator=(TMarcaExecucao&& o) noexcept {
    std::swap(FFd, o.FFd);
    return *this;
  }
  TMarcaExecucao(const TMarcaExecucao&) = delete;
  ~TMarcaExecucao();

 private:
  explicit TMarcaExecucao(int fd) : FFd(fd) {}
  int FFd = -1;
};

// The process id of the live holder of the mark, or nullopt when nobody holds it (or the file
// cannot be read).
std::optional<long> ProcessoEmExecucao(const std::string& caminho);

}  // namespace plataforma
