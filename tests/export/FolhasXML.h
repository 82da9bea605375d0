// Reads the bytes of a written exchange document without an XML library, so that tests check
// what reaches the file: the declaration, then every leaf element as its path and its raw text
// bytes (still in the file's encoding, entities not expanded), in document order.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace teste {

struct DocumentoLido {
  std::string declaracao;  // "<?xml ...?>"
  std::vector<std::pair<std::string, std::string>> folhas;
  std::vector<std::string> elementos;  // every element path, in the order its start tag appears
};

inline DocumentoLido LerFolhas(const std::string& bytes) {
  DocumentoLido r;
  size_t pos = 0;
  if (bytes.compare(0, 5, "<?xml") == 0) {
    const size_t fim = bytes.find("?>");
    if (fim == std::string::npos) throw std::runtime_error("declaração sem fim");
    r.declaracao = bytes.substr(0, fim + 2);
    pos = fim + 2;
  }
  std::vector<std::string> pilha;
  std::vector<bool> tem_filho;
  std::string texto;
  auto caminho = [&] {
    std::string c;
    for (const auto& p : pilha) c += (c.empty() ? "" : "/") + p;
    return c;
  };
  while (pos < bytes.size()) {
    if (bytes[pos] != '<') {
      texto.push_back(bytes[pos++]);
      continue;
    }
    const size_t fim = bytes.find('>', pos);
    if (fim == std::string::npos) throw std::runtime_error("marca sem fim");
    std::string marca = bytes.substr(pos + 1, fim - pos - 1);
    pos = fim + 1;
    if (!marca.empty() && marca[0] == '/') {
      if (pilha.empty() || marca.substr(1) != pilha.back()) throw std::runtime_error("fim inesperado: " + marca);
      if (!tem_filho.back()) r.folhas.emplace_back(caminho(), texto);
      pilha.pop_back();
      tem_filho.pop_back();
    } else {
      const bool vazio = !marca.empty() && marca.back() == '/';
      if (vazio) marca.pop_back();
      if (marca.find_first_of(" \t\r\n=") != std::string::npos) throw std::runtime_error("atributo: " + marca);
      if (!tem_filho.empty()) tem_filho.back() = true;
      pilha.push_back(marca);
      tem_filho.push_back(false);
      r.elementos.push_back(caminho());
      if (vazio) {
        r.folhas.emplace_back(caminho(), "");
        pilha.pop_back();
        tem_filho.pop_back();
      }
    }
    texto.clear();
  }
  if (!pilha.empty()) throw std::runtime_error("elemento sem fim: " + pilha.back());
  return r;
}

}  // namespace teste
