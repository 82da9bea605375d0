/*
 * Checks the number and date conversions between text and values, in both directions. Tables of
 * inputs and expected results drive the number tests, and dates are written and then read back to
 * the value they came from. Reading gives 0 for text that is not a number, while writing throws on
 * NaN and infinity. The locale test changes a process-wide setting and puts it back.
 */
#include "exchange/ValoresXML.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using DataHora::TDateTime;
using DataHora::TextoParaDataHora;
using ValoresXML::DataHoraParaTexto;
using ValoresXML::DataParaTexto;
using ValoresXML::TextoParaValor;
using ValoresXML::ValorParaTexto;

TEST(TextoParaValor, ReadsBothSeparatorsAndRefusesWhatIsNotANumber) {
  // A thousands separator is refused rather than interpreted: "1.500,00" gives 0, not 1500, and
  // the overflowing "1e999" gives 0 too.
  const struct {
    const char* texto;
    double esperado;
  } casos[] = {
      {"12.5", 12.5},
      {"12,5", 12.5},
      {" 12.50 \t", 12.5},
      {"1500.50", 1500.5},
      {"1500,50", 1500.5},
      {"1.5E3", 1500},
      {"2e-2", 0.02},
      {"-3,25", -3.25},
      {"+7", 7},
      {",5", 0.5},
      {"5.", 5},
      {"0", 0},
      {"", 0},
      {"   ", 0},
      {"1.500,00", 0},
      {"1,2,3", 0},
      {"1.2.3", 0},
      {"abc", 0},
      {"12a", 0},
      {"1e", 0},
      {"1 000", 0},
      {"-", 0},
      {".", 0},
      {"1e999", 0},
      {"--1", 0},
      {"0x10", 0},
  };
  for (const auto& c : casos) EXPECT_DOUBLE_EQ(TextoParaValor(c.texto), c.esperado) << "'" << c.texto << "'";
}

TEST(ValorParaTexto, RoundsTheVisibleValueAwayFromZero) {
  // 2.675 is stored as slightly less than 2.675, so rounding the binary value would give 2.67; the
  // decimal digits decide, hence "2.68". A negative that rounds to zero loses its sign.
  const struct {
    double valor;
    int casas;
    const char* esperado;
  } casos[] = {
      {2.5, 2, "2.50"},       {0.125, 2, "0.13"},        {-1.5, 2, "-1.50"},
      {7, 3, "7.000"},        {2.675, 2, "2.68"},        {1.005, 2, "1.01"},
      {-2.675, 2, "-2.68"},   {1234.5, 2, "1234.50"},    {0.25, 3, "0.250"},
      {9.995, 2, "10.00"},    {999.9996, 3, "1000.000"}, {0.004, 2, "0.00"},
      {-0.004, 2, "0.00"},    {-0.0, 2, "0.00"},         {1e15, 2, "1000000000000000.00"},
      {0.1 + 0.2, 2, "0.30"}, {12.345, 0, "12"},         {12.5, 0, "13"},
      {1e-7, 3, "0.000"},
  };
  for (const auto& c : casos) EXPECT_EQ(ValorParaTexto(c.valor, c.casas), c.esperado) << c.valor << " com " << c.casas;
  EXPECT_THROW(ValorParaTexto(std::numeric_limits<double>::quiet_NaN(), 2), std::domain_error);
  EXPECT_THROW(ValorParaTexto(std::numeric_limits<double>::infinity(), 2), std::domain_error);
}

TEST(ValorParaTexto, DoesNotDependOnTheProcessLocale) {
  // A locale with ',' as the decimal separator must not leak into either direction.
  const char* anterior = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale may overwrite the string behind the pointer.
  const std::string salvo = anterior ? anterior : "C";
  if (std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
    GTEST_SKIP() << "nenhuma localidade com vírgula decimal instalada";
  EXPECT_EQ(ValorParaTexto(1234.5, 2), "1234.50");
  EXPECT_DOUBLE_EQ(TextoParaValor("12.5"), 12.5);
  // The checks above are EXPECT, so a failed comparison still reaches this restore.
  std::setlocale(LC_NUMERIC, salvo.c_str());
}

TEST(Datas, WrittenFormatsReadBackToTheSameValue) {
  const TDateTime dia = TDateTime::De(2024, 3, 5);
  const TDateTime momento = TDateTime::De(2024, 3, 5, 14, 7, 9);
  // Day first: with the fields swapped this would read back as 3 May.
  EXPECT_EQ(DataParaTexto(dia), "05/03/2024");
  EXPECT_EQ(DataHoraParaTexto(momento), "05/03/2024 14:07:09");
  EXPECT_EQ(TextoParaDataHora(DataParaTexto(dia)), dia);
  EXPECT_EQ(TextoParaDataHora(DataHoraParaTexto(momento)), momento);
}

}  // namespace
