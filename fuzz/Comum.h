// What the fuzz targets share: a private scratch folder per process, whole-file writes, and a
// check that stops the run with a message (libFuzzer then saves the input that broke it).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// A folder of this process under /tmp, created at the first call and kept for the run (libFuzzer
// ends the process with exit(), so nothing would run to remove it; the folder is small).
inline const std::string& Pasta() {
  static const std::string pasta = [] {
    char modelo[] = "/tmp/orvendo-fuzz-XXXXXX";
    if (::mkdtemp(modelo) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return std::string(modelo) + "/";
  }();
  return pasta;
}

inline void Escrever(const std::string& caminho, std::string_view bytes) {
  std::FILE* f = std::fopen(caminho.c_str(), "wb");
  if (f == nullptr) {
    std::perror(caminho.c_str());
    std::abort();
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

inline std::string Ler(const std::string& caminho) {
  std::string r;
  std::FILE* f = std::fopen(caminho.c_str(), "rb");
  if (f == nullptr) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) r.append(buf, n);
  std::fclose(f);
  return r;
}

// Stops the run when `condicao` is false, saying what did not hold.
inline void Exigir(bool condicao, const char* o_que, std::string_view detalhe = {}) {
  if (condicao) return;
  std::fprintf(stderr, "FALHOU: %s\n%.*s\n", o_que, static_cast<int>(detalhe.size()), detalhe.data());
  std::abort();
}

// Reads the input as a small sequence of fields: bytes taken from the front as needed.
class Leitor {
 public:
  Leitor(const uint8_t* dados, size_t tamanho) : FP(dados), FFim(dados + tamanho) {}
  uint8_t Byte() { return FP < FFim ? *FP++ : 0; }
  // A piece of at most `maximo` bytes, its length given by the next byte.
  std::string_view Pedaco(size_t maximo) {
    const size_t n = std::min<size_t>({Byte(), maximo, static_cast<size_t>(FFim - FP)});
    std::string_view r(reinterpret_cast<const char*>(FP), n);
    FP += n;
    return r;
  }
  std::string_view Resto() {
    std::string_view r(reinterpret_cast<const char*>(FP), static_cast<size_t>(FFim - FP));
    FP = FFim;
    return r;
  }

 private:
  const uint8_t* FP;
  const uint8_t* FFim;
};

}  // namespace fuzz
