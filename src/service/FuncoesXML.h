// FuncoesXML: the message form shared by the log and the validation errors, and the
// conversions of database values shared by the imports and exports. Pure functions, thread-safe
// (BuscarCRO uses the statement it is given, whose connection which belongs to the calling thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/Firebird.h"
#include "base/DataHora.h"

namespace FuncoesXML {

// Upper case (accented letters included), trimmed, CR LF / CR / LF each made one blank,
// trimmed again.
std::string NormalizarMensagem(std::string_view mensagem);

// Looks at the first character only: 'F' gives "FF", 'I' gives "II", 'N' gives "NN" (upper case
// only); any other gives the whole text trimmed; an empty text gives an empty text.
std::string TipoAliquota(std::string_view tipo);

// Whether an item's tax rate counts for its tax type: only the taxed types "T" and "S" (blanks
// around the type ignored) carry a rate; any other type is written with the rate 0.
bool AliquotaConta(std::string_view tipo);

// NULL gives the empty text; any other value its text form (db::ValorComoTexto).
std::string CampoParaTexto(const db::Valor& v);
// NULL gives one blank; any other value its text form.
std::string CampoParaTextoOuEspaco(const db::Valor& v);
// NULL gives the zero date-time (30/12/1899 00:00:00). Dates and date-times are themselves; a
// number counts days (with their fraction) from the zero; a text is read as "dd/mm/yyyy",
// "dd/mm/yyyy hh:nn[:ss]", "yyyy-mm-dd" or "yyyy-mm-dd hh:nn[:ss]". A text that is no date raises
// std::invalid_argument naming it.
DataHora::TDateTime CampoParaData(const db::Valor& v);
// NULL gives 0; any other value is read from its text form as an integer (blanks around it
// allowed), and a text that is not an integer gives 0: 12.5 gives 0, 12 gives 12.
int64_t CampoParaInteiro(const db::Valor& v);

// The date-time as a Firebird timestamp literal, month first, in single quotes:
// '03/15/2024 14:07:09'.
std::string DataHoraParaSQL(DataHora::TDateTime data);

// The statement BuscarCRO runs, with the printer as its parameter, prepared at its first use: a
// caller that asks for many printers keeps it, so that one preparation serves them all.
db::Preparado ConsultaCRO(db::Conexao& conexao);
// The CRO of the printer's most recent Z reduction dated within the last 15 days (the server's
// current date), or 0 when there is none or its CRO is NULL. `consulta` comes from ConsultaCRO.
// Errors of the query (its preparation included) reach the caller.
int64_t BuscarCRO(db::Preparado& consulta, int64_t ecf);

}  // namespace FuncoesXML
