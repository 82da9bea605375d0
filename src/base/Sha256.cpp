/*
 * Computes the SHA-256 digest of bytes given in one or more pieces, as lower-case hexadecimal
 * text. Acrescentar cuts the input into 64-byte blocks, holding an incomplete one in FPendente,
 * and Bloco mixes each full block into the eight words of FH. Hex pads the message through
 * Acrescentar itself, which changes that state, so it comes last and once per object.
 */
#include "base/Sha256.h"

#include <algorithm>
#include <cstring>

namespace Sha256 {

namespace {

constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline uint32_t Rotd(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

TSha256::TSha256()
    : FH{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void TSha256::Bloco(const unsigned char* p) {
  uint32_t w[64];
  // Bytes are joined most significant first, whatever the machine's own order, and widened before
  // the shift so that none reaches a sign bit.
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t{p[4 * i]} << 24) | (uint32_t{p[4 * i + 1]} << 16) | (uint32_t{p[4 * i + 2]} << 8) |
           uint32_t{p[4 * i + 3]};
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotd(w[i - 15], 7) ^ Rotd(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotd(w[i - 2], 17) ^ Rotd(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = FH[0], b = FH[1], c = FH[2], d = FH[3], e = FH[4], f = FH[5], g = FH[6], h = FH[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (Rotd(e, 6) ^ Rotd(e, 11) ^ Rotd(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
    const uint32_t t2 = (Rotd(a, 2) ^ Rotd(a, 13) ^ Rotd(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Added to the previous words, not stored over them, so each block's result depends on all the
  // blocks before it; the sums wrap at 32 bits.
  FH[0] += a;
  FH[1] += b;
  FH[2] += c;
  FH[3] += d;
  FH[4] += e;
  FH[5] += f;
  FH[6] += g;
  FH[7] += h;
}

void TSha256::Acrescentar(const void* dados, size_t n) {
  const auto* p = static_cast<const unsigned char*>(dados);
  FTotal += n;
  if (FNPendente > 0) {
    const size_t parte = std::min(n, sizeof FPendente - FNPendente);
    std::memcpy(FPendente + FNPendente, p, parte);
    FNPendente += parte;
    p += parte;
    n -= parte;
    // The input ran out before the block was full; it waits for the next call.
    if (FNPendente < sizeof FPendente) return;
    Bloco(FPendente);
    FNPendente = 0;
  }
  for (; n >= 64; p += 64, n -= 64) Bloco(p);
  std::memcpy(FPendente, p, n);
  FNPendente = n;
}

std::string TSha256::Hex() {
  // Taken before the padding, which Acrescentar also adds to FTotal.
  const uint64_t bits = FTotal * 8;
  const unsigned char um = 0x80;
  Acrescentar(&um, 1);
  const unsigned char zero[64] = {};
  // Zeros up to byte 56 of a block, leaving 8 for the length. After "abc" and the 0x80 byte 4 are
  // pending, so 52 follow; with 57 pending the length no longer fits, and 63 zeros run into a
  // second block.
  Acrescentar(zero, (FNPendente <= 56) ? 56 - FNPendente : 64 + 56 - FNPendente);
  unsigned char tamanho[8];
  for (int i = 0; i < 8; ++i) tamanho[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  Acrescentar(tamanho, 8);
  static const char* const kHex = "0123456789abcdef";
  std::string r;
  r.reserve(64);
  for (uint32_t v : FH)
    for (int s = 28; s >= 0; s -= 4) r.push_back(kHex[(v >> s) & 0xf]);
  return r;
}

std::string Hex(std::string_view dados) {
  TSha256 s;
  s.Acrescentar(dados.data(), dados.size());
  return s.Hex();
}

}  // namespace Sha256
