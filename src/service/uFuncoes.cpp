#include "service/uFuncoes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Arquivos.h"
#include "platform/Systemd.h"
#include "platform/VigiaDeNome.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "base/uTexto.h"

namespace uFuncoes {
namespace {

// ---------------------------------------------------------------------------------------------
// The day's log file, kept in memory as the lines the file holds.
//
// Every write must leave the file exactly as reading it into a list of lines (split at CR LF,
// CR or LF), replacing or appending one line and writing the whole list back with CR LF after
// every line would. Doing that literally costs a read and a rewrite of the whole file per line.
// Instead the content is kept in memory together with what the file must look like if nothing
// else touched it since our last write: the same device and inode, the size we left, a
// modification time within the bracket of real-time clock readings taken right before and right
// after that write (the kernel stamps the file with a clock that is never ahead of the real-time
// one and lags it by at most a tick or two, which the bracket's start allows for), and a change
// time no later than the bracket's end. While the file passes, a new line is appended and a
// replaced line is rewritten in place; when anything else touched the file (another size,
// another file under the name, a time set back or later than our write), it is read again and,
// if its bytes are not in that canonical form, rewritten whole. Checking the times against our
// write's bracket, rather than reading the file's times back after it, spares a call per line.
// A change by another program that keeps the size and the inode and is stamped within the same
// tick of the kernel's clock as our write cannot be told apart.
//
// The search for an earlier line that contains the message goes through a signature of each
// line: 256 bits, one set for each 4-byte sequence the line holds (by a hash of the sequence). A
// line whose signature lacks a bit of the message's cannot contain it, so only the few lines
// that have them all are searched. The signatures are kept by groups of 64 lines, one 64-bit
// word per bit (bit j of a word standing for line j of the group), so testing a group for a bit
// is one AND; the words of one bit lie together, group after group, so that the search runs
// down the few rarest bits of the message side by side, reading memory in order. The last group,
// while it fills, keeps each line's signature whole (four words to store, rather than a word in
// each of some sixty rows); its words are worked out and join the rows when it is complete. That
// costs 32 bytes a line, so the lines and their index stay well under twice the size of the file
// (a typical line is some 80 bytes), however many distinct messages the day brings.

int64_t Nanos(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

int64_t AgoraNanos() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return Nanos(t);
}

// How far the clock the kernel stamps files with (the coarse real-time clock, read at each tick)
// may lag the real-time clock: two of its ticks.
int64_t AtrasoDoCarimbo() {
  static const int64_t atraso = [] {
    struct timespec r {};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &r) != 0 || Nanos(r) <= 0) return int64_t{20000000};
    return 2 * Nanos(r);
  }();
  return atraso;
}

// What the day's file looks like right after our last write.
struct Esperado {
  bool valido = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t tamanho = -1;
  int64_t inicio = 0;  // the real-time clock right before the write
  int64_t fim = 0;     // and right after it

  // Whether `st` is the file as we left it: the same file, the size we left, a modification
  // time within our write (allowing for the lag of the kernel's clock) and no change after it.
  bool Confere(const struct stat& st) const {
    const int64_t mtime = Nanos(st.st_mtim);
    return valido && st.st_dev == dev && st.st_ino == ino && st.st_size == tamanho &&
           mtime >= inicio - AtrasoDoCarimbo() && mtime <= fim && Nanos(st.st_ctim) <= fim;
  }
};

constexpr std::string_view kQuebra = "\r\n";

constexpr size_t kBits = 256;        // bits of a line's signature
constexpr size_t kLinhasGrupo = 64;  // lines per group of signatures (one word each)

// The signature bit of the 4-byte sequence at `p`.
size_t BitDe(const char* p) {
  uint32_t g;
  std::memcpy(&g, p, 4);
  return (g * 0x9E3779B1u) >> 24;
}

using Assinatura_t = std::array<uint64_t, kBits / 64>;

// The bits of every 4-byte sequence of `texto`.
Assinatura_t Assinatura(std::string_view texto) {
  std::array<uint64_t, kBits / 64> a{};
  for (size_t p = 0; p + 4 <= texto.size(); ++p) {
    const size_t b = BitDe(texto.data() + p);
    a[b / 64] |= uint64_t{1} << (b % 64);
  }
  return a;
}

// Groups of signatures tested at once by the search, with no branch among them.
constexpr size_t kBloco = 8;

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

