// PassoOrvendo: what the steps of the direct import from the Orvendo back office share: the
// guard that turns any failure of a step into its one ERRO line, the log lines of the steps,
// and the reading of a back-office text column trimmed.
//
// Thread-safety: plain helpers; the log is serialised by uFuncoes.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "db/Firebird.h"
#include "service/uFuncoes.h"

namespace PassoOrvendo {

// One line "ERRO \"<rotina>\": <mensagem>". Never raises.
void RegistrarErro(std::string_view rotina, std::string_view mensagem) noexcept;

// One ENVIAR line "<tabela>: Atualizados <n> registro(s).". Never raises.
void RegistrarTotal(std::string_view tabela, int64_t n) noexcept;

// One ENVIAR line. Never raises.
void Registrar(std::string_view mensagem) noexcept;

// Runs the step's body; any failure that leaves it is logged as the step's ERRO line and goes no
// further, so the phase goes on with its next step.
template <class F>
void Executar(std::string_view rotina, F&& corpo) noexcept {
  try {
    corpo();
  } catch (...) {
    RegistrarErro(rotina, uFuncoes::MensagemDoErro(std::current_exception()));
  }
}

// The text of a column without leading and trailing characters of code 32 or less; NULL gives
// the empty text. An unknown column raises db::Erro naming it.
std::string Aparado(const db::Consulta& q, std::string_view coluna);

// `prefixo` followed by the document number in decimal, zero-padded to at least ten digits
// ("Cadastrado DAV N. " and 42 give "Cadastrado DAV N. 0000000042").
std::string ComNumero(std::string_view prefixo, int64_t numero);

// The same failure told with `contexto` in front of its message; a db::Erro keeps its codes, so
// that whoever catches it can still tell a lost connection.
[[noreturn]] void Relancar(const std::exception_ptr& erro, const std::string& contexto);

}  // namespace PassoOrvendo
