#include "backoffice/PassoOrvendo.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <optional>
#include <cstdio>
#include <stdexcept>

#include <ibase.h>  // the server's error codes (isc_update_conflict ...)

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

TCopia::TCopia(db::Conexao& orvendo, TMarcacao& marca)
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
  MarcarConfirmadas(false);
}

void TCopia::MarcarConfirmadas(bool todas) {
  const uint64_t confirmadas = FFila.Confirmadas();
  if (FMarcaFalhou || FPendentes.empty() || FPendentes.front().escritas > confirmadas) return;
  // A mark that fails is dropped with those after it, so that nothing tries it again; one that met
  // a concurrent edit of its row leaves that row for the next cycle, and the others go on.
  auto marcar = [&] {
    TMarca marca = std::move(FPendentes.front());
    FPendentes.pop_front();
    const auto desde = std::chrono::steady_clock::now();
    try {
      // Only when its children are as they were read.
      std::vector<std::pair<TParametros, std::string>> conferida{{std::move(marca.parametros), marca.registro}};
      FMarca.Conferir(conferida);
      if (conferida.empty()) return;
      db::Comando& comando = FMarca.Marca();  // prepared at the first mark, failing as that mark
      comando.LimparParametros();
      for (const auto& [nome, valor] : conferida.front().first) comando.Definir(nome, valor);
      comando.Executar();
    } catch (...) {
      if (Conflito(std::current_exception(), FOrvendo, desde)) {
        RegistrarConflito(marca.registro);
        return;
      }
      FMarcaFalhou = true;
      FPendentes.clear();
      FalhaDaMarca(std::current_exception(), marca.registro);
    }
  };
  if (!FEmGrupo) {
    while (!FPendentes.empty() && FPendentes.front().escritas <= confirmadas) marcar();
    return;
  }
  // The marks due together, many per round trip, once as many are due as one check reads (or at
  // the end): fewer, fuller groups, each paying one check and one block.
  if (!todas) {
    size_t devidas = 0;
    for (const TMarca& m : FPendentes) {
      if (m.escritas > confirmadas || ++devidas >= FMarca.PorLeitura()) break;
    }
    if (devidas < FMarca.PorLeitura()) return;
  }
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
    MarcarConfirmadas(true);
  } catch (...) {
    if (!falha) falha = std::current_exception();
  }
  if (falha) std::rethrow_exception(falha);
}

TDocumentoPdv::TDocumentoPdv(db::Conexao& conexao, std::string tabela, std::string itens, std::string chave,
                             std::string aberto)
    : FConexao(conexao),
      FTabela(std::move(tabela)),
      FItens(std::move(itens)),
      FChave(std::move(chave)),
      FAberto(std::move(aberto)) {}

TDocumentoPdv::TSituacao TDocumentoPdv::Situacao(int64_t n) {
  if (!FSituacao)
    FSituacao.emplace(
        FConexao.Preparar("SELECT SITUACAO FROM " + FTabela + " WHERE " + FChave + " = :NUMERO WITH LOCK"));
  FSituacao->Inteiro("NUMERO", n);
  db::Consulta q = FSituacao->Abrir();
  TSituacao s;
  if (q.Eof()) return s;
  s.existe = true;
  if (q.Nulo("SITUACAO")) {
    s.texto = "NULL";
    return s;
  }
  s.texto = uTexto::Aparar(q.Texto("SITUACAO"));
  s.aberto = s.texto.size() == FAberto.size() &&
             std::equal(s.texto.begin(), s.texto.end(), FAberto.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
             });
  return s;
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
  // Only the rows whose children are as they were read.
  try {
    FMarca.Conferir(marcas);
  } catch (...) {
    FalhaDaMarca(std::current_exception(), marcas.front().second);
  }
  if (marcas.empty()) return;
  // Prepared at the first mark, before the queue takes the connection; failing, it fails the
  // first of these marks.
  db::Comando* marca = nullptr;
  try {
    marca = &FMarca.Marca();
  } catch (...) {
    FalhaDaMarca(std::current_exception(), marcas.front().second);
  }
  // In one transaction, the queue's group: many marks per round trip. The server undoes a
  // failing mark alone, so those before it are committed before its failure rises. The group
  // does not wait on a row locked in the back office: it commits what came before and runs that
  // mark again alone, which waits for the lock once. A mark whose row was changed and committed
  // meanwhile is left for the next cycle, and the marks after it run in a group of their own.
  size_t inicio = 0;
  while (inicio < marcas.size()) {
    db::Fila fila(db::Grupo{SIZE_MAX, std::chrono::hours(24)});
    const auto desde = std::chrono::steady_clock::now();
    try {
      fila.Produzir([&] {
        for (size_t i = inicio; i < marcas.size(); ++i) {
          marca->LimparParametros();
          for (const auto& [nome, valor] : marcas[i].first) marca->Definir(nome, valor);
          fila.Executar(*marca, PrefixoDaMarca(marcas[i].second));
        }
      });
      return;
    } catch (...) {
      const std::exception_ptr falha = std::current_exception();
      if (!Conflito(falha, FOrvendo, desde)) throw;
      // The marks before it are committed and counted; the one that met the edit is next.
      const size_t conflito = inicio + static_cast<size_t>(fila.Confirmadas());
      if (conflito >= marcas.size()) throw;
      RegistrarConflito(marcas[conflito].second);
      inicio = conflito + 1;
    }
  }
}