Assinatura_t Unir(Assinatura_t a, const Assinatura_t& b) {
  for (size_t w = 0; w < a.size(); ++w) a[w] |= b[w];
  return a;
}

// A bit of at most one line in this many counts as rare (see ArquivoDoDia::Procurar).
constexpr uint64_t kRaridade = 8;

// Makes room for one more element without letting a vector grow by one each time.
template <typename V>
void ReservarUmMais(V& v) {
  if (v.size() == v.capacity()) v.reserve(std::max<size_t>(16, v.capacity() * 2));
}

class ArquivoDoDia {
 public:
  // Drops what is kept, returning its memory; the next write reads the file again. Never throws.
  void Esquecer() noexcept {
    FCaminho.clear();
    std::string().swap(FTexto);
    std::vector<size_t>().swap(FInicios);
    FAssinaturas.reset();
    FGrupos = 0;
    FCompletos = 0;
    FAtual = {};
    FAtualOu = {};
    FContagem.fill(0);
    FPresentes = {};
    FRaros = {};
    FNoDiscoCanonico = false;
    FEsperado = Esperado{};
  }

  // Bytes in use for the day's file: its lines and their index. (Room reserved beyond that is
  // never touched, so the memory it takes is an address range, not resident memory.)
  size_t Memoria() const noexcept {
    return FTexto.size() + FInicios.size() * sizeof(size_t) + FCompletos * kBits * sizeof(uint64_t) + sizeof FAtual +
           sizeof FAtualOu;
  }

  // Writes one line into the file open as `fd` (locked by the caller; `st` its status, taken
  // under the lock), replacing the first line that contains `mensagem` when `procurar` is set.
  // Returns false when the file could not be written; the caller then forgets the kept content,
  // which may no longer match the file. `repetida` tells whether the line replaced an earlier one.
  bool Gravar(int fd, const struct stat& st, const std::string& caminho, std::string_view mensagem,
              std::string_view linha, bool procurar, bool& repetida) {
    if (caminho != FCaminho || !FEsperado.Confere(st)) {
      if (!Carregar(fd, st)) return false;
      FCaminho = caminho;
    }
    const int64_t inicio = AgoraNanos();

    std::optional<size_t> alvo;
    // The message's signature serves the search and the line's: the line ends with the message,
    // so only its sequences that begin before the message are left to work out.
    const Assinatura_t da_mensagem = Assinatura(mensagem);
    const size_t antes = linha.size() - mensagem.size();
    const Assinatura_t da_linha =
        linha.size() >= mensagem.size() && linha.substr(antes) == mensagem
            ? Unir(Assinatura(linha.substr(0, std::min(linha.size(), antes + 3))), da_mensagem)
            : Assinatura(linha);
    if (procurar && !mensagem.empty()) alvo = Procurar(mensagem, da_mensagem);
    repetida = alvo.has_value();

    if (alvo) {
      const size_t a = FInicios[*alvo];
      const size_t b = FimDaLinha(*alvo);
      const size_t antigo = b - a;
      Desindexar(*alvo);
      // Changed in place: should the file not take it, everything kept is forgotten.
      FTexto.replace(a, antigo, linha);
      if (antigo == linha.size()) {
        const bool ok = FNoDiscoCanonico ? GravarEm(fd, linha, a) : Regravar(fd, FTexto, 0);
        if (!ok) return false;
      } else {
        if (!Regravar(fd, FTexto, FNoDiscoCanonico ? a : 0)) return false;
        const ptrdiff_t delta = static_cast<ptrdiff_t>(linha.size()) - static_cast<ptrdiff_t>(antigo);
        for (size_t i = *alvo + 1; i < FInicios.size(); ++i)
          FInicios[i] = static_cast<size_t>(static_cast<ptrdiff_t>(FInicios[i]) + delta);
      }
      Indexar(*alvo, da_linha);
    } else {
      ReservarUmMais(FInicios);
      const size_t inicio = FTexto.size();
      FTexto.append(linha).append(kQuebra);
      const bool ok =
          FNoDiscoCanonico ? GravarEm(fd, std::string_view(FTexto).substr(inicio), inicio) : Regravar(fd, FTexto, 0);
      if (!ok) {
        // A full disk may have taken part of the line: the file is cut back to its last whole
        // line, so that the next line does not continue a torn one.
        if (FNoDiscoCanonico) (void)::ftruncate(fd, static_cast<off_t>(inicio));
        return false;
      }
      FInicios.push_back(inicio);
      Indexar(FInicios.size() - 1, da_linha);
    }
    FNoDiscoCanonico = true;

    // The file now holds exactly FTexto.
    FEsperado.valido = true;
    FEsperado.dev = st.st_dev;
    FEsperado.ino = st.st_ino;
    FEsperado.tamanho = static_cast<off_t>(FTexto.size());
    FEsperado.inicio = inicio;
    FEsperado.fim = AgoraNanos();
    return true;
  }

