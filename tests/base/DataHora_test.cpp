/*
 * Pins the date arithmetic with fixed expected values: conversion between calendar parts, ticks
 * and serial days, then formatting, month steps, validation and parsing. Values are built with
 * TDateTime::De and compared as whole values or part by part, so a slip in De surfaces in nearly
 * every test. The tests are independent of each other, except that the clock is process-wide state
 * which the test replacing it has to put back.
 */
#include "base/DataHora.h"

#include <gtest/gtest.h>

namespace {

using DataHora::TDateTime;

TEST(DataHora, ZeroIsThe30thOfDecember1899) {
  EXPECT_EQ("30/12/1899 00:00:00", TDateTime{}.Formatar("dd/mm/yyyy hh:nn:ss"));
  EXPECT_EQ(0, TDateTime::De(1899, 12, 30).Ticks());
  EXPECT_EQ(TDateTime::kTicksPorDia, TDateTime::De(1899, 12, 31).Ticks());
  EXPECT_EQ(-TDateTime::kTicksPorDia, TDateTime::De(1899, 12, 29).Ticks());
  // The serial day numbers every Windows program agrees on.
  EXPECT_EQ(45366, TDateTime::De(2024, 3, 15).Dias());
  // Day 1 is 31/12/1899, so the first day of 1900 is already 2.
  EXPECT_EQ(2, TDateTime::De(1900, 1, 1).Dias());
}

// The cases sit on the edges: 1858 lies before day zero and carries a late time, so splitting
// negative days must still give 23:59:59 on the same date; 2000 is a leap year, 2100 is not.
TEST(DataHora, PartsRoundTripAcrossTheCalendar) {
  struct Caso {
    int a, m, d, h, n, s, z;
  } casos[] = {{1899, 12, 30, 0, 0, 0, 0},       {1858, 11, 17, 23, 59, 59, 9999},
               {1900, 2, 28, 12, 0, 0, 1},       {2000, 2, 29, 1, 2, 3, 4},
               {2024, 2, 29, 14, 7, 9, 5000},    {2100, 3, 1, 0, 0, 1, 0},
               {9999, 12, 31, 23, 59, 59, 9999}, {1, 1, 1, 0, 0, 0, 0}};
  for (const auto& c : casos) {
    const TDateTime t = TDateTime::De(c.a, c.m, c.d, c.h, c.n, c.s, c.z);
    EXPECT_EQ(c.a, t.Ano());
    EXPECT_EQ(c.m, t.Mes());
    EXPECT_EQ(c.d, t.Dia());
    EXPECT_EQ(c.h, t.Hora());
    EXPECT_EQ(c.n, t.Minuto());
    EXPECT_EQ(c.s, t.Segundo());
    EXPECT_EQ(c.z, t.DecimosDeMilesimo());
    EXPECT_EQ(TDateTime::De(c.a, c.m, c.d), t.SoData());
    // Firebird's DATE and TIME keep every tick.
    EXPECT_EQ(t, TDateTime::DeFirebird(t.DataFirebird(), t.HoraFirebird()));
  }
  EXPECT_EQ(0, TDateTime::De(1858, 11, 17).DataFirebird());
  // Firebird counts days from 17/11/1858 and time in ten-thousandths of a second: 14:07:09 is
  // 50829 seconds, hence 508290000.
  EXPECT_EQ(TDateTime::De(2024, 3, 15, 14, 7, 9), TDateTime::DeFirebird(60384, 508290000));
}

TEST(DataHora, FormatsShowWholeSecondsAndKeepTheTicks) {
  const TDateTime t = TDateTime::De(2024, 3, 5, 14, 7, 9, 9999);
  EXPECT_EQ("05/03/2024 14:07:09", t.Formatar("dd/mm/yyyy hh:nn:ss"));
  EXPECT_EQ("20240305", t.Formatar("yyyymmdd"));
  // The fraction is cut, not rounded: 9999 ten-thousandths show as 999 milliseconds, and the
  // second stays 9.
  EXPECT_EQ("24-03-05 999", t.Formatar("yy-mm-dd zzz"));
  // Only the pair hh is a field; the T and the third h come out as literal text.
  EXPECT_EQ("T14h", t.Formatar("Thhh"));
  EXPECT_LT(TDateTime::De(2024, 3, 5, 14, 7, 9), t);
  EXPECT_EQ("0987/06/05", TDateTime::De(987, 6, 5).Formatar("yyyy/mm/dd"));
}

// Fifteen months back from 31/05/2026 lands in February 2025, which has no day 31, so the day
// becomes 28 and the time stays. From 29/05/2025 the target is February 2024, a leap month, and
// day 29 survives.
TEST(DataHora, MonthArithmeticClampsToTheLastDay) {
  struct Caso {
    TDateTime de;
    int meses;
    TDateTime para;
  } casos[] = {
      {TDateTime::De(2026, 5, 31, 10, 5), -15, TDateTime::De(2025, 2, 28, 10, 5)},
      {TDateTime::De(2026, 3, 31), -15, TDateTime::De(2024, 12, 31)},
      {TDateTime::De(2025, 5, 29), -15, TDateTime::De(2024, 2, 29)},
      {TDateTime::De(2024, 1, 31), 1, TDateTime::De(2024, 2, 29)},
      {TDateTime::De(2024, 12, 15), 1, TDateTime::De(2025, 1, 15)},
      {TDateTime::De(2024, 1, 15), -1, TDateTime::De(2023, 12, 15)},
      {TDateTime::De(2024, 1, 15), -24, TDateTime::De(2022, 1, 15)},
  };
  for (const auto& c : casos) EXPECT_EQ(c.para, c.de.SomarMeses(c.meses)) << c.de.Formatar("dd/mm/yyyy");
  EXPECT_EQ(TDateTime::De(2024, 3, 1, 0, 0, 10), TDateTime::De(2024, 2, 29, 23, 59, 50).SomarSegundos(20));
  EXPECT_EQ(TDateTime::De(2024, 2, 28), TDateTime::De(2024, 3, 1).SomarDias(-2));
}

TEST(DataHora, ValidityAndMonthLengths) {
  EXPECT_TRUE(TDateTime::Valida(2024, 2, 29));
  EXPECT_FALSE(TDateTime::Valida(2023, 2, 29));
  // A century year is leap only when 400 divides it: 1900 fails, 2000 passes.
  EXPECT_FALSE(TDateTime::Valida(1900, 2, 29));
  EXPECT_TRUE(TDateTime::Valida(2000, 2, 29));
  EXPECT_FALSE(TDateTime::Valida(2024, 13, 1));
  EXPECT_FALSE(TDateTime::Valida(2024, 4, 31));
  EXPECT_FALSE(TDateTime::Valida(2024, 1, 1, 24, 0, 0));
  EXPECT_FALSE(TDateTime::Valida(2024, 1, 1, 0, 60, 0));
  // A month outside the calendar has zero days, so no day can be valid in it.
  EXPECT_EQ(0, DataHora::DiasNoMes(2024, 0));
}

TEST(DataHora, TheClockSeam) {
  const TDateTime fixo = TDateTime::De(2026, 5, 31, 10, 0, 0);
  DataHora::DefinirRelogio([fixo] { return fixo; });
  EXPECT_EQ(fixo, DataHora::Agora());
  // A null clock brings the system's back; without this the fixed time would leak into later tests
  // of the process.
  DataHora::DefinirRelogio(nullptr);
  const TDateTime sistema = DataHora::Agora();
  EXPECT_GE(sistema.Ano(), 2024);
  EXPECT_LE(sistema, DataHora::AgoraDoSistema());
}

// Slashes mean day first and hyphens mean year first, so 05-03-2024 is refused, as are two-digit
// years, hour 24 and trailing text.
TEST(TextoParaDataHora, ReadsBothWrittenFormsAndRefusesTheRest) {
  using DataHora::TDateTime;
  using DataHora::TextoParaDataHora;
  EXPECT_EQ(TextoParaDataHora("29/02/2024"), TDateTime::De(2024, 2, 29));
  EXPECT_EQ(TextoParaDataHora(" 5/3/2024 8:05 "), TDateTime::De(2024, 3, 5, 8, 5, 0));
  EXPECT_EQ(TextoParaDataHora("05/03/2024 14:07:09"), TDateTime::De(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(TextoParaDataHora("2024-03-05"), TDateTime::De(2024, 3, 5));
  EXPECT_EQ(TextoParaDataHora("2024-03-05T14:07:09"), TDateTime::De(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(TextoParaDataHora("2024-03-05 14:07"), TDateTime::De(2024, 3, 5, 14, 7, 0));
  for (const char* ruim : {"", "29/02/2023", "31/04/2024", "05/13/2024", "05/03/24", "05/03/2024 24:00:00",
                           "05/03/2024 10:60", "05-03-2024", "05/03/2024x", "05/03/2024 14:07:09 x", "hoje"})
    EXPECT_FALSE(TextoParaDataHora(ruim).has_value()) << "'" << ruim << "'";
}

}  // namespace