std::string PrefixoDaMarca(const std::string& registro) {
  return "Erro ao marcar como sincronizado: " + registro + ": ";
}

namespace {
// The children's summary as the snapshot read it, among a mark's parameters until Conferir.
const char* const kFilhosLidos = "FILHOS";

// The server's summary of what `filhos` holds for the parent whose number is the expression
// `numero`: one subselection per source, joined by '/', each giving the count of its rows and the
// server's HASH of their columns' text, row after row in the order the source returns them (NULL
// told apart from the empty text). An added or removed row changes the count, an edit of any
// column, or rows returned in another order, the hash. Any source shape gives it alike: a table,
// a view of one table or of many (which has no record versions to read).
std::string ResumoDosFilhos(const std::vector<TFilhos>& filhos, const std::string& numero) {
  std::string resumo;
  for (const TFilhos& f : filhos) {
    // The row's columns as one text, each with a separator in front, '~' for NULL.
    std::string linha;
    for (const std::string& c : f.colunas) {
      if (!linha.empty()) linha += " || ";
      linha += "COALESCE('|' || F.\"" + c + "\", '~')";
    }
    if (linha.empty()) linha = "''";
    if (!resumo.empty()) resumo += " || '/' || ";
    resumo += "(SELECT COUNT(*) || ':' || COALESCE(HASH(LIST(" + linha + ", '/')), 0) FROM " + f.origem + " F WHERE F." +
              f.pai + " = " + numero + ")";
  }
  return resumo;
}
}  // namespace

std::string CondicaoDoNumero(const std::string& chave) { return chave + " = CAST(:ID AS BIGINT)"; }

TMarcacao::TMarcacao(db::Conexao& orvendo, std::string tabela, std::string chave, std::string ajuste,
                     std::vector<TFilhos> filhos, size_t por_leitura)
    : FOrvendo(orvendo),
      FTabela(std::move(tabela)),
      FChave(std::move(chave)),
      FAjuste(std::move(ajuste)),
      FFilhos(std::move(filhos)),
      FPorLeitura(por_leitura) {}

void TMarcacao::Ler(const std::vector<std::vector<db::Valor>>& chaves) {
  if (!FVersoes) {
    // Every column of each child source but its blobs, in their order: the step reads them all.
    // One selection for all the sources, so that a step pays one round trip for them.
    if (!FFilhos.empty()) {
      std::string origens;
      for (size_t i = 0; i < FFilhos.size(); ++i)
        origens += (i > 0 ? ", " : "") + std::string("UPPER(:ORIGEM_") + std::to_string(i) + ")";
      db::Comando colunas = FOrvendo.Preparar(
          "SELECT TRIM(R.RDB$RELATION_NAME) AS ORIGEM, TRIM(R.RDB$FIELD_NAME) AS COLUNA FROM RDB$RELATION_FIELDS R "
          "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE WHERE R.RDB$RELATION_NAME IN (" +
          origens + ") AND F.RDB$FIELD_TYPE <> 261 ORDER BY R.RDB$RELATION_NAME, R.RDB$FIELD_POSITION");
      for (size_t i = 0; i < FFilhos.size(); ++i) {
        FFilhos[i].colunas.clear();
        colunas.Texto("ORIGEM_" + std::to_string(i), FFilhos[i].origem);
      }
      for (db::Consulta q = colunas.Abrir(); !q.Eof(); q.Proximo()) {
        const std::string origem = q.Texto("ORIGEM");
        for (TFilhos& f : FFilhos)
          if (uTexto::IgualSemCaixa(origem, f.origem)) f.colunas.push_back(q.Texto("COLUNA"));
      }
    }
    const std::string t = FTabela + ".";
    std::string versoes = "SELECT " + t + FChave + ", " + t + "RDB$RECORD_VERSION AS VERSAO";
    if (!FFilhos.empty())
      versoes += ", " + ResumoDosFilhos(FFilhos, "CAST(" + t + FChave + " AS BIGINT)") + " AS FILHOS";
    versoes += " FROM " + FTabela + " WHERE {PAIS}";
    FVersoes.emplace(FOrvendo, versoes, CondicaoDoNumero(FChave), FPorLeitura);
    if (!FFilhos.empty()) FAtuais.emplace(FOrvendo, versoes, CondicaoDoNumero(FChave), FPorLeitura);
    FMarca.emplace(FOrvendo, "UPDATE " + FTabela + " SET " + FAjuste + " WHERE " + CondicaoDoNumero(FChave) +
                                 " AND RDB$RECORD_VERSION = :VERSAO");
  }
  FVersoes->Ler(chaves);
}

