// uUtilTexto: small text utilities shared by the imports and exports. Widths count characters
// of the UTF-8 text, never bytes. Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace uUtilTexto {

// Shorter than `largura`: the text followed by the fill characters that are missing; otherwise
// the first `largura` characters. A width of 0 or less gives an empty text.
std::string CompletarDireita(std::string_view texto, int largura, char32_t preenchimento = U' ');
// Shorter than `largura`: the missing fill characters followed by the text; otherwise, as
// CompletarDireita, the first `largura` characters (a long text is cut at its end).
std::string CompletarEsquerda(std::string_view texto, int largura, char32_t preenchimento = U' ');
// The characters '0' to '9' of the text, in their order.
std::string SomenteNumeros(std::string_view texto);

}  // namespace uUtilTexto
