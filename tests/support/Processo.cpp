/*
 * Runs a program in a child process with chosen arguments, environment and output files. Iniciar
 * resolves the path and builds the argument and environment arrays in the parent, then forks; the
 * child only redirects its streams and executes. It returns without waiting, so reaping the child
 * is up to the caller.
 */
#include "support/Processo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace teste {

namespace {

// The program's path: as given when it holds a '/', else the first match in PATH.
std::string Caminho(const std::string& programa) {
  if (programa.find('/') != std::string::npos) return programa;
  const char* path = std::getenv("PATH");
  std::string_view resto = path != nullptr ? path : "/usr/bin:/bin";
  while (!resto.empty()) {
    // With "/usr/bin:/bin", fim is 8 and 9 characters are then removed, leaving "/bin". For the
    // last entry find gives npos, and both min calls keep the cut within the text.
    const size_t fim = std::min(resto.find(':'), resto.size());
    const std::string candidato = std::string(resto.substr(0, fim)) + "/" + programa;
    if (::access(candidato.c_str(), X_OK) == 0) return candidato;
    resto.remove_prefix(std::min(fim + 1, resto.size()));
  }
  // Nothing matched: execve gets the bare name, and when that fails the child exits with 127.
  return programa;
}

}  // namespace

pid_t Iniciar(const TProcesso& p) {
  const std::string caminho = Caminho(p.programa);
  std::vector<std::string> args{p.programa};
  args.insert(args.end(), p.argumentos.begin(), p.argumentos.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change or move until execve.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Tells whether an inherited entry must be left out, because it is removed or given a new value.
  // This way no name appears twice, and a name in both lists ends up set.
  auto trocado = [&](std::string_view entrada) {
    const std::string_view nome = entrada.substr(0, entrada.find('='));
    for (const std::string& s : p.sem)
      if (nome == s) return true;
    for (const auto& [n, v] : p.ambiente)
      if (nome == n) return true;
    return false;
  };
  std::vector<std::string> variaveis;
  for (char** e = environ; *e != nullptr; ++e)
    if (!trocado(*e)) variaveis.emplace_back(*e);
  for (const auto& [n, v] : p.ambiente) variaveis.push_back(n + "=" + v);
  std::vector<char*> envp;
  // Taken only once variaveis is complete, since its growth could move the strings.
  for (std::string& v : variaveis) envp.push_back(v.data());
  envp.push_back(nullptr);

  // O_CLOEXEC closes the opened descriptor at execve, while the copies dup2 makes on 1 and 2 stay
  // open.
  const int modo = O_WRONLY | O_CREAT | O_CLOEXEC | (p.acrescentar ? O_APPEND : O_TRUNC);
  const char* saida = p.saida.empty() ? nullptr : p.saida.c_str();
  const char* erro = p.erro.empty() ? nullptr : p.erro.c_str();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after a fork from here on.
    if (saida != nullptr) {
      const int fd = ::open(saida, modo, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        // Both streams share one open file and its offset, so neither overwrites the other.
        if (erro == nullptr) ::dup2(fd, 2);
      }
    }
    if (erro != nullptr) {
      const int fd = ::open(erro, modo, 0644);
      if (fd >= 0) ::dup2(fd, 2);
    }
    ::execve(caminho.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace teste