 private:
  size_t FimDaLinha(size_t i) const {
    return (i + 1 < FInicios.size() ? FInicios[i + 1] : FTexto.size()) - kQuebra.size();
  }
  std::string_view LinhaEm(size_t i) const {
    const size_t a = FInicios[i];
    return std::string_view(FTexto).substr(a, FimDaLinha(i) - a);
  }

  // Reads the file as a list of lines: each line ends at CR LF, CR or LF, and a break at the
  // very end does not begin another line. The file is read in blocks straight into the kept
  // form, so loading a large file never holds it twice.
  bool Carregar(int fd, const struct stat& st) {
    Esquecer();
    const size_t tamanho = static_cast<size_t>(st.st_size);
    FTexto.reserve(tamanho + tamanho / 16 + 64);
    FInicios.reserve(tamanho / 64 + 16);
    std::vector<char> bloco(std::min<size_t>(tamanho + 1, 1u << 20));
    bool canonico = true;
    bool em_linha = false;      // a line has begun and not ended
    bool depois_de_cr = false;  // the last byte was a CR that ended a line
    uint64_t lido = 0;
    for (;;) {
      size_t n = 0;
      if (plataforma::LerEm(fd, bloco.data(), bloco.size(), lido, n) != 0) return false;
      if (n == 0) break;
      lido += static_cast<uint64_t>(n);
      const char* p = bloco.data();
      const char* const fim = p + n;
      while (p < fim) {
        if (depois_de_cr) {
          depois_de_cr = false;
          if (*p == '\n') {  // the LF of a CR LF
            ++p;
            continue;
          }
          canonico = false;  // a CR alone
        }
        if (!em_linha) {
          ReservarUmMais(FInicios);
          FInicios.push_back(FTexto.size());
          em_linha = true;
        }
        const char* q = p;
        while (q < fim && *q != '\r' && *q != '\n') ++q;
        FTexto.append(p, static_cast<size_t>(q - p));
        p = q;
        if (p == fim) break;
        FTexto.append(kQuebra);
        em_linha = false;
        if (*p == '\r') {
          depois_de_cr = true;
        } else {
          canonico = false;  // an LF alone
        }
        ++p;
      }
    }
    if (depois_de_cr) canonico = false;
    if (em_linha) {
      FTexto.append(kQuebra);  // the last line had no break
      canonico = false;
    }
    FNoDiscoCanonico = canonico;
    ReservarGrupos(FInicios.size() / kLinhasGrupo + 1);
    for (size_t i = 0; i < FInicios.size(); ++i) Indexar(i, Assinatura(LinhaEm(i)));
    return true;
  }

  static bool GravarEm(int fd, std::string_view dados, size_t offset) {
    return plataforma::GravarTudoEm(fd, dados, offset) == 0;
  }

  // Writes `novo` from `desde` on (the bytes before it are already on disk) and cuts the file
  // at its end.
  static bool Regravar(int fd, const std::string& novo, size_t desde) {
    if (!GravarEm(fd, std::string_view(novo).substr(desde), desde)) return false;
    return ::ftruncate(fd, static_cast<off_t>(novo.size())) == 0;
  }

  // Word `grupo` of bit `b`: the words of a bit lie together, FGrupos of them in a row.
  uint64_t& Palavra(size_t b, size_t grupo) { return FAssinaturas[b * Passo(FGrupos) + grupo]; }
  const uint64_t* Palavras(size_t b) const { return FAssinaturas.get() + b * Passo(FGrupos); }

  // The distance between the rows of two bits, for room for `grupos` groups: one cache line
  // more than the room, so that the rows do not all fall into the same sets of the processor's
  // cache when the room is a multiple of its page.
  static size_t Passo(size_t grupos) { return grupos + 8; }

