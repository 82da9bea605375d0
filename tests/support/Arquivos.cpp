/*
 * Binary streams keep line endings as given, and write failures throw where a failed read only
 * yields fewer bytes.
 */
#include "support/Arquivos.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace teste {

std::string Ler(const std::string& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void Escrever(const std::string& arquivo, const std::string& bytes, std::optional<mode_t> modo) {
  {
    std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
    f << bytes;
    if (!f) throw std::runtime_error("cannot write " + arquivo);
  }
  if (modo && ::chmod(arquivo.c_str(), *modo) != 0) throw std::runtime_error("cannot chmod " + arquivo);
}

// Searching resumes one byte after each match, so "aa" in "aaa" counts 2. An empty `trecho`
// matches at each position and the end, giving size + 1.
size_t Contar(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

}  // namespace teste
