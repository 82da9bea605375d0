#include "backoffice/PassoOrvendo.h"

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <stdexcept>

#include "base/uTexto.h"
#include "service/Gravacao.h"

namespace PassoOrvendo {

using uFuncoes::GravarLog;
using uFuncoes::TTipoLog;

void RegistrarTotal(std::string_view tabela, int64_t n) noexcept {
  try {
    GravarLog(TTipoLog::ENVIAR, std::string(tabela) + ": Atualizados " + std::to_string(n) + " registro(s).");
  } catch (...) {
  }
}

void Registrar(std::string_view mensagem) noexcept { GravarLog(TTipoLog::ENVIAR, mensagem); }

std::string Aparado(const db::Linha& q, std::string_view coluna) { return uTexto::Aparar(q.Texto(coluna)); }

std::string ComNumero(std::string_view prefixo, int64_t numero) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%10.10" PRId64, numero);
  return std::string(prefixo) + texto;
}

TCopia::TCopia(db::Conexao& orvendo, db::Preparado& marca)
    : FOrvendo(orvendo), FMarca(marca), FEmGrupo(false), FFila([this] {
        std::optional<db::Grupo> g = Gravacao::Grupo();
        FEmGrupo = g.has_value();
        return g;
      }()) {}

void TCopia::Gravar(db::Comando& comando, std::string_view contexto) {
  FFila.Executar(comando, contexto);
  ++FEscritas;
}

db::Comando& TCopia::Preparar(db::Preparado& comando) {
  if (!comando.Pronto()) FFila.Concluir();
  return *comando;
}

void TCopia::Marcar(TParametros parametros, std::string registro) {
  FPendentes.push_back(TMarca{FEscritas, std::move(parametros), std::move(registro)});
  // One by one, the row's writes are waited for and its mark runs right after them, as each row
  // is taken after the other.
  if (!FEmGrupo) FFila.Concluir();
  MarcarConfirmadas();
}

void TCopia::MarcarConfirmadas() {
  const uint64_t confirmadas = FFila.Confirmadas();
  if (FMarcaFalhou || FPendentes.empty() || FPendentes.front().escritas > confirmadas) return;
  // A mark that fails is dropped with those after it, so that nothing tries it again.
  auto marcar = [&] {
    const TMarca marca = std::move(FPendentes.front());
    FPendentes.pop_front();
    try {
      db::Comando& comando = *FMarca;  // prepared at the first mark, failing as that mark
      comando.LimparParametros();
      for (const auto& [nome, valor] : marca.parametros) comando.Definir(nome, valor);
      comando.Executar();
    } catch (...) {
      FMarcaFalhou = true;
      FPendentes.clear();
      FalhaDaMarca(std::current_exception(), marca.registro);
    }
  };
  if (!FEmGrupo) {
    while (!FPendentes.empty() && FPendentes.front().escritas <= confirmadas) marcar();
    return;
  }
  // The marks due together, many per round trip.
  TMarcas marcas(FOrvendo, FMarca);
  while (!FPendentes.empty() && FPendentes.front().escritas <= confirmadas) {
    marcas.Acrescentar(std::move(FPendentes.front().parametros), std::move(FPendentes.front().registro));
    FPendentes.pop_front();
  }
  try {
    marcas.Executar();
  } catch (...) {
    FMarcaFalhou = true;
    FPendentes.clear();
    throw;
  }
}

void TCopia::Encerrar(std::exception_ptr falha) {
  // A write that failed in the queue came before whatever `falha` is (the binding of a later row,
  // a mark, or that same write's failure raised already), as taking the rows one after the other
  // would have met it first: it is the one reported.
  try {
    FFila.Concluir();
  } catch (...) {
    falha = std::current_exception();
  }
  // Whatever failed, the rows whose writes are committed get their marks; after a failed mark,
  // none.
  try {
    MarcarConfirmadas();
  } catch (...) {
    if (!falha) falha = std::current_exception();
  }
  if (falha) std::rethrow_exception(falha);
}

TDocumentoPdv::TDocumentoPdv(db::Conexao& conexao, std::string tabela, std::string itens, std::string chave)
    : FConexao(conexao), FTabela(std::move(tabela)), FItens(std::move(itens)), FChave(std::move(chave)) {}

std::optional<std::string> TDocumentoPdv::Situacao(int64_t n) {
  if (!FSituacao)
    FSituacao.emplace(
        FConexao.Preparar("SELECT SITUACAO FROM " + FTabela + " WHERE " + FChave + " = :NUMERO WITH LOCK"));
  FSituacao->Inteiro("NUMERO", n);
  db::Consulta q = FSituacao->Abrir();
  if (q.Eof()) return std::nullopt;
  return uTexto::Aparar(q.Texto("SITUACAO"));
}

db::Comando& TDocumentoPdv::RemoverItensAlem(int64_t n, int64_t ultimo) {
  if (!FRemover)
    FRemover.emplace(
        FConexao.Preparar("DELETE FROM " + FItens + " WHERE " + FChave + " = :NUMERO AND ID_ITEM > :ULTIMO"));
  FRemover->Inteiro("NUMERO", n);
  FRemover->Inteiro("ULTIMO", ultimo);
  return *FRemover;
}

void TMarcas::Acrescentar(TParametros parametros, std::string registro) {
  FPendentes.emplace_back(std::move(parametros), std::move(registro));
}

void TMarcas::Executar() {
  if (FPendentes.empty()) return;
  std::vector<std::pair<TParametros, std::string>> marcas;
  marcas.swap(FPendentes);
  // Prepared at the first mark, before the queue takes the connection; failing, it fails the
  // first of these marks.
  db::Comando* marca = nullptr;
  try {
    marca = &*FMarca;
  } catch (...) {
    FalhaDaMarca(std::current_exception(), marcas.front().second);
  }
  // In one transaction, the queue's group: many marks per round trip. The server undoes a
  // failing mark alone, so those before it are committed before its failure rises. The group
  // does not wait on a row locked in the back office: it commits what came before and runs that
  // mark again alone, which waits for the lock once.
  db::Fila fila(db::Grupo{SIZE_MAX, std::chrono::hours(24)});
  fila.Produzir([&] {
    for (const auto& [parametros, registro] : marcas) {
      marca->LimparParametros();
      for (const auto& [nome, valor] : parametros) marca->Definir(nome, valor);
      fila.Executar(*marca, PrefixoDaMarca(registro));
    }
  });
}

std::string PrefixoDaMarca(const std::string& registro) {
  return "Erro ao marcar como sincronizado: " + registro + ": ";
}

db::Valor Versao(const db::Subconsulta& versoes, const std::vector<db::Valor>& chave) {
  const std::vector<db::LinhaCopiada>& linhas = versoes.De(chave);
  return linhas.empty() ? db::Valor() : db::Valor(linhas.front().Inteiro("VERSAO"));
}

void FalhaDaMarca(const std::exception_ptr& erro, const std::string& registro) {
  Relancar(erro, PrefixoDaMarca(registro));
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
