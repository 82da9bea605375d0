/*
 * Converts between calendar dates, text, Firebird's two-part timestamps and one signed tick count,
 * and reads the current local time. Calendar parts pass through the two day-count functions at the
 * top, which count from 1970 and are shifted by kZeroUnix to the program's own zero. Text is read
 * strictly and goes through Valida before De builds the value, since De itself checks nothing. The
 * installed clock is the only state that changes, and a mutex guards it.
 */
#include "base/DataHora.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace DataHora {
namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian), after H. Hinnant.
int64_t DiasDesdeEpocaUnix(int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so that a leap day comes last in its year: January and February
  // count with the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. The (153 * n + 2) / 5 part gives the days before the nth month after
  // March: 0 for March, and 306 for January, where n is 10.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DiasDesdeEpocaUnix, over the same 400-year eras and March-based years.
void DataCivil(int64_t z, int& ano, int& mes, int& dia) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. On the era's last day this is (146096 - 100 +
  // 4 - 1) / 365 = 399; without the last term it would give 400, a year outside the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  dia = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  ano = static_cast<int>(y + (mes <= 2));
}

// 30/12/1899 as days since 1970-01-01, and 17/11/1858 (Firebird's day 0) as days since 30/12/1899.
constexpr int64_t kZeroUnix = -25569;
constexpr int64_t kZeroFirebird = -15018;

// Rounds down where plain division rounds toward zero, so tick -1 falls on day -1, at
// 23:59:59.9999, and the time of day is never negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::mutex g_relogio_mutex;
Relogio g_relogio;

}  // namespace

int DiasNoMes(int ano, int mes) {
  static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mes == 2) {
    const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    return bissexto ? 29 : 28;
  }
  return (mes >= 1 && mes <= 12) ? dias[mes - 1] : 0;
}

bool TDateTime::Valida(int ano, int mes, int dia, int hora, int minuto, int segundo) {
  return ano >= 1 && ano <= 9999 && mes >= 1 && mes <= 12 && dia >= 1 && dia <= DiasNoMes(ano, mes) && hora >= 0 &&
         hora <= 23 && minuto >= 0 && minuto <= 59 && segundo >= 0 && segundo <= 59;
}

TDateTime TDateTime::De(int ano, int mes, int dia, int hora, int minuto, int segundo, int decimos) {
  // Parts out of range are carried by the sum, not refused: second 60 becomes second 0 of the next
  // minute. 31/12/1899 00:00:01 gives 1 * 864000000 + 10000 ticks.
  const int64_t dias = DiasDesdeEpocaUnix(ano, static_cast<unsigned>(mes), static_cast<unsigned>(dia)) - kZeroUnix;
  const int64_t t = ((static_cast<int64_t>(hora) * 60 + minuto) * 60 + segundo) * kTicksPorSegundo + decimos;
  return DeTicks(dias * kTicksPorDia + t);
}

int64_t TDateTime::Dias() const { return FloorDiv(FTicks, kTicksPorDia); }
int64_t TDateTime::TicksDoDia() const { return FTicks - Dias() * kTicksPorDia; }

int TDateTime::Ano() const {
  int a, m, d;
  DataCivil(Dias() + kZeroUnix, a, m, d);
  return a;
}
int TDateTime::Mes() const {
  int a, m, d;
  DataCivil(Dias() + kZeroUnix, a, m, d);
  return m;
}
int TDateTime::Dia() const {
  int a, m, d;
  DataCivil(Dias() + kZeroUnix, a, m, d);
  return d;
}
int TDateTime::Hora() const { return static_cast<int>(TicksDoDia() / (3600 * kTicksPorSegundo)); }
int TDateTime::Minuto() const { return static_cast<int>(TicksDoDia() / (60 * kTicksPorSegundo) % 60); }
int TDateTime::Segundo() const { return static_cast<int>(TicksDoDia() / kTicksPorSegundo % 60); }
int TDateTime::DecimosDeMilesimo() const { return static_cast<int>(TicksDoDia() % kTicksPorSegundo); }

TDateTime TDateTime::SoData() const { return DeTicks(Dias() * kTicksPorDia); }
TDateTime TDateTime::SomarDias(int64_t dias) const { return DeTicks(FTicks + dias * kTicksPorDia); }
TDateTime TDateTime::SomarSegundos(int64_t s) const { return DeTicks(FTicks + s * kTicksPorSegundo); }

TDateTime TDateTime::SomarMeses(int meses) const {
  int a, m, d;
  DataCivil(Dias() + kZeroUnix, a, m, d);
  // Months since year 0, January being 0, so the sum carries over years: 31/01/2024 plus 1 gives
  // 24289, that is year 2024 and month 2, and the day is cut to 29.
  int64_t total = static_cast<int64_t>(a) * 12 + (m - 1) + meses;
  const int novo_ano = static_cast<int>(FloorDiv(total, 12));
  const int novo_mes = static_cast<int>(total - static_cast<int64_t>(novo_ano) * 12) + 1;
  const int ultimo = DiasNoMes(novo_ano, novo_mes);
  const TDateTime dia = De(novo_ano, novo_mes, d > ultimo ? ultimo : d);
  return DeTicks(dia.FTicks + TicksDoDia());
}

TDateTime TDateTime::DeFirebird(int32_t isc_date, uint32_t isc_time) {
  // ISC_TIME counts ten-thousandths of a second, as the ticks do, so only the day is shifted:
  // isc_date 15018 gives day 0.
  return DeTicks((static_cast<int64_t>(isc_date) + kZeroFirebird) * kTicksPorDia + isc_time);
}
int32_t TDateTime::DataFirebird() const { return static_cast<int32_t>(Dias() - kZeroFirebird); }
uint32_t TDateTime::HoraFirebird() const { return static_cast<uint32_t>(TicksDoDia()); }

