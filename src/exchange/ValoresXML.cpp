#include "exchange/ValoresXML.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "base/uTexto.h"

namespace ValoresXML {
namespace {

bool Digito(char c) { return c >= '0' && c <= '9'; }

// Adds one unit at the last digit of a run of decimal digits, carrying to the left; returns
// whether a new leading digit is needed.
bool SomarUm(std::string& digitos) {
  for (size_t i = digitos.size(); i-- > 0;) {
    if (digitos[i] == '9') {
      digitos[i] = '0';
    } else {
      ++digitos[i];
      return false;
    }
  }
  return true;
}

}  // namespace

double TextoParaValor(std::string_view texto) {
  const std::string t = uTexto::Aparar(texto);
  // Every '.' counts as the decimal separator ','; the number is then rebuilt with '.' for
  // from_chars, which does not depend on the locale.
  std::string numero;
  numero.reserve(t.size());
  size_t pos = 0;
  bool negativo = false;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) negativo = t[pos++] == '-';
  size_t digitos = 0;
  bool separador = false;
  for (; pos < t.size(); ++pos) {
    const char c = t[pos];
    if (Digito(c)) {
      numero.push_back(c);
      ++digitos;
    } else if (c == '.' || c == ',') {
      if (separador) return 0;
      separador = true;
      numero.push_back('.');
    } else {
      break;
    }
  }
  if (digitos == 0) return 0;
  if (pos < t.size()) {
    if (t[pos] != 'e' && t[pos] != 'E') return 0;
    numero.push_back('e');
    ++pos;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) numero.push_back(t[pos++]);
    const size_t inicio = pos;
    while (pos < t.size() && Digito(t[pos])) numero.push_back(t[pos++]);
    if (pos == inicio || pos != t.size()) return 0;
  }
  if (numero.front() == '.') numero.insert(numero.begin(), '0');
  double valor = 0;
  const auto r = std::from_chars(numero.data(), numero.data() + numero.size(), valor);
  if (r.ec != std::errc() || r.ptr != numero.data() + numero.size() || !std::isfinite(valor)) return 0;
  return negativo ? -valor : valor;
}

std::string ValorParaTexto(double valor, int casas) {
  if (!std::isfinite(valor)) throw std::domain_error("Valor numérico inválido");
  if (casas < 0) casas = 0;
  // The shortest fixed-point text that reads back as the same double: the decimal value a person
  // sees (2.675, not 2.67499999999999982236431605997495353221893310546875).
  char buf[1200];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(valor), std::chars_format::fixed);
  std::string_view texto(buf, static_cast<size_t>(r.ptr - buf));
  const size_t ponto = texto.find('.');
  std::string inteiros(texto.substr(0, ponto));
  std::string fracao = ponto == std::string_view::npos ? std::string() : std::string(texto.substr(ponto + 1));

  bool arredondar_para_cima = false;
  if (fracao.size() > static_cast<size_t>(casas)) {
    arredondar_para_cima = fracao[static_cast<size_t>(casas)] >= '5';  // halves away from zero
    fracao.resize(static_cast<size_t>(casas));
  } else {
    fracao.append(static_cast<size_t>(casas) - fracao.size(), '0');
  }
  if (arredondar_para_cima) {
    std::string todos = inteiros + fracao;
    if (SomarUm(todos)) todos.insert(todos.begin(), '1');
    inteiros = todos.substr(0, todos.size() - fracao.size());
    fracao = todos.substr(todos.size() - fracao.size());
  }
  if (inteiros.empty()) inteiros = "0";

  const bool zero =
      inteiros.find_first_not_of('0') == std::string::npos && fracao.find_first_not_of('0') == std::string::npos;
  std::string saida;
  if (valor < 0 && !zero) saida.push_back('-');
  saida += inteiros;
  if (casas > 0) {
    saida.push_back('.');
    saida += fracao;
  }
  return saida;
}

std::string DataParaTexto(DataHora::TDateTime data) { return data.Formatar("dd/mm/yyyy"); }

std::string DataHoraParaTexto(DataHora::TDateTime data_hora) { return data_hora.Formatar("dd/mm/yyyy hh:nn:ss"); }

}  // namespace ValoresXML
