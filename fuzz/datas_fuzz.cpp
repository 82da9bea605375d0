// Dates and date-times of the exchange documents: any text read with TextoParaDataHora gives a
// valid date or nothing, and a date written by DataParaTexto / DataHoraParaTexto reads back as
// the same value. Integer texts likewise with TextoParaInteiro.
#include <cstdint>
#include <cstring>
#include <string>

#include "Comum.h"
#include "exchange/ValoresXML.h"
#include "base/DataHora.h"
#include "base/uTexto.h"

namespace {

using DataHora::TDateTime;

// Every date from 01/01/0001 to 31/12/9999, in ticks.
const int64_t kMinimo = TDateTime::De(1, 1, 1).Ticks();
const int64_t kMaximo = TDateTime::De(9999, 12, 31, 23, 59, 59).Ticks();

// Takes one date through its parts, its two text forms and its Firebird form, each of which must
// lead back to it. origem is only shown when a check on the parts fails.
void ConferirData(TDateTime d, std::string_view origem) {
  fuzz::Exigir(TDateTime::Valida(d.Ano(), d.Mes(), d.Dia(), d.Hora(), d.Minuto(), d.Segundo()),
               "a date read is a valid date", origem);
  fuzz::Exigir(TDateTime::De(d.Ano(), d.Mes(), d.Dia(), d.Hora(), d.Minuto(), d.Segundo(), d.DecimosDeMilesimo()) == d,
               "a date is made of its parts", origem);
  const std::string texto = ValoresXML::DataHoraParaTexto(d);
  const auto lido = DataHora::TextoParaDataHora(texto);
  fuzz::Exigir(lido.has_value(), "a written date-time reads back", texto);
  // The text carries whole seconds, so the fraction is taken off the expected value: 10:20:30.1234
  // must read back as 10:20:30.0000.
  fuzz::Exigir(lido->Ticks() == d.Ticks() - d.DecimosDeMilesimo(), "a written date-time reads back as itself", texto);
  const std::string so_data = ValoresXML::DataParaTexto(d);
  const auto lida = DataHora::TextoParaDataHora(so_data);
  fuzz::Exigir(lida.has_value() && *lida == d.SoData(), "a written date reads back as its day", so_data);
  fuzz::Exigir(TDateTime::DeFirebird(d.DataFirebird(), d.HoraFirebird()) == d, "the Firebird form keeps the value",
               texto);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  fuzz::Leitor leitor(dados, tamanho);
  // Any instant in the range, by its ticks.
  if (tamanho >= 8) {
    int64_t bruto;
    std::memcpy(&bruto, dados, sizeof bruto);
    // Both ends count, hence the + 1. The remainder is taken unsigned, so a negative input also
    // falls between 0 and faixa - 1 and the date never leaves the range.
    const uint64_t faixa = static_cast<uint64_t>(kMaximo - kMinimo) + 1;
    const TDateTime d = TDateTime::DeTicks(kMinimo + static_cast<int64_t>(static_cast<uint64_t>(bruto) % faixa));
    ConferirData(d, "ticks");
    // One signed byte, from -128 to 127 months: 0xFF moves back one month.
    const int meses = static_cast<int8_t>(dados[0]);
    const TDateTime m = d.SomarMeses(meses);
    // A move may pass either end of the range, and nothing is checked there.
    if (m.Ticks() >= kMinimo && m.Ticks() <= kMaximo) {
      fuzz::Exigir(m.TicksDoDia() == d.TicksDoDia(), "moving by months keeps the time of day");
      // A day may only shrink to fit a shorter month, as when 31 January moves to February.
      fuzz::Exigir(m.Dia() <= d.Dia(), "moving by months never moves the day forward");
    }
    (void)d.Formatar(leitor.Pedaco(32));
  }
  // Inputs of 8 bytes or more have already given the format piece from their front; a shorter one
  // is read here whole.
  const std::string_view texto = leitor.Resto();
  if (const auto d = DataHora::TextoParaDataHora(texto)) ConferirData(*d, texto);
  if (const auto n = uTexto::TextoParaInteiroDecimal(texto)) {
    const auto de_novo = uTexto::TextoParaInteiroDecimal(std::to_string(*n));
    fuzz::Exigir(de_novo == n, "an integer written reads back", texto);
  }
  return 0;
}
