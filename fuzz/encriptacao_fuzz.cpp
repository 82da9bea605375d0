// The password scrambler of the back office: any scrambled text and any key unscramble to a text
// or to nothing, never a crash; and a text of characters 1 to 254 scrambled with a valid key
// unscrambles to itself, in the documented form (a start value, then two upper-case hexadecimal
// digits per UTF-16 code unit).
#include <cstdint>
#include <string>

#include "Comum.h"
#include "backoffice/Encriptacao.h"
#include "base/uTexto.h"

namespace {

// The bytes as characters of codes 1 to 254 (0 and 255 are not guaranteed to survive), in UTF-8.
std::string Caracteres(std::string_view bytes) {
  std::string r;
  for (unsigned char c : bytes) {
    if (c != 0 && c != 255) uTexto::AcrescentarUtf8(r, c);
  }
  return r;
}

// The same for a key: codes 0 to 255, the key never empty.
std::string Chave(std::string_view bytes) {
  std::string r;
  for (unsigned char c : bytes) uTexto::AcrescentarUtf8(r, c);
  if (r.empty()) r = "k";
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  fuzz::Leitor leitor(dados, tamanho);
  const std::string_view chave_bruta = leitor.Pedaco(64);
  const std::string_view texto_bruto = leitor.Resto();

  // From outside: whatever the back office's column holds, with whatever key the setting holds.
  (void)Encriptacao::Encriptar(Encriptacao::kDecriptar, texto_bruto, chave_bruta);
  (void)Encriptacao::Encriptar(Encriptacao::kEncriptar, texto_bruto, chave_bruta);
  (void)Encriptacao::Encriptar(static_cast<int>(tamanho % 5) - 1, texto_bruto, chave_bruta);

  // The round trip.
  const std::string chave = Chave(chave_bruta);
  const std::string texto = Caracteres(texto_bruto.substr(0, 256));
  const std::string cifrado = Encriptacao::Encriptar(Encriptacao::kEncriptar, texto, chave);
  if (texto.empty()) {
    fuzz::Exigir(cifrado.empty(), "the empty text scrambles to the empty text", cifrado);
    return 0;
  }
  fuzz::Exigir(cifrado.size() == 2 + 2 * uTexto::ContarCaracteres(texto), "two digits per character after the start",
               cifrado);
  fuzz::Exigir(cifrado.find_first_not_of("0123456789ABCDEF") == std::string::npos, "upper-case hexadecimal digits",
               cifrado);
  fuzz::Exigir(Encriptacao::Encriptar(Encriptacao::kDecriptar, cifrado, chave) == texto, "the text comes back",
               cifrado);
  // Either case of the digits is read.
  std::string minusculo = cifrado;
  for (char& c : minusculo) c = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  fuzz::Exigir(Encriptacao::Encriptar(Encriptacao::kDecriptar, minusculo, chave) == texto, "lower-case digits read",
               minusculo);
  return 0;
}
