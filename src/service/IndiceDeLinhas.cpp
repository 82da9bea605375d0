#include "service/IndiceDeLinhas.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace IndiceDeLinhas {
namespace {

// The line break every line of TLinhas ends with.
constexpr size_t kQuebra = 2;

// The signature bit of the 4-byte sequence at `p`.
size_t BitDe(const char* p) {
  uint32_t g;
  std::memcpy(&g, p, 4);
  return (g * 0x9E3779B1u) >> 24;
}

// Groups of signatures tested at once by the search, with no branch among them.
constexpr size_t kBloco = 8;

// A bit of at most one line in this many counts as rare (see Procurar).
constexpr uint64_t kRaridade = 8;

// The first block of kBloco groups, from group `desde` on (in steps of kBloco, up to the last
// whole block before `grupos`), in which some line has all four bits whose words `p0` to `p3`
// give; where no block has one, the group after the last whole block. The search's inner loop:
// written with vectors of four words, and built as well for processors with AVX2, which take
// them in one instruction (the processor's kind picks the build when the program loads).
__attribute__((target_clones("avx2", "default"))) size_t PrimeiroBloco(const uint64_t* p0, const uint64_t* p1,
                                                                       const uint64_t* p2, const uint64_t* p3,
                                                                       size_t desde, size_t grupos) {
  using V = uint64_t __attribute__((vector_size(32)));
  size_t g = desde;
  for (; g + kBloco <= grupos; g += kBloco) {
    V a[8];
    for (size_t k = 0; k < 2; ++k) {
      std::memcpy(&a[4 * k], p0 + g + 4 * k, sizeof(V));
      std::memcpy(&a[4 * k + 1], p1 + g + 4 * k, sizeof(V));
      std::memcpy(&a[4 * k + 2], p2 + g + 4 * k, sizeof(V));
      std::memcpy(&a[4 * k + 3], p3 + g + 4 * k, sizeof(V));
    }
    const V x = (a[0] & a[1] & a[2] & a[3]) | (a[4] & a[5] & a[6] & a[7]);
    if ((x[0] | x[1] | x[2] | x[3]) != 0) return g;
  }
  return g;
}

}  // namespace

TAssinatura Assinatura(std::string_view texto) {
  TAssinatura a{};
  for (size_t p = 0; p + 4 <= texto.size(); ++p) {
    const size_t b = BitDe(texto.data() + p);
    a[b / 64] |= uint64_t{1} << (b % 64);
  }
  return a;
}

TAssinatura Unir(TAssinatura a, const TAssinatura& b) {
  for (size_t w = 0; w < a.size(); ++w) a[w] |= b[w];
  return a;
}

std::string_view TLinhas::Linha(size_t i) const {
  const size_t a = inicios[i];
  const size_t fim = (i + 1 < inicios.size() ? inicios[i + 1] : texto.size()) - kQuebra;
  return texto.substr(a, fim - a);
}

// ---------------------------------------------------------------------------------------------

void TIndiceDeLinhas::Esquecer() noexcept {
  FAssinaturas.reset();
  FGrupos = 0;
  FCompletos = 0;
  FAtual = {};
  FAtualOu = {};
  FContagem.fill(0);
  FPresentes = {};
  FRaros = {};
}

size_t TIndiceDeLinhas::Memoria() const noexcept {
  return FCompletos * kBits * sizeof(uint64_t) + sizeof FAtual + sizeof FAtualOu;
}

void TIndiceDeLinhas::Reservar(size_t linhas) { ReservarGrupos(linhas / kLinhasGrupo + 1); }

// Makes room for `grupos` groups of lines, moving each bit's words in use to its new row. The
// room doubles, so lines cost this move only now and then; the room beyond the groups in use is
// left untouched (a group's words are written whole when it completes), so that it takes no
// memory until then.
void TIndiceDeLinhas::ReservarGrupos(size_t grupos) {
  if (grupos <= FGrupos) return;
  const size_t novos = std::max(grupos, FGrupos * 2);
  std::unique_ptr<uint64_t[]> v(new uint64_t[Passo(novos) * kBits]);
  for (size_t b = 0; b < kBits && FCompletos > 0; ++b) std::copy_n(Palavras(b), FCompletos, v.get() + b * Passo(novos));
  FAssinaturas = std::move(v);
  FGrupos = novos;
}

