// DataHora: the one date-time value type of the program.
//
// A TDateTime counts ten-thousandths of a second from 30/12/1899 00:00:00, its zero. That is
// the precision Firebird stores in a TIMESTAMP, so a value read from the database and written
// back (or compared with a bound parameter) keeps every digit, though the text formats show
// whole seconds. Values are plain, immutable, and safe to share between threads.
//
// The clock is a seam: Agora() asks the installed clock, which tests may replace to put
// "today" on a chosen day and time.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace DataHora {

class TDateTime {
 public:
  static constexpr int64_t kTicksPorSegundo = 10000;
  static constexpr int64_t kTicksPorDia = 86400 * kTicksPorSegundo;

  constexpr TDateTime() = default;  // 30/12/1899 00:00:00
  static constexpr TDateTime DeTicks(int64_t ticks) {
    TDateTime d;
    d.FTicks = ticks;
    return d;
  }
  // Builds a value from its parts; the parts are not checked beyond what arithmetic needs
  // (callers that read outside text use Valida first).
  static TDateTime De(int ano, int mes, int dia, int hora = 0, int minuto = 0, int segundo = 0,
                      int decimos_de_milesimo = 0);
  static bool Valida(int ano, int mes, int dia, int hora = 0, int minuto = 0, int segundo = 0);

  constexpr int64_t Ticks() const { return FTicks; }
  constexpr bool Zero() const { return FTicks == 0; }

  // Days since 30/12/1899 (floor) and the time of day in ticks.
  int64_t Dias() const;
  int64_t TicksDoDia() const;

  int Ano() const;
  int Mes() const;
  int Dia() const;
  int Hora() const;
  int Minuto() const;
  int Segundo() const;
  int DecimosDeMilesimo() const;  // 0..9999

  TDateTime SoData() const;  // the same day at 00:00:00
  TDateTime SomarDias(int64_t dias) const;
  TDateTime SomarSegundos(int64_t segundos) const;
  // The same day and time `meses` months later (negative: earlier); a day the target month
  // lacks becomes that month's last day.
  TDateTime SomarMeses(int meses) const;

  // Firebird's ISC_DATE (days since 17/11/1858) and ISC_TIME (ticks of the day).
  static TDateTime DeFirebird(int32_t isc_date, uint32_t isc_time);
  int32_t DataFirebird() const;
  uint32_t HoraFirebird() const;

  // Formats with the tokens yyyy, yy, mm (month), dd, hh, nn (minute), ss, zzz (milliseconds);
  // any other character is copied. Whole seconds are shown; fractions only through zzz.
  std::string Formatar(std::string_view formato) const;

  friend constexpr auto operator<=>(TDateTime a, TDateTime b) = default;

 private:
  int64_t FTicks = 0;
};

// Days in a month of a year (Gregorian calendar).
int DiasNoMes(int ano, int mes);

// The clock seam. Agora() is the local date-time of the installed clock; DefinirRelogio
// installs another (an empty function restores the system clock). Thread-safe.
using Relogio = std::function<TDateTime()>;
TDateTime Agora();
void DefinirRelogio(Relogio relogio);
TDateTime AgoraDoSistema();

// The one reading of a date or date-time text: "d/m/yyyy", optionally followed by blanks and
// "h:m:s" (or "h:m"); also "yyyy-mm-dd" optionally followed by 'T' or a blank and a time. Blanks
// around are allowed. Without a time the value is at midnight. Empty when the text is not a valid
// date.
std::optional<TDateTime> TextoParaDataHora(std::string_view texto);

}  // namespace DataHora
