// ValoresXML: how each kind of value is read from and written into the text of an element of
// an exchange document. Independent of the process locale; pure functions, thread-safe.
//
// Value kinds: integer (optional sign and decimal digits, blanks around allowed), text
// (unchanged), decimal (see TextoParaValor / ValorParaTexto), date "dd/mm/yyyy" and date-time
// "dd/mm/yyyy hh:nn:ss".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/DataHora.h"

namespace ValoresXML {

// Text to number: every '.' becomes ','; the result is read as a decimal number whose separator
// is ','. Accepted: blanks around, an optional sign, digits with at most one separator, an
// optional exponent (E or e and an integer). Anything else (empty text, "1.234,56", letters, a
// value beyond the range of a double) gives 0.
double TextoParaValor(std::string_view texto);

// Number to text with exactly `casas` decimals, '.' as separator, at least one digit before it,
// no thousands separator. The value rounded is the shortest decimal that reads back as the same
// double (the value a person sees), rounded half away from zero: 2.675 -> "2.68",
// 0.125 -> "0.13", -1.5 -> "-1.50". A value that rounds to zero has no sign. A NaN or infinite
// value raises std::domain_error.
std::string ValorParaTexto(double valor, int casas);

std::string DataParaTexto(DataHora::TDateTime data);           // "dd/mm/yyyy"
std::string DataHoraParaTexto(DataHora::TDateTime data_hora);  // "dd/mm/yyyy hh:nn:ss"

// Integers and dates are read by uTexto::TextoParaInteiro (decimal form) and
// DataHora::TextoParaDataHora.

}  // namespace ValoresXML