TMarcacao::TParametros TMarcacao::Parametros(const std::vector<db::Valor>& chave) const {
  TParametros p{{"ID", chave.front()}, {"VERSAO", db::Valor()}};
  if (!FFilhos.empty()) p.emplace_back(kFilhosLidos, db::Valor());
  const std::vector<db::LinhaCopiada>& linhas = FVersoes->De(chave);
  if (!linhas.empty()) {
    p[1].second = linhas.front().Inteiro("VERSAO");
    if (!FFilhos.empty()) p[2].second = linhas.front().Campo("FILHOS");
  }
  return p;
}

void TMarcacao::Conferir(std::vector<std::pair<TParametros, std::string>>& marcas) {
  if (!FAtuais || marcas.empty()) return;
  std::vector<std::vector<db::Valor>> chaves;
  chaves.reserve(marcas.size());
  for (const auto& m : marcas) chaves.push_back({m.first.front().second});
  {
    // What the child rows hold now, committed, not what the step's snapshot shows.
    const db::ForaDaLeitura agora(FOrvendo);
    FAtuais->Ler(chaves);
  }
  std::vector<std::pair<TParametros, std::string>> conferidas;
  conferidas.reserve(marcas.size());
  for (size_t i = 0; i < marcas.size(); ++i) {
    TParametros& p = marcas[i].first;
    const auto lidos = std::find_if(p.begin(), p.end(), [](const auto& x) { return x.first == kFilhosLidos; });
    const std::vector<db::LinhaCopiada>& linhas = FAtuais->De(chaves[i]);
    // Both summaries are the server's, of the same expression: unchanged children give the same
    // value. A row whose children changed keeps its mark as it is, and is copied again.
    const std::string* antes = lidos != p.end() ? std::get_if<std::string>(&lidos->second) : nullptr;
    const std::string* agora = linhas.empty() ? nullptr : std::get_if<std::string>(&linhas.front().Campo("FILHOS"));
    const bool iguais = antes != nullptr && agora != nullptr && *antes == *agora;
    if (lidos != p.end()) p.erase(lidos);
    if (iguais) conferidas.push_back(std::move(marcas[i]));
  }
  marcas.swap(conferidas);
}

db::Comando& TMarcacao::Marca() {
  if (!FMarca) throw db::Erro("marca antes da leitura das versões");
  return **FMarca;
}

bool Conflito(const std::exception_ptr& erro, const db::Conexao& orvendo, std::chrono::steady_clock::time_point inicio) {
  // Firebird 3 tells a wait that timed out on a row still held in the same words as a wait that
  // ended because the holder committed (deadlock, update conflicts, concurrent transaction): the
  // time the mark waited tells them apart. The server's lock timer ticks by the second, so a
  // wait that came within a second of the bound is taken as the row still held.
  const auto limite = std::chrono::seconds(std::max(orvendo.Parametros().limites.bloqueio, 1));
  if (std::chrono::steady_clock::now() - inicio >= limite - std::chrono::seconds(1)) return false;
  try {
    std::rethrow_exception(erro);
  } catch (const db::Erro& e) {
    const std::vector<intptr_t>& c = e.Codigos();
    const auto tem = [&c](intptr_t codigo) { return std::find(c.begin(), c.end(), codigo) != c.end(); };
    return tem(isc_update_conflict) && !tem(isc_lock_timeout) && !tem(isc_lock_conflict) && !e.DeConexao();
  } catch (...) {
    return false;
  }
}

void RegistrarConflito(const std::string& registro) noexcept {
  try {
    uFuncoes::GravarLog(TTipoLog::NORMAL,
                        registro + ": alterado na retaguarda durante a cópia; fica para o próximo ciclo");
  } catch (...) {
  }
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