std::string TDateTime::Formatar(std::string_view f) const {
  int a, m, d;
  DataCivil(Dias() + kZeroUnix, a, m, d);
  std::string out;
  out.reserve(f.size() + 8);
  auto dois = [&out](int v) {
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
  };
  size_t i = 0;
  while (i < f.size()) {
    const std::string_view r = f.substr(i);
    // Must be tried before yy, or a four-digit year would come out as two digits twice. Tokens
    // match anywhere in the format, even inside literal text.
    if (r.starts_with("yyyy")) {
      char b[16];
      std::snprintf(b, sizeof b, "%04d", a);
      out += b;
      i += 4;
    } else if (r.starts_with("yy")) {
      dois(a % 100);
      i += 2;
    } else if (r.starts_with("mm")) {
      dois(m);
      i += 2;
    } else if (r.starts_with("dd")) {
      dois(d);
      i += 2;
    } else if (r.starts_with("hh")) {
      dois(Hora());
      i += 2;
    } else if (r.starts_with("nn")) {
      dois(Minuto());
      i += 2;
    } else if (r.starts_with("ss")) {
      dois(Segundo());
      i += 2;
    } else if (r.starts_with("zzz")) {
      // Cut, not rounded: 9999 gives 999, so the value always fits three digits.
      const int ms = DecimosDeMilesimo() / 10;
      out.push_back(static_cast<char>('0' + ms / 100));
      dois(ms % 100);
      i += 3;
    } else {
      out.push_back(f[i]);
      ++i;
    }
  }
  return out;
}

TDateTime AgoraDoSistema() {
  using namespace std::chrono;
  const auto agora = system_clock::now();
  const std::time_t t = system_clock::to_time_t(agora);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto us = duration_cast<microseconds>(agora.time_since_epoch()).count() % 1000000;
  return TDateTime::De(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                       static_cast<int>((us < 0 ? 0 : us) / 100));
}

TDateTime Agora() {
  Relogio r;
  {
    std::lock_guard<std::mutex> lock(g_relogio_mutex);
    // Copied under the lock but called after its release, so that a clock which itself calls
    // DefinirRelogio does not deadlock.
    r = g_relogio;
  }
  return r ? r() : AgoraDoSistema();
}

void DefinirRelogio(Relogio relogio) {
  std::lock_guard<std::mutex> lock(g_relogio_mutex);
  g_relogio = std::move(relogio);
}

namespace {

bool Digito(char c) { return c >= '0' && c <= '9'; }

// Reads an unsigned run of at most `max_digitos` decimal digits at `pos` into `valor`; false when
// there is none or more digits follow.
bool LerNumero(std::string_view t, size_t& pos, int& valor, size_t max_digitos) {
  const size_t inicio = pos;
  valor = 0;
  while (pos < t.size() && Digito(t[pos]) && pos - inicio < max_digitos) {
    valor = valor * 10 + (t[pos] - '0');
    ++pos;
  }
  // A digit beyond the limit fails the reading: 123 with a limit of 2 is refused, not read as 12.
  // On failure pos may already have moved, so callers give up.
  return pos > inicio && (pos == t.size() || !Digito(t[pos]));
}

bool Esperar(std::string_view t, size_t& pos, char c) {
  if (pos < t.size() && t[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

void PularBrancos(std::string_view t, size_t& pos) {
  while (pos < t.size() && static_cast<unsigned char>(t[pos]) <= 32) ++pos;
}

}  // namespace

std::optional<TDateTime> TextoParaDataHora(std::string_view texto) {
  std::string_view t = texto;
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= 32) t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32) t.remove_suffix(1);
  size_t pos = 0;
  int ano = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0;
  const bool iso = t.size() >= 5 && Digito(t[0]) && Digito(t[1]) && Digito(t[2]) && Digito(t[3]) && t[4] == '-';
  if (iso) {
    if (!LerNumero(t, pos, ano, 4) || !Esperar(t, pos, '-') || !LerNumero(t, pos, mes, 2) || !Esperar(t, pos, '-') ||
        !LerNumero(t, pos, dia, 2))
      return std::nullopt;
  } else {
    if (!LerNumero(t, pos, dia, 2) || !Esperar(t, pos, '/') || !LerNumero(t, pos, mes, 2) || !Esperar(t, pos, '/'))
      return std::nullopt;
    const size_t inicio_ano = pos;
    // The year needs all four digits: 1/2/24 is refused rather than taken as the year 24.
    if (!LerNumero(t, pos, ano, 4) || pos - inicio_ano != 4) return std::nullopt;
  }
  if (pos < t.size()) {
    if (iso && t[pos] == 'T') {
      ++pos;
    } else {
      const size_t antes = pos;
      PularBrancos(t, pos);
      if (pos == antes) return std::nullopt;
    }
    if (!LerNumero(t, pos, hora, 2) || !Esperar(t, pos, ':') || !LerNumero(t, pos, minuto, 2)) return std::nullopt;
    // Seconds may be missing, but a colon after the minutes demands them: 10:20 passes, with 0
    // seconds, and 10:20: does not.
    if (Esperar(t, pos, ':') && !LerNumero(t, pos, segundo, 2)) return std::nullopt;
    if (pos != t.size()) return std::nullopt;
  }
  // So far only the form was checked; this refuses dates such as 31/02/2024.
  if (!TDateTime::Valida(ano, mes, dia, hora, minuto, segundo)) return std::nullopt;
  return TDateTime::De(ano, mes, dia, hora, minuto, segundo);
}

}  // namespace DataHora
