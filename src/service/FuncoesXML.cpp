/*
 * Converts database values and message text into plain forms. The field converters settle NULL or
 * the type held first, and some fall back on the value's text form. BuscarCRO binds the printer to
 * the statement ConsultaCRO builds, runs it and reads the result through CampoParaInteiro.
 */
#include "service/FuncoesXML.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "base/uTexto.h"

namespace FuncoesXML {

std::string NormalizarMensagem(std::string_view mensagem) {
  const std::string t = uTexto::Aparar(uTexto::Maiusculas(mensagem));
  std::string r;
  r.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r') {
      r.push_back(' ');
      // Skips the LF of a CR LF pair, so "A\r\nB" gives "A B", while two LFs in a row give two
      // blanks.
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else if (t[i] == '\n') {
      r.push_back(' ');
    } else {
      r.push_back(t[i]);
    }
  }
  return uTexto::Aparar(r);
}

bool AliquotaConta(std::string_view tipo) {
  const std::string aparado = uTexto::Aparar(tipo);
  return aparado == "T" || aparado == "S";
}

std::string TipoAliquota(std::string_view tipo) {
  if (tipo.empty()) return {};
  // Tested before any trimming: "F1" gives "FF", but " F" falls to the default and gives "F".
  switch (tipo[0]) {
    case 'F':
      return "FF";
    case 'I':
      return "II";
    case 'N':
      return "NN";
    default:
      return uTexto::Aparar(tipo);
  }
}

std::string CampoParaTexto(const db::Valor& v) { return db::EhNulo(v) ? std::string() : db::ValorComoTexto(v); }

std::string CampoParaTextoOuEspaco(const db::Valor& v) {
  return db::EhNulo(v) ? std::string(" ") : db::ValorComoTexto(v);
}

DataHora::TDateTime CampoParaData(const db::Valor& v) {
  using DataHora::TDateTime;
  if (auto* d = std::get_if<TDateTime>(&v)) return *d;
  if (auto* d = std::get_if<db::DataSemHora>(&v)) return d->valor;
  if (auto* i = std::get_if<int64_t>(&v)) return TDateTime::DeTicks(*i * TDateTime::kTicksPorDia);
  if (auto* r = std::get_if<double>(&v)) {
    const double ticks = *r * static_cast<double>(TDateTime::kTicksPorDia);
    // Negated so that NaN, which fails both comparisons, is refused too; the bounds lie inside the
    // range of int64_t, which keeps the cast below defined.
    if (!(ticks > -9.0e18 && ticks < 9.0e18))
      throw std::invalid_argument("'" + db::ValorComoTexto(v) + "' não é uma data e hora válida");
    // The cast truncates toward zero, so half is added away from it first: -2.5 becomes -3.0, then
    // -3.
    return TDateTime::DeTicks(static_cast<int64_t>(ticks < 0 ? ticks - 0.5 : ticks + 0.5));
  }
  if (auto* s = std::get_if<std::string>(&v)) {
    const std::optional<TDateTime> r = DataHora::TextoParaDataHora(*s);
    if (!r) throw std::invalid_argument("'" + *s + "' não é uma data e hora válida");
    return *r;
  }
  return TDateTime{};
}

int64_t CampoParaInteiro(const db::Valor& v) {
  if (db::EhNulo(v)) return 0;
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  return uTexto::TextoParaInteiro(uTexto::Aparar(db::ValorComoTexto(v))).value_or(0);
}

std::string DataHoraParaSQL(DataHora::TDateTime data) { return "'" + data.Formatar("mm/dd/yyyy hh:nn:ss") + "'"; }

db::Preparado ConsultaCRO(db::Conexao& conexao) {
  // The descending order makes FIRST 1 the newest row. BETWEEN includes both ends: on 20 March the
  // range starts at 5 March.
  return db::Preparado(conexao,
                       "SELECT FIRST 1 CRO\n"
                       "FROM TB_REDUCAOZ\n"
                       "WHERE 1=1\n"
                       "AND ECF = :ECF\n"
                       "AND DT_MOVIMENTO BETWEEN (CURRENT_DATE - 15) and CURRENT_DATE\n"
                       "ORDER BY TB_REDUCAOZ.DT_MOVIMENTO DESC");
}

int64_t BuscarCRO(db::Preparado& consulta, int64_t ecf) {
  db::Comando& cmd = *consulta;
  cmd.Inteiro("ECF", ecf);
  db::Consulta q = cmd.Abrir();
  if (q.Eof()) return 0;
  return CampoParaInteiro(q.Campo("CRO"));
}

}  // namespace FuncoesXML