// A line of the last group keeps its signature whole; the group's words go to the rows, each
// written once, when its last line completes it, rather than every line's bits reaching into rows
// far apart.
void TIndiceDeLinhas::Indexar(size_t i, const TAssinatura& a) {
  const size_t grupo = i / kLinhasGrupo;
  if (grupo < FCompletos) {
    const uint64_t marca = uint64_t{1} << (i % kLinhasGrupo);
    for (size_t w = 0; w < a.size(); ++w) {
      for (uint64_t bits = a[w]; bits != 0; bits &= bits - 1) {
        const size_t b = w * 64 + static_cast<size_t>(std::countr_zero(bits));
        Palavra(b, grupo) |= marca;
        ++FContagem[b];
        FPresentes[w] |= uint64_t{1} << (b % 64);
      }
    }
    return;
  }
  FAtual[i % kLinhasGrupo] = a;
  for (size_t w = 0; w < a.size(); ++w) FAtualOu[w] |= a[w];
  if (i % kLinhasGrupo == kLinhasGrupo - 1) Completar();
}

// The last group, complete, to the rows: for each quarter of the signatures, the 64 lines' words
// are turned into the 64 bits' words (a transposition of a 64 by 64 matrix of bits).
void TIndiceDeLinhas::Completar() {
  ReservarGrupos(FCompletos + 1);
  for (size_t w = 0; w < FAtualOu.size(); ++w) {
    std::array<uint64_t, kLinhasGrupo> m;
    for (size_t j = 0; j < kLinhasGrupo; ++j) m[j] = FAtual[j][w];
    // Swaps the blocks off the diagonal, halving them each round: bit b of m[j] becomes bit j of
    // m[b].
    uint64_t mascara = 0x00000000FFFFFFFFull;
    for (size_t j = 32; j != 0; j >>= 1, mascara ^= mascara << j) {
      for (size_t k = 0; k < 64; k = ((k | j) + 1) & ~j) {
        const uint64_t t = ((m[k] >> j) ^ m[k | j]) & mascara;
        m[k] ^= t << j;
        m[k | j] ^= t;
      }
    }
    for (size_t b = 0; b < 64; ++b) {
      Palavra(w * 64 + b, FCompletos) = m[b];
      FContagem[w * 64 + b] += static_cast<uint32_t>(std::popcount(m[b]));
    }
    FPresentes[w] |= FAtualOu[w];
  }
  FAtual = {};
  FAtualOu = {};
  ++FCompletos;
  // The rare bits: those of at most one line in kRaridade.
  const uint64_t linhas = FCompletos * kLinhasGrupo;
  for (size_t b = 0; b < kBits; ++b) {
    const uint64_t bit = uint64_t{1} << (b % 64);
    if (uint64_t{FContagem[b]} * kRaridade <= linhas)
      FRaros[b / 64] |= bit;
    else
      FRaros[b / 64] &= ~bit;
  }
}

void TIndiceDeLinhas::Desindexar(size_t i) {
  const size_t grupo = i / kLinhasGrupo;
  if (grupo < FCompletos) {
    const uint64_t marca = uint64_t{1} << (i % kLinhasGrupo);
    for (size_t b = 0; b < kBits; ++b) {
      uint64_t& p = Palavra(b, grupo);
      if (p & marca) {
        p &= ~marca;
        if (--FContagem[b] == 0) FPresentes[b / 64] &= ~(uint64_t{1} << (b % 64));
      }
    }
    return;
  }
  FAtual[i % kLinhasGrupo] = {};
  FAtualOu = {};
  for (const auto& a : FAtual)
    for (size_t w = 0; w < a.size(); ++w) FAtualOu[w] |= a[w];
}

// The first of the lines of group `grupo` marked in `candidatas` that contains the message.
std::optional<size_t> TIndiceDeLinhas::Conferir(size_t grupo, uint64_t candidatas, std::string_view m,
                                                const TLinhas& linhas) const {
  while (candidatas != 0) {
    const size_t i = grupo * kLinhasGrupo + static_cast<size_t>(std::countr_zero(candidatas));
    candidatas &= candidatas - 1;
    const std::string_view l = linhas.Linha(i);
    if (::memmem(l.data(), l.size(), m.data(), m.size())) return i;
  }
  return std::nullopt;
}

