// Processo: starts a program from a test whose process runs threads of its own (a database
// client's, a watcher's). Everything the child needs (its arguments, its environment, the paths
// of its output, the program's path) is made before the fork, and the child then calls only
// open, dup2, execve and _exit, which are safe after a fork. Anything else there (setenv, a
// string that allocates) may wait forever on a lock that another thread held at the instant of
// the fork, since that thread does not exist in the child to release it.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace teste {

struct TProcesso {
  std::string programa;                                       // a path, or a name looked up in PATH
  std::vector<std::string> argumentos;                        // after the program's own name
  std::vector<std::pair<std::string, std::string>> ambiente;  // set on top of this process's
  std::vector<std::string> sem;                               // names taken out of the environment
  std::string saida;         // the child's standard output, and its error unless `erro` names
  std::string erro;          // a file of its own; "" leaves the stream as it is
  bool acrescentar = false;  // append to those files instead of emptying them
};

// Starts the program; its pid, or -1 when the fork failed. A program that cannot be run exits
// with 127.
pid_t Iniciar(const TProcesso& p);

}  // namespace teste
