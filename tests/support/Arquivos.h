// Files as the tests read and write them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace teste {

// The file's bytes; empty when it is missing or cannot be read.
std::string Ler(const std::string& arquivo);

// Creates or replaces the file with the bytes; with `modo`, leaves it with that mode (0600 for a
// config.ini that holds a password, as the service wants it).
void Escrever(const std::string& arquivo, const std::string& bytes, std::optional<mode_t> modo = std::nullopt);

// How many times `trecho` occurs in `texto`, overlapping occurrences included.
size_t Contar(const std::string& texto, const std::string& trecho);

}  // namespace teste