std::optional<size_t> TIndiceDeLinhas::Procurar(std::string_view m, const TAssinatura& a, const TLinhas& linhas) const {
  if (m.size() < 4) {
    // Too short for the signatures: scan. The message holds no line break, so a match found in
    // the whole text lies within one line.
    const void* p = ::memmem(linhas.texto.data(), linhas.texto.size(), m.data(), m.size());
    if (!p) return std::nullopt;
    const size_t pos = static_cast<size_t>(static_cast<const char*>(p) - linhas.texto.data());
    return static_cast<size_t>(std::upper_bound(linhas.inicios.begin(), linhas.inicios.end(), pos) -
                               linhas.inicios.begin()) -
           1;
  }
  // A bit of the message that no line has: no line contains it.
  for (size_t w = 0; w < a.size(); ++w)
    if ((a[w] & ~(FPresentes[w] | FAtualOu[w])) != 0) return std::nullopt;
  // The four rarest bits of the message are run down together over every group; all its bits are
  // tested only in the groups that pass those. They are looked for among its rare bits (most of a
  // message's bits are in most lines), among all of them when it has none, and picked without a
  // branch: each bit's count and number, as one key, go through four minima kept in order. A
  // message of fewer than four bits repeats its rarest.
  TAssinatura c;
  uint64_t algum = 0;
  for (size_t w = 0; w < a.size(); ++w) algum |= c[w] = a[w] & FRaros[w];
  if (algum == 0) c = a;
  uint64_t k0 = UINT64_MAX, k1 = UINT64_MAX, k2 = UINT64_MAX, k3 = UINT64_MAX;
  for (size_t w = 0; w < c.size(); ++w) {
    for (uint64_t x = c[w]; x != 0; x &= x - 1) {
      const size_t b = w * 64 + static_cast<size_t>(std::countr_zero(x));
      const uint64_t chave = (uint64_t{FContagem[b]} << 16) | b;
      k3 = std::min(k3, std::max(k2, chave));
      k2 = std::min(k2, std::max(k1, chave));
      k1 = std::min(k1, std::max(k0, chave));
      k0 = std::min(k0, chave);
    }
  }
  const auto palavras_de = [&](uint64_t chave) {
    return Palavras(static_cast<size_t>((chave == UINT64_MAX ? k0 : chave) & 0xFFFF));
  };
  const uint64_t* const p0 = palavras_de(k0);
  const uint64_t* const p1 = palavras_de(k1);
  const uint64_t* const p2 = palavras_de(k2);
  const uint64_t* const p3 = palavras_de(k3);

  const size_t grupos = FCompletos;
  for (size_t bloco = 0; bloco < grupos; bloco += kBloco) {
    bloco = PrimeiroBloco(p0, p1, p2, p3, bloco, grupos);
    for (size_t grupo = bloco; grupo < std::min(grupos, bloco + kBloco); ++grupo) {
      uint64_t candidatas = p0[grupo] & p1[grupo] & p2[grupo] & p3[grupo];
      for (size_t w = 0; w < a.size() && candidatas != 0; ++w) {
        for (uint64_t x = a[w]; x != 0 && candidatas != 0; x &= x - 1)
          candidatas &= Palavras(w * 64 + static_cast<size_t>(std::countr_zero(x)))[grupo];
      }
      if (auto i = Conferir(grupo, candidatas, m, linhas)) return i;
    }
  }
  // The last group, not complete, after all the others: its lines' signatures, one by one.
  uint64_t candidatas = 0;
  for (size_t j = 0; FCompletos * kLinhasGrupo + j < linhas.inicios.size(); ++j) {
    const TAssinatura& l = FAtual[j];
    if ((l[0] & a[0]) == a[0] && (l[1] & a[1]) == a[1] && (l[2] & a[2]) == a[2] && (l[3] & a[3]) == a[3])
      candidatas |= uint64_t{1} << j;
  }
  return Conferir(FCompletos, candidatas, m, linhas);
}

}  // namespace IndiceDeLinhas
