// IndiceDeLinhas: the index of the day's log lines, which finds the first line, from the top,
// that contains a message without reading every line: with IgnorarRepetidos on, each log line
// looks for it among the day's lines, and a day may hold hundreds of thousands.
//
// The search goes through a signature of each line: 256 bits, one set for each 4-byte sequence
// the line holds (by a hash of the sequence). A line whose signature lacks a bit of the message's
// cannot contain it, so only the few lines that have them all are searched. The signatures are
// kept by groups of 64 lines, one 64-bit word per bit (bit j of a word standing for line j of the
// group), so testing a group for a bit is one AND; the words of one bit lie together, group after
// group, so that the search runs down the few rarest bits of the message side by side, reading
// memory in order (a loop written with vectors of four words, built as well for processors with
// AVX2). The last group, while it fills, keeps each line's signature whole (four words to store,
// rather than a word in each of some sixty rows); its words are worked out and join the rows when
// it is complete. That costs 32 bytes a line, however many distinct messages the day brings.
//
// The index holds signatures only: the lines themselves are the caller's (TLinhas), given to
// each search.
//
// Thread-safety: none; one owner.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace IndiceDeLinhas {

constexpr size_t kBits = 256;        // bits of a line's signature
constexpr size_t kLinhasGrupo = 64;  // lines per group of signatures (one word each)

using TAssinatura = std::array<uint64_t, kBits / 64>;

// The signature of a text: the bit of each of its 4-byte sequences (none for a text shorter
// than 4 bytes).
TAssinatura Assinatura(std::string_view texto);
// The bits of both.
TAssinatura Unir(TAssinatura a, const TAssinatura& b);

// The lines an index stands for: one text holding every line followed by CR LF, and the offset
// where each line begins in it, in order.
struct TLinhas {
  std::string_view texto;
  const std::vector<size_t>& inicios;

  // Line i, without its CR LF.
  std::string_view Linha(size_t i) const;
};

class TIndiceDeLinhas {
 public:
  // Forgets every line, returning the memory. Never throws.
  void Esquecer() noexcept;

  // Makes room for `linhas` lines at once (a file read whole), rather than by doubling.
  void Reservar(size_t linhas);

  // Indexes line `i` with signature `a`. Lines are indexed in order (i the number of lines
  // indexed so far), bar a line replaced, which is indexed again where it stands after
  // Desindexar(i).
  void Indexar(size_t i, const TAssinatura& a);
  // Takes the signature of line `i` out, before the line is replaced.
  void Desindexar(size_t i);

  // The first of `linhas` (every line indexed, in the same order), from the top, that contains
  // `mensagem`, a text without line breaks whose signature is `a`; nullopt when none does.
  std::optional<size_t> Procurar(std::string_view mensagem, const TAssinatura& a, const TLinhas& linhas) const;

  // Bytes in use for the signatures. (Room reserved beyond the groups in use is never touched,
  // so the memory it takes is an address range, not resident memory.)
  size_t Memoria() const noexcept;

 private:
  // The distance between the rows of two bits, for room for `grupos` groups: one cache line
  // more than the room, so that the rows do not all fall into the same sets of the processor's
  // cache when the room is a multiple of its page.
  static size_t Passo(size_t grupos) { return grupos + 8; }
  // Word `grupo` of bit `b`: the words of a bit lie together, FGrupos of them in a row.
  uint64_t& Palavra(size_t b, size_t grupo) { return FAssinaturas[b * Passo(FGrupos) + grupo]; }
  const uint64_t* Palavras(size_t b) const { return FAssinaturas.get() + b * Passo(FGrupos); }
  void ReservarGrupos(size_t grupos);
  void Completar();
  std::optional<size_t> Conferir(size_t grupo, uint64_t candidatas, std::string_view m, const TLinhas& linhas) const;

  // Signatures by complete groups of kLinhasGrupo lines: word g of bit b, at b * Passo(FGrupos)
  // + g, holds bit b of the signature of each line of group g.
  std::unique_ptr<uint64_t[]> FAssinaturas;
  size_t FGrupos = 0;                              // groups there is room for
  size_t FCompletos = 0;                           // complete groups, in the rows
  std::array<TAssinatura, kLinhasGrupo> FAtual{};  // the signatures of the last group's lines
  TAssinatura FAtualOu{};                          // and all their bits
  std::array<uint32_t, kBits> FContagem{};         // how many lines of the complete groups have each bit
  TAssinatura FPresentes{};                        // the bits whose count is not 0
  TAssinatura FRaros{};                            // the bits of at most one line in kRaridade
};

}  // namespace IndiceDeLinhas
