// Sha256: the SHA-256 digest (FIPS 180-4), to recognise a file's content by a short fingerprint.
// Pure computation; an object belongs to one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Sha256 {

class TSha256 {
 public:
  TSha256();
  void Acrescentar(const void* dados, size_t n);
  // The digest of everything added, as 64 lower-case hexadecimal digits. Ends the object's use.
  std::string Hex();

 private:
  void Bloco(const unsigned char* p);
  std::array<uint32_t, 8> FH;
  unsigned char FPendente[64];
  size_t FNPendente = 0;
  uint64_t FTotal = 0;
};

// The digest of `dados` in hexadecimal.
std::string Hex(std::string_view dados);

}  // namespace Sha256
