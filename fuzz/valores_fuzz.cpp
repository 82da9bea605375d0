// Decimal values of the exchange documents: any text read with TextoParaValor, and any double
// written with ValorParaTexto, must survive the round trip. A written text reads back as the
// written value, and writing that again gives the same text.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Comum.h"
#include "exchange/ValoresXML.h"

namespace {

void IdaEVolta(double valor, int casas) {
  if (!std::isfinite(valor)) {
    bool recusou = false;
    try {
      (void)ValoresXML::ValorParaTexto(valor, casas);
    } catch (const std::domain_error&) {
      recusou = true;
    }
    fuzz::Exigir(recusou, "a NaN or an infinity is refused");
    return;
  }
  const std::string texto = ValoresXML::ValorParaTexto(valor, casas);
  // The form: optional '-', digits, and exactly `casas` decimals after a '.'.
  size_t i = texto[0] == '-' ? 1 : 0;
  size_t digitos = 0;
  while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') ++i, ++digitos;
  fuzz::Exigir(digitos >= 1, "at least one digit before the separator", texto);
  if (casas > 0) {
    fuzz::Exigir(i < texto.size() && texto[i] == '.', "'.' as separator", texto);
    ++i;
    size_t decimais = 0;
    while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') ++i, ++decimais;
    fuzz::Exigir(decimais == static_cast<size_t>(casas), "exactly the asked decimals", texto);
  }
  fuzz::Exigir(i == texto.size(), "nothing after the digits", texto);
  fuzz::Exigir(texto.find_first_not_of("-0.") != std::string::npos || texto[0] != '-', "zero has no sign", texto);

  const double lido = ValoresXML::TextoParaValor(texto);
  // The written text is the value rounded to `casas` places: no further from it than half a unit
  // of the last place (with the double's own relative error on top).
  const double meia_unidade = 0.5 * std::pow(10.0, -casas);
  const double folga = std::fabs(valor) * 4e-16 + meia_unidade * 1e-9;
  fuzz::Exigir(std::fabs(lido - valor) <= meia_unidade + folga, "the text is the value rounded", texto);
  fuzz::Exigir(ValoresXML::ValorParaTexto(lido, casas) == texto, "writing what was read gives the same text", texto);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  fuzz::Leitor leitor(dados, tamanho);
  const int casas = leitor.Byte() % 7;
  // The input as a double's bytes...
  if (tamanho >= 9) {
    double bruto;
    std::memcpy(&bruto, dados + 1, sizeof bruto);
    if (std::fabs(bruto) < 1e17 || !std::isfinite(bruto)) IdaEVolta(bruto, casas);
  }
  // ...and as text from outside.
  const std::string_view texto = leitor.Resto();
  const double valor = ValoresXML::TextoParaValor(texto);
  fuzz::Exigir(std::isfinite(valor), "a text never reads as NaN or infinity", texto);
  if (std::fabs(valor) < 1e17) IdaEVolta(valor, casas);
  // ',' and '.' are the same separator.
  std::string trocado(texto);
  for (char& c : trocado) c = c == '.' ? ',' : c;
  const double valor2 = ValoresXML::TextoParaValor(trocado);
  fuzz::Exigir(valor2 == valor || (std::isnan(valor) && std::isnan(valor2)), "'.' reads as ','", texto);
  return 0;
}
