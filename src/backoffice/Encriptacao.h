// Encriptacao: the two-way text scrambler with which the Orvendo back office keeps its users'
// passwords, and with which the direct user import unscrambles them.
//
// Scrambled form: two hexadecimal digits of a start value (0-255), then two per character of the
// plain text. Each value is ((previous value + character code) mod 255) XOR the code of the next
// key character, the key being reused from its first character when it runs out; the previous
// value of the first character is the start value. Upper-case digits are written, either case
// is read. The empty text scrambles and unscrambles to the empty text.
//
// Characters are handled by their UTF-16 code unit, as the back office handles them: texts are
// UTF-8 here, decoded to code points (a code point above U+FFFF counts as its two surrogates).
// Every key character must have a code below 256. Every character with a code from 1 to 254
// survives a round trip with the same key; codes 0, 255 and above are not guaranteed to.
//
// Thread-safety: pure, except that scrambling draws its start value from a per-thread generator
// seeded once from the operating system's entropy source.
#pragma once

#include <string>
#include <string_view>

namespace Encriptacao {

constexpr int kEncriptar = 0;
constexpr int kDecriptar = 1;

// `acao` 0 scrambles `texto`, 1 unscrambles it, with `chave`. Never raises: any other action, an
// empty key, a key character with a code of 256 or more, a pair that is not two hexadecimal
// digits (or is missing) and any other failure give the empty text, never a partial result.
std::string Encriptar(int acao, std::string_view texto, std::string_view chave) noexcept;

}  // namespace Encriptacao
