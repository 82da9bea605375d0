#include "backoffice/PassoOrvendo.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

#include "base/uTexto.h"

namespace PassoOrvendo {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

void RegistrarErro(std::string_view rotina, std::string_view mensagem) noexcept {
  try {
    std::string linha = "ERRO \"";
    linha.append(rotina).append("\": ").append(mensagem);
    GravarLog(TTipoLog::ERRO, linha);
  } catch (...) {
    // Building the line ran out of memory: nothing more can be reported.
  }
}

void RegistrarTotal(std::string_view tabela, int64_t n) noexcept {
  try {
    GravarLog(TTipoLog::ENVIAR, std::string(tabela) + ": Atualizados " + std::to_string(n) + " registro(s).");
  } catch (...) {
  }
}

void Registrar(std::string_view mensagem) noexcept { GravarLog(TTipoLog::ENVIAR, mensagem); }

std::string Aparado(const db::Consulta& q, std::string_view coluna) { return uTexto::Aparar(q.Texto(coluna)); }

std::string ComNumero(std::string_view prefixo, int64_t numero) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%10.10" PRId64, numero);
  return std::string(prefixo) + texto;
}

void Relancar(const std::exception_ptr& erro, const std::string& contexto) {
  try {
    std::rethrow_exception(erro);
  } catch (const db::Erro& e) {
    throw db::Erro(contexto + e.what(), e);
  } catch (const std::exception& e) {
    throw std::runtime_error(contexto + e.what());
  } catch (...) {
    throw std::runtime_error(contexto + "erro desconhecido");
  }
}

}  // namespace PassoOrvendo
