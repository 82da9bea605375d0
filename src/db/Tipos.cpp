/*
 * Sorts Firebird error codes into two nested groups and turns values into text. An Erro belongs to
 * a group when one of its codes does, wherever it stands in the list. Each connection code also
 * counts as transient, because the wider test ends by asking the narrower one.
 */
#include "db/Tipos.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <charconv>

namespace db {

namespace {

bool CodigoDeConexao(intptr_t c) {
  switch (c) {
    case isc_network_error:
    case isc_connect_reject:  // among others, the server did not accept the connection in time
    case isc_net_connect_err:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_shutdown:
    case isc_shutinprog:
    case isc_att_shutdown:
    case isc_bad_db_handle:
    case isc_unavailable:
      return true;
    default:
      return false;
  }
}

bool CodigoTransitorio(intptr_t c) {
  switch (c) {
    case isc_deadlock:
    case isc_lock_conflict:
    case isc_update_conflict:
    case isc_lock_timeout:
    case isc_cancelled:  // cancelled by this layer past the call's bound: the server was too slow
    case isc_io_error:
      return true;
    default:
      return CodigoDeConexao(c);
  }
}

// The shortest text that reads back as the same double ("60", "0.125", "1e+20").
std::string FormatarReal(double v) {
  char buf[64];
  // With no format or precision given, to_chars needs at most 24 characters for a double, so the
  // buffer cannot run out. It writes no terminator, hence the length taken from r.ptr.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

// The flag lets a failure without any listed code count as the connection's; with neither flag nor
// codes the answer is false.
bool Erro::DeConexao() const { return FDeConexao || std::any_of(FCodigos.begin(), FCodigos.end(), CodigoDeConexao); }

bool Erro::Transitoria() const {
  return DeConexao() || std::any_of(FCodigos.begin(), FCodigos.end(), CodigoTransitorio);
}

std::string ParametrosConexao::StringConexao() const { return host + "/" + std::to_string(porta) + ":" + caminho; }

bool EhNulo(const Valor& v) { return std::holds_alternative<std::monostate>(v); }

std::string ValorComoTexto(const Valor& v) {
  struct Visitante {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return FormatarReal(d); }
    std::string operator()(const std::string& s) const { return s; }
    // DataSemHora is its own alternative, so a date prints without a time although it wraps a
    // TDateTime.
    std::string operator()(const DataSemHora& d) const { return d.valor.Formatar("dd/mm/yyyy"); }
    std::string operator()(const TDateTime& d) const { return d.Formatar("dd/mm/yyyy hh:nn:ss"); }
  };
  return std::visit(Visitante{}, v);
}

}  // namespace db