  // Makes room for `grupos` groups of lines, moving each bit's words in use to its new row. The
  // room doubles, so lines cost this move only now and then; the room beyond the groups in use
  // is left untouched (a group's words are written whole when it completes), so that it takes no
  // memory until then.
  void ReservarGrupos(size_t grupos) {
    if (grupos <= FGrupos) return;
    const size_t novos = std::max(grupos, FGrupos * 2);
    std::unique_ptr<uint64_t[]> v(new uint64_t[Passo(novos) * kBits]);
    for (size_t b = 0; b < kBits && FCompletos > 0; ++b)
      std::copy_n(Palavras(b), FCompletos, v.get() + b * Passo(novos));
    FAssinaturas = std::move(v);
    FGrupos = novos;
  }

  // Lines are indexed in order, bar a line replaced, which is indexed again where it stands. A
  // line of the last group keeps its signature whole; the group's words go to the rows, each
  // written once, when its last line completes it, rather than every line's bits reaching into
  // rows far apart.
  void Indexar(size_t i, const Assinatura_t& a) {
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

  // The last group, complete, to the rows: for each quarter of the signatures, the 64 lines'
  // words are turned into the 64 bits' words (a transposition of a 64 by 64 matrix of bits).
  void Completar() {
    ReservarGrupos(FCompletos + 1);
    for (size_t w = 0; w < FAtualOu.size(); ++w) {
      std::array<uint64_t, kLinhasGrupo> m;
      for (size_t j = 0; j < kLinhasGrupo; ++j) m[j] = FAtual[j][w];
      // Swaps the blocks off the diagonal, halving them each round: bit b of m[j] becomes bit j
      // of m[b].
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

  void Desindexar(size_t i) {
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
  std::optional<size_t> Conferir(size_t grupo, uint64_t candidatas, std::string_view m) const {
    while (candidatas != 0) {
      const size_t i = grupo * kLinhasGrupo + static_cast<size_t>(std::countr_zero(candidatas));
      candidatas &= candidatas - 1;
      const std::string_view l = LinhaEm(i);
      if (::memmem(l.data(), l.size(), m.data(), m.size())) return i;
    }
    return std::nullopt;
  }

  // The first line, from the top, that contains the message `m`, whose signature is `a`.
  std::optional<size_t> Procurar(std::string_view m, const Assinatura_t& a) const {
    if (m.size() < 4) {
      // Too short for the signatures: scan. The message holds no line break, so a match found in
      // the whole text lies within one line.
      const void* p = ::memmem(FTexto.data(), FTexto.size(), m.data(), m.size());
      if (!p) return std::nullopt;
      const size_t pos = static_cast<size_t>(static_cast<const char*>(p) - FTexto.data());
      return static_cast<size_t>(std::upper_bound(FInicios.begin(), FInicios.end(), pos) - FInicios.begin()) - 1;
    }
    // A bit of the message that no line has: no line contains it.
    for (size_t w = 0; w < a.size(); ++w)
      if ((a[w] & ~(FPresentes[w] | FAtualOu[w])) != 0) return std::nullopt;
    // The four rarest bits of the message are run down together over every group; all its bits
    // are tested only in the groups that pass those. They are looked for among its rare bits
    // (most of a message's bits are in most lines), among all of them when it has none, and picked
    // without a branch: each bit's count and number, as one key, go through four minima kept in
    // order. A message of fewer than four bits repeats its rarest.
    Assinatura_t c;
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
        if (auto i = Conferir(grupo, candidatas, m)) return i;
      }
    }
    // The last group, not complete, after all the others: its lines' signatures, one by one.
    uint64_t candidatas = 0;
    for (size_t j = 0; FCompletos * kLinhasGrupo + j < FInicios.size(); ++j) {
      const Assinatura_t& l = FAtual[j];
      if ((l[0] & a[0]) == a[0] && (l[1] & a[1]) == a[1] && (l[2] & a[2]) == a[2] && (l[3] & a[3]) == a[3])
        candidatas |= uint64_t{1} << j;
    }
    return Conferir(FCompletos, candidatas, m);
  }

  std::string FCaminho;
  Esperado FEsperado;
  std::string FTexto;            // every line followed by CR LF, as the bytes of the file
  std::vector<size_t> FInicios;  // where each line begins in FTexto
  // Signatures by complete groups of kLinhasGrupo lines: word g of bit b, at b * Passo(FGrupos)
  // + g, holds bit b of the signature of each line of group g.
  std::unique_ptr<uint64_t[]> FAssinaturas;
  size_t FGrupos = 0;                               // groups there is room for
  size_t FCompletos = 0;                            // complete groups, in the rows
  std::array<Assinatura_t, kLinhasGrupo> FAtual{};  // the signatures of the last group's lines
  Assinatura_t FAtualOu{};                          // and all their bits
  std::array<uint32_t, kBits> FContagem{};          // how many lines of the complete groups have each bit
  Assinatura_t FPresentes{};                        // the bits whose count is not 0
  Assinatura_t FRaros{};                            // the bits of at most one line in kRaridade
  bool FNoDiscoCanonico = false;                    // the file's bytes equal FTexto
};

// The day's file stays open between lines, so that a line costs a lock, a look at the file, a
// write and an unlock rather than an open and a close as well. The name is checked under the
// lock at every line, through a watch on it (plataforma::TVigiaDeNome) that hears of its
// deletion, renaming or replacement and of LOG's, or by a look at the path where the watch has
// heard something or cannot be trusted: when the name no longer leads to the file held open
// (deleted, renamed, replaced, another day or folder), the file held is closed and the name
// opened again, creating it (and LOG) if need be.
class ArquivoAberto {
 public:
  // Opens (or keeps) the file at `caminho` and locks it; `st` gets its status, taken under the
  // lock. Returns the descriptor, or -1 when the file cannot be opened or another program holds
  // its lock (it is left alone then).
  int Travar(const std::string& caminho, struct stat& st) {
    if (FFd >= 0) {
      if (caminho == FCaminho) {
        if (!Trancar()) return -1;
        if (!FVigia.Mudou()) {
          // Nothing happened under the name since it was last seen leading to the file held.
          if (::fstat(FFd, &st) == 0) return FFd;
        } else {
          // The watch is set again before the look, so that what the look finds stays watched.
          (void)FVigia.Vigiar(caminho, false);
          if (::stat(caminho.c_str(), &st) == 0 && st.st_dev == FDev && st.st_ino == FIno) return FFd;
        }
      }
      Fechar();
    }
    (void)FVigia.Vigiar(caminho, false);
    int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT) {
      // LOG is created when a line finds it missing, rather than looked for at every line; the
      // watch, which needs the folder, is set once it is there.
      (void)uDiretorios::DiretorioLog();
      (void)FVigia.Vigiar(caminho, false);
      fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) return -1;
    FFd = fd;
    FCaminho = caminho;
    if (!Trancar() || ::fstat(FFd, &st) != 0) {
      Fechar();
      return -1;
    }
    FDev = st.st_dev;
    FIno = st.st_ino;
    return FFd;
  }

  void Destravar() noexcept {
    if (FFd >= 0) (void)::flock(FFd, LOCK_UN);
  }

  // Closes the file (which also drops its lock). Never throws.
  void Fechar() noexcept {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FCaminho.clear();
  }

 private:
  // A file locked by another program is left alone; a file system without locks is written all
  // the same.
  bool Trancar() const { return ::flock(FFd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

  int FFd = -1;
  std::string FCaminho;
  dev_t FDev = 0;
  ino_t FIno = 0;
  plataforma::TVigiaDeNome FVigia;  // on the name, set before it was last seen leading to FFd
};

std::mutex g_log_mutex;
ArquivoDoDia g_arquivo;
ArquivoAberto g_aberto;

// The paths of the day's log file and of the file of 15 months before, worked out again when the
// day or the application folder changes, not at every line.
struct NomesDoDia {
  int64_t dia = INT64_MIN;
  std::string aplicacao;  // the application folder they belong to
  std::string pasta;      // LOG/
  std::string hoje;       // LOG/LOG_yyyymmdd.TXT
  std::string antigo;     // the same 15 months before
};
NomesDoDia g_nomes;
std::atomic<uint64_t> g_linhas[6] = {};
std::atomic<bool> g_eco{false};

// The message as the log writes it: normalised as FuncoesXML::NormalizarMensagem does (upper
// case, blanks and controls at its ends removed, each CR LF, CR or LF made one blank), with the
// control characters that leaves (ESC, VT, FF, TAB, NUL, DEL, the C1 controls...) written as '?',
// so that no message can break the line or drive the terminal of whoever reads the log.
// Malformed UTF-8 bytes are judged by the character they stand for, as the conversion to the
// file's code page reads them. `utf8` gets the result in UTF-8, `cp1252` in the file's code page
// ('?' for a character it lacks). One pass over the message, as it runs at every line.
void MensagemDoLog(std::string_view mensagem, std::string& utf8, std::string& cp1252) {
  // Code points of 32 or less are single bytes of 32 or less (never part of a sequence, nor
  // what a stray byte or the upper case stands for): the ends are trimmed on the bytes.
  size_t i = 0, j = mensagem.size();
  while (i < j && static_cast<unsigned char>(mensagem[i]) <= 32) ++i;
  while (j > i && static_cast<unsigned char>(mensagem[j - 1]) <= 32) --j;
  const std::string_view m = mensagem.substr(i, j - i);
  // Written through pointers into room for the longest result: a byte becomes at most three in
  // UTF-8 (a stray byte standing for a character of three) and one in the code page.
  utf8.resize(m.size() * 3);
  cp1252.resize(m.size());
  char* u = utf8.data();
  char* w = cp1252.data();
  size_t pos = 0;
  while (pos < m.size()) {
    const auto b = static_cast<unsigned char>(m[pos]);
    if (b < 0x80) {
      char c;
      if (b >= 0x20 && b != 0x7F) {
        c = static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b);
      } else if (b == '\r' || b == '\n') {
        c = ' ';
        if (b == '\r' && pos + 1 < m.size() && m[pos + 1] == '\n') ++pos;
      } else {
        c = '?';
      }
      ++pos;
      *u++ = c;
      *w++ = c;
      continue;
    }
    if ((b == 0xC2 || b == 0xC3) && pos + 1 < m.size() && (static_cast<unsigned char>(m[pos + 1]) & 0xC0) == 0x80) {
      // A Latin-1 letter or sign (U+00A0 to U+00FF, past the C1 controls), the accents of
      // Portuguese among them: its upper case and its byte in the code page worked out here.
      const auto c = static_cast<unsigned char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(m[pos + 1]) & 0x3F));
      if (c >= 0xA0 && c != 0xB5 && c != 0xFF) {
        const auto maiuscula = static_cast<unsigned char>(c >= 0xE0 && c != 0xF7 ? c - 32 : c);
        *u++ = static_cast<char>(0xC0 | (maiuscula >> 6));
        *u++ = static_cast<char>(0x80 | (maiuscula & 0x3F));
        *w++ = static_cast<char>(maiuscula);
        pos += 2;
        continue;
      }
    }
    // Decoded through a copy of the position, so that the position itself stays in a register
    // for the loop over plain bytes above.
    size_t depois = pos;
    const char32_t c = uTexto::MaiusculaDe(uTexto::ProximoCodigo(m, depois));
    pos = depois;
    if (c < 0xA0) {
      // The upper case of a few letters is a plain one (ı -> I); the C1 controls are written
      // as '?'.
      const char c7 = c < 0x80 && c >= 0x20 && c != 0x7F ? static_cast<char>(c) : '?';
      *u++ = c7;
      *w++ = c7;
      continue;
    }
    // Every character here is at least U+00A0 and, from one to four bytes of UTF-8 or a stray
    // byte, at most U+10FFFF.
    if (c < 0x800) {
      *u++ = static_cast<char>(0xC0 | (c >> 6));
    } else {
      if (c < 0x10000) {
        *u++ = static_cast<char>(0xE0 | (c >> 12));
      } else {
        *u++ = static_cast<char>(0xF0 | (c >> 18));
        *u++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      }
      *u++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *u++ = static_cast<char>(0x80 | (c & 0x3F));
    const int c8 = uTexto::CodigoParaCp1252(c);
    *w++ = c8 >= 0 ? static_cast<char>(c8) : '?';
  }
  utf8.resize(static_cast<size_t>(u - utf8.data()));
  cp1252.resize(static_cast<size_t>(w - cp1252.data()));
}

// Writes the line (its prefix and its message in UTF-8, without a line break) to the standard
// streams it belongs on (see the header): `no_arquivo` tells whether the day's file took it,
// `repetida` whether it replaced an earlier line of the day there.
void CopiarParaFluxos(TTipoLog tipo, std::string_view prefixo, std::string_view mensagem, bool no_arquivo,
                      bool repetida) noexcept {
  try {
    const bool eco = g_eco.load();
    // An ERRO line the file already held goes to the journal no more than to the file.
    const bool erro_novo = tipo == TTipoLog::ERRO && !repetida;
    if (no_arquivo && !erro_novo && !eco) return;
    std::string linha;
    linha.reserve(prefixo.size() + mensagem.size() + 1);
    linha.append(prefixo).append(mensagem);
    // Whether standard error is the journal matters only for a new ERRO line or a line the file
    // did not take.
    const bool journal = (!no_arquivo || erro_novo) && plataforma::ErroPadraoNoJournal();
    if (!no_arquivo || (erro_novo && journal)) {
      std::string s;
      if (journal) {
        s = plataforma::PrefixoJournal(tipo == TTipoLog::ERRO ? plataforma::TPrioridade::ERRO
                                                              : plataforma::TPrioridade::INFORMACAO);
      }
      s.append(linha).push_back('\n');
      (void)plataforma::GravarTudo(STDERR_FILENO, s);
    }
    if (eco) (void)plataforma::GravarTudo(STDOUT_FILENO, linha + "\n");
  } catch (...) {
    // Out of memory: the line stays where it got.
  }
}

// The line's prefix, as the format "%s %-10s = " gives it from the time as hh:mm:ss and the
// category's name.
std::string Prefixo(DataHora::TDateTime agora, TTipoLog tipo) {
  std::string p = "00:00:00 ";
  const int partes[] = {agora.Hora(), agora.Minuto(), agora.Segundo()};
  for (size_t i = 0; i < 3; ++i) {
    p[i * 3] = static_cast<char>('0' + partes[i] / 10 % 10);
    p[i * 3 + 1] = static_cast<char>('0' + partes[i] % 10);
  }
  const std::string nome = NomeTipoLog(tipo);
  p += nome;
  if (nome.size() < 10) p.append(10 - nome.size(), ' ');
  p += " = ";
  return p;
}

// The room the line's buffers keep between lines.
constexpr size_t kEspacoMantido = 64 * 1024;

void GravarLogSerializado(TTipoLog tipo, std::string_view mensagem) {
  // Both settings from one reading of config.ini, made at every write.
  const uConfigIni::TConfigFile::TOpcoesLog opcoes = uConfigIni::ConfigIni().OpcoesLog();
  if (tipo != TTipoLog::ERRO && !opcoes.Debug) return;

  const DataHora::TDateTime agora = DataHora::Agora();
  const std::string prefixo = Prefixo(agora, tipo);
  // Kept between lines (the caller holds the log's lock), so that a line allocates nothing once
  // they have grown to the longest message.
  static std::string mensagem_utf8, mensagem8, linha;
  MensagemDoLog(mensagem, mensagem_utf8, mensagem8);
  bool no_arquivo = false;
  bool repetida = false;
  try {
    std::string aplicacao = uDiretorios::DiretorioAplicacao();
    if (agora.Dias() != g_nomes.dia || aplicacao != g_nomes.aplicacao) {
      // Built whole before it replaces the names kept, so that a failure halfway leaves none of
      // it behind.
      NomesDoDia nomes;
      nomes.dia = agora.Dias();
      nomes.aplicacao = std::move(aplicacao);
      nomes.pasta = nomes.aplicacao + "LOG/";
      nomes.hoje = nomes.pasta + NomeArquivoLog(agora);
      nomes.antigo = nomes.pasta + NomeArquivoLog(agora.SomarMeses(-15));
      g_nomes = std::move(nomes);
      // The first line of the day deletes the file of 15 months before; later lines of that day
      // do not try again (a missing file or a failed deletion is ignored).
      ::unlink(g_nomes.antigo.c_str());
    }

    linha.assign(prefixo).append(mensagem8);
    const bool procurar = opcoes.IgnorarRepetidos;

    const std::string& caminho = g_nomes.hoje;
    struct stat st;
    const int fd = g_aberto.Travar(caminho, st);
    if (fd >= 0) {
      try {
        no_arquivo = g_arquivo.Gravar(fd, st, caminho, mensagem8, linha, procurar, repetida);
      } catch (...) {
        no_arquivo = false;
      }
      if (no_arquivo) {
        g_aberto.Destravar();
      } else {
        g_arquivo.Esquecer();
        g_aberto.Fechar();
      }
    }
  } catch (...) {
    g_arquivo.Esquecer();
    g_aberto.Fechar();
  }
  CopiarParaFluxos(tipo, prefixo, mensagem_utf8, no_arquivo, no_arquivo && repetida);
  // A rare long message does not keep its room for the rest of the run.
  for (std::string* t : {&mensagem_utf8, &mensagem8, &linha})
    if (t->capacity() > kEspacoMantido) std::string().swap(*t);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Log

std::string NomeArquivoLog(DataHora::TDateTime data) { return "LOG_" + data.Formatar("yyyymmdd") + ".TXT"; }

std::string NomeTipoLog(TTipoLog tipo) {
  switch (tipo) {
    case TTipoLog::NORMAL:
      return "NORMAL";
    case TTipoLog::BANCO:
      return "BANCO";
    case TTipoLog::SERVICO:
      return "SERVICO";
    case TTipoLog::ERRO:
      return "ERRO";
    case TTipoLog::ENVIAR:
      return "ENVIAR";
    case TTipoLog::RECEBER:
      return "RECEBER";
  }
  return {};
}

uint64_t ErrosGravados() noexcept { return LinhasGravadas(TTipoLog::ERRO); }

uint64_t LinhasGravadas(TTipoLog tipo) noexcept {
  const auto i = static_cast<size_t>(tipo);
  return i < std::size(g_linhas) ? g_linhas[i].load() : 0;
}

void DefinirEcoTerminal(bool ligado) noexcept { g_eco = ligado; }

void InformarProgresso(std::string_view arquivo, uint64_t feitos, uint64_t total) noexcept {
  if (!g_eco.load() || total <= kProgressoMinimo) return;
  try {
    std::string s =
        "\r" + std::string(arquivo) + ": " + std::to_string(feitos) + " de " + std::to_string(total) + " registros";
    if (feitos >= total) s += "\n";
    std::lock_guard<std::mutex> lock(g_log_mutex);
    (void)plataforma::GravarTudo(STDOUT_FILENO, s);
  } catch (...) {
  }
}

size_t MemoriaDoLog() noexcept {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  return g_arquivo.Memoria();
}

std::string MensagemDoErro(const std::exception_ptr& erro) noexcept {
  try {
    try {
      std::rethrow_exception(erro);
    } catch (const std::exception& x) {
      return x.what();
    } catch (...) {
      return "erro desconhecido";
    }
  } catch (...) {
    return {};
  }
}

void GravarLog(TTipoLog tipo, std::string_view mensagem) noexcept {
  if (const auto i = static_cast<size_t>(tipo); i < std::size(g_linhas)) ++g_linhas[i];
  try {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    try {
      GravarLogSerializado(tipo, mensagem);
    } catch (...) {
      g_arquivo.Esquecer();
      g_aberto.Fechar();
    }
  } catch (...) {
    // A log write that cannot be done is dropped: callers log from their own error handlers.
  }
}

void IniciarLog(int tipo) noexcept {
  try {
    if (!uConfigIni::ConfigIni().Debug()) return;
    GravarLog(TTipoLog::NORMAL, std::string(80, '-'));
    if (tipo == 0) {
      GravarLog(TTipoLog::NORMAL, ">>> Iniciando geração de logs");
      GravarLog(TTipoLog::NORMAL, ">>> - Diretório envio: " + uDiretorios::DiretorioReceber());
    } else if (tipo == 1) {
      GravarLog(TTipoLog::NORMAL, ">>> Iniciando atualização");
      GravarLog(TTipoLog::NORMAL, ">>> - Diretório recebimento: " + uDiretorios::DiretorioEnviar());
    } else {
      GravarLog(TTipoLog::NORMAL, ">>> Transação desconhecida");
    }
    GravarLog(TTipoLog::NORMAL, ">>> - Banco de dados: " + uConfigIni::ConfigIni().Conexao().GetStringConexao());
    GravarLog(TTipoLog::NORMAL, "");
  } catch (...) {
  }
}

void FinalizarLog() noexcept {
  try {
    if (!uConfigIni::ConfigIni().Debug()) return;
    GravarLog(TTipoLog::NORMAL, "");
    GravarLog(TTipoLog::NORMAL, ">>> TERMINADO");
    GravarLog(TTipoLog::NORMAL, std::string(80, '-'));
  } catch (...) {
  }
}

}  // namespace uFuncoes
