/*
 * Runs prepared Firebird statements and reads their rows by column name. Values set by name wait
 * in the statement's state until an execution checks the connection, takes a transaction and has
 * Preencher build the input message, which then goes to the server. Abrir opens a cursor the same
 * way and returns a Consulta that has already made its first fetch; a fetched row lands in the
 * statement's output buffer and is decoded into the values Campo serves. The connection's state
 * lists statements and open result sets by bare pointer, and Liberar and Fechar take them off
 * those lists.
 */
#include "db/Comando.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/uTexto.h"
#include "db/Conexao.h"
#include "db/Detalhe.h"
#include "db/Lote.h"
#include "db/Mensagem.h"

namespace db {

using namespace Firebird;
using detalhe::Chamada;
using detalhe::EstadoComando;
using detalhe::MaiusculasAscii;

namespace detalhe {

// ---------------------------------------------------------------------------------------------
// The statement's state

void EstadoComando::Liberar() noexcept {
  // The connection's list holds a bare pointer to this object, which must not outlive it.
  if (conexao) {
    auto& v = conexao->comandos;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  Soltar(entrada);
  Soltar(entrada_original);
  Soltar(saida);
  Soltar(contador_saida);
  Encerrar(conexao.get(), contador, [](IStatement* s, CheckStatusWrapper* st) { s->free(st); });
  Encerrar(conexao.get(), stmt, [](IStatement* s, CheckStatusWrapper* st) { s->free(st); });
}

// Runs before anything else reaches through conexao, since it tests that pointer first. A
// statement whose recorded generation differs from the connection's is refused even while att is
// set.
void EstadoComando::ExigirValido() const {
  if (!stmt || !conexao || geracao != conexao->geracao || !conexao->att)
    throw Erro("O comando foi preparado numa conexão que já foi fechada", {}, true);
  if (conexao->perdida) throw ErroPerdida(*conexao);
}

bool EstadoComando::TemBlob() const {
  return std::find(tipo_original.begin(), tipo_original.end(), static_cast<unsigned>(SQL_BLOB)) != tipo_original.end();
}

// Keeps one failure for later: its transaction, how many executions to let pass first, and the
// values that failed. ConferirTravada raises it when that execution comes round.
void EstadoComando::LembrarTravada(ITransaction* tra, size_t antes, IMessageMetadata* metadados,
                                   const unsigned char* mensagem, const Erro& falha) {
  travada = TTravada{tra, antes, ValoresDaMensagem(metadados, mensagem), Erro(SemLinhaDoBloco(falha.what()), falha)};
}

// With antes at 2, the first two calls in the same transaction count down to 0 and return; the
// third compares the values. Equal values raise the stored error before anything is executed;
// different values, or another transaction at any point, discard it.
void EstadoComando::ConferirTravada(ITransaction* tra, IMessageMetadata* metadados, const unsigned char* mensagem) {
  if (!travada) return;
  if (travada->tra == tra && travada->antes > 0) {
    --travada->antes;  // one of the executions the block held before it
    return;
  }
  // Taken out and cleared before the throw, so a remembered failure is raised at most once.
  const TTravada t = std::move(*travada);
  travada.reset();
  if (t.tra == tra && ValoresDaMensagem(metadados, mensagem) == t.valores) throw t.erro;
}

void EstadoComando::Enviar(ITransaction* tra, IMessageMetadata* metadados, const unsigned char* mensagem,
                           bool conferida) {
  // ConferirTravada moves its countdown, so a caller that has already called it passes conferida
  // as true; otherwise one execution would count twice.
  if (!conferida) ConferirTravada(tra, metadados, mensagem);
  Chamada ch(*conexao);
  // Selections and procedures get their result in buffer_saida, laid out as saida describes; other
  // statement types pass null for both.
  const bool selecao = tipo == isc_info_sql_stmt_select || tipo == isc_info_sql_stmt_select_for_upd;
  stmt->execute(&ch, tra, metadados, metadados != nullptr ? const_cast<unsigned char*>(mensagem) : nullptr,
                selecao || tipo == isc_info_sql_stmt_exec_procedure ? saida : nullptr,
                selecao || tipo == isc_info_sql_stmt_exec_procedure ? buffer_saida.data() : nullptr);
  ch.Verificar();
}

void EstadoComando::ExecutarCom(const std::vector<Valor>& valores) {
  ExigirValido();
  ITransaction* tra = conexao->Atual();
  Preencher(*this, tra, valores);
  // Preencher may change the metadata, so entrada is read only after it has run.
  Enviar(tra, valores.empty() ? nullptr : entrada, buffer.data());
}

// ---------------------------------------------------------------------------------------------
// The result set's state

void EstadoConsulta::Fechar() noexcept {
  Encerrar(conexao.get(), rs, [](IResultSet* r, CheckStatusWrapper* st) { r->close(st); });
  // From here Eof answers true and Copiar refuses, although linha still holds the last values.
  eof = true;
  if (conexao) {
    auto& v = conexao->consultas;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

void EstadoConsulta::Buscar() {
  int r = 0;
  {
    Chamada ch(*conexao);
    // The row lands in the statement's buffer, not in one of this result set's own, so it must be
    // decoded before another fetch overwrites it.
    r = rs->fetchNext(&ch, comando->buffer_saida.data());
    ch.Verificar();
  }
  if (r == IStatus::RESULT_OK) {
    eof = false;
    Decodificar(*this);
  } else {
    eof = true;
    // After the end each field reads as NULL, so Inteiro gives 0 instead of the last row's number.
    for (auto& v : linha) v = std::monostate{};
  }
}

int EstadoConsulta::Indice(std::string_view nome) const {
  auto it = indice.find(MaiusculasAscii(nome));
  if (it == indice.end()) throw Erro("Campo não encontrado: " + std::string(nome));
  return it->second;
}

}  // namespace detalhe

// ---------------------------------------------------------------------------------------------
// Consulta

Consulta::Consulta(std::unique_ptr<detalhe::EstadoConsulta> e) : FEstado(std::move(e)) {}
// Defaulted here because the header only declares EstadoConsulta, and unique_ptr needs the
// complete type to destroy it.
Consulta::Consulta(Consulta&&) noexcept = default;
Consulta& Consulta::operator=(Consulta&&) noexcept = default;
Consulta::~Consulta() = default;

bool Consulta::Eof() const { return !FEstado || FEstado->eof; }
void Consulta::Proximo() {
  if (!FEstado || !FEstado->rs) throw Erro("A consulta está fechada");
  FEstado->Buscar();
}
void Consulta::Fechar() {
  if (FEstado) FEstado->Fechar();
}
int Consulta::NumeroColunas() const { return FEstado ? static_cast<int>(FEstado->nomes.size()) : 0; }
std::string Consulta::NomeColuna(int i) const { return FEstado->nomes.at(static_cast<size_t>(i)); }
bool Consulta::TemColuna(std::string_view nome) const {
  return FEstado && FEstado->indice.count(MaiusculasAscii(nome)) > 0;
}
// The reference points into the current row, whose values the next Proximo replaces; Copiar keeps
// them.
const Valor& Consulta::Campo(std::string_view nome) const {
  if (!FEstado) throw Erro("A consulta está fechada");
  return FEstado->linha[static_cast<size_t>(FEstado->Indice(nome))];
}

LinhaCopiada Consulta::Copiar() const {
  if (!FEstado || FEstado->eof) throw Erro("A consulta não está numa linha");
  // Names are copied at the first Copiar and shared by later ones; values are copied for each row.
  if (!FEstado->colunas) {
    auto c = std::make_shared<LinhaCopiada::Colunas>();
    c->nomes = FEstado->nomes;
    c->indice = FEstado->indice;
    FEstado->colunas = std::move(c);
  }
  return LinhaCopiada(FEstado->colunas, FEstado->linha);
}

// ---------------------------------------------------------------------------------------------
// Preparado

Comando& Preparado::operator*() {
  // If Preparar throws, FComando stays empty and the next use tries again.
  if (!FComando) FComando = std::make_unique<Comando>(FConexao.Preparar(FSql));
  return *FComando;
}

// ---------------------------------------------------------------------------------------------
// LinhaCopiada

LinhaCopiada::LinhaCopiada(std::shared_ptr<const Colunas> colunas, std::vector<Valor> valores)
    : FColunas(std::move(colunas)), FValores(std::move(valores)) {}
int LinhaCopiada::NumeroColunas() const { return static_cast<int>(FColunas->nomes.size()); }
std::string LinhaCopiada::NomeColuna(int i) const { return FColunas->nomes.at(static_cast<size_t>(i)); }
bool LinhaCopiada::TemColuna(std::string_view nome) const { return FColunas->indice.count(MaiusculasAscii(nome)) > 0; }
const Valor& LinhaCopiada::Campo(std::string_view nome) const {
  auto it = FColunas->indice.find(MaiusculasAscii(nome));
  if (it == FColunas->indice.end()) throw Erro("Campo não encontrado: " + std::string(nome));
  return FValores[static_cast<size_t>(it->second)];
}

// ---------------------------------------------------------------------------------------------
// Linha

bool Linha::Nulo(std::string_view nome) const { return EhNulo(Campo(nome)); }

int64_t Linha::Inteiro(std::string_view nome) const {
  const Valor& v = Campo(nome);
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) {
    // Negated so that NaN, which fails the comparison, also gives 0. The bound stays under 2^63,
    // about 9.22e18, past which the cast would be undefined; within it 3.9 gives 3 and -3.9 gives
    // -3.
    if (!(std::fabs(*d) < 9.2e18)) return 0;
    return static_cast<int64_t>(*d);
  }
  if (auto* s = std::get_if<std::string>(&v)) return uTexto::TextoParaInteiroDecimal(*s).value_or(0);
  return 0;
}

double Linha::Real(std::string_view nome) const {
  const Valor& v = Campo(nome);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v)) {
    const std::string t = uTexto::Aparar(*s);
    char* fim = nullptr;
    const double r = std::strtod(t.c_str(), &fim);
    // The whole trimmed text must be a number: "1.5" reads as 1.5, "1.5x" as 0.
    return (fim && *fim == 0 && !t.empty()) ? r : 0.0;
  }
  return 0.0;
}

std::string Linha::Texto(std::string_view nome) const { return ValorComoTexto(Campo(nome)); }

TDateTime Linha::DataHora(std::string_view nome) const {
  const Valor& v = Campo(nome);
  if (auto* t = std::get_if<TDateTime>(&v)) return *t;
  if (auto* d = std::get_if<DataSemHora>(&v)) return d->valor;
  return TDateTime{};
}

// ---------------------------------------------------------------------------------------------
// Comando

Comando::Comando(std::shared_ptr<EstadoComando> e) : FEstado(std::move(e)) {}
Comando::Comando(Comando&&) noexcept = default;
Comando& Comando::operator=(Comando&&) noexcept = default;
Comando::~Comando() = default;

namespace {

void Atribuir(EstadoComando& e, std::string_view nome, Valor v) {
  // A name may appear more than once in the statement: every place gets the value, the last one
  // takes it over.
  size_t ultimo = SIZE_MAX;
  // For a name at positions 0 and 2, position 0 gets its copy when the loop reaches 2, and
  // position 2 takes the moved value after the loop.
  for (size_t i = 0; i < e.sql.nome_por_posicao.size(); ++i) {
    if (!detalhe::MesmoNomeAscii(e.sql.nome_por_posicao[i], nome)) continue;
    if (ultimo != SIZE_MAX) e.valores[ultimo] = v;
    ultimo = i;
  }
  if (ultimo == SIZE_MAX) throw Erro("Parâmetro não encontrado: " + std::string(nome));
  e.valores[ultimo] = std::move(v);
}

}  // namespace

void Comando::Inteiro(std::string_view nome, int64_t v) { Atribuir(*FEstado, nome, v); }
void Comando::Texto(std::string_view nome, std::string_view v) { Atribuir(*FEstado, nome, std::string(v)); }
void Comando::Real(std::string_view nome, double v) { Atribuir(*FEstado, nome, v); }
void Comando::Data(std::string_view nome, TDateTime v) { Atribuir(*FEstado, nome, DataSemHora{v.SoData()}); }
void Comando::DataHora(std::string_view nome, TDateTime v) { Atribuir(*FEstado, nome, v); }
void Comando::Nulo(std::string_view nome) { Atribuir(*FEstado, nome, std::monostate{}); }
void Comando::Definir(std::string_view nome, const Valor& v) { Atribuir(*FEstado, nome, v); }
void Comando::LimparParametros() {
  for (auto& v : FEstado->valores) v = std::monostate{};
}

// Lists each name once, in order of first appearance.
std::vector<std::string> Comando::NomesParametros() const {
  std::vector<std::string> r;
  for (const auto& n : FEstado->sql.nome_por_posicao)
    if (std::find(r.begin(), r.end(), n) == r.end()) r.push_back(n);
  return r;
}

void Comando::Executar() { FEstado->ExecutarCom(FEstado->valores); }

int64_t Comando::ExecutarContando() {
  FEstado->ExigirValido();
  EstadoComando& e = *FEstado;
  ITransaction* tra = e.conexao->Atual();
  detalhe::Preencher(e, tra, e.valores);
  IMessageMetadata* const entrada = e.valores.empty() ? nullptr : e.entrada;
  // Done once for both ways of running below, which is why Enviar is called with conferida true.
  e.ConferirTravada(tra, entrada, e.buffer.data());
  if (!e.valores.empty() && !e.TemBlob()) {
    if (const std::optional<int64_t> n = detalhe::ExecutarContando(e, tra)) return *n;
  }
  e.Enviar(tra, entrada, e.buffer.data(), true);
  return LinhasAfetadas();
}

std::optional<std::vector<int64_t>> Comando::ExecutarVariosContando(
    const std::vector<std::vector<std::pair<std::string, Valor>>>& execucoes) {
  FEstado->ExigirValido();
  EstadoComando& e = *FEstado;
  if (e.TemBlob()) return std::nullopt;
  ITransaction* tra = e.conexao->Atual();
  // Each execution's message as Preencher makes it, with a reference of its own to the metadata
  // that describes it (the next execution may make other metadata).
  struct TCopia {
    IMessageMetadata* entrada;
    std::vector<unsigned char> mensagem;
  };
  std::vector<TCopia> copias;
  copias.reserve(execucoes.size());
  // Declared after copias and so destroyed before it: the references are released while the vector
  // still exists, on early returns and exceptions too.
  struct TSoltar {
    std::vector<TCopia>& c;
    ~TSoltar() {
      for (TCopia& x : c) x.entrada->release();
    }
  } soltar{copias};
  for (const auto& valores : execucoes) {
    // Without this, a parameter missing from this set would keep the previous set's value.
    LimparParametros();
    for (const auto& [nome, valor] : valores) Definir(nome, valor);
    detalhe::Preencher(e, tra, e.valores);
    if (e.valores.empty() || e.entrada == nullptr) return std::nullopt;
    e.entrada->addRef();
    // The message is copied because the next Preencher writes over e.buffer.
    copias.push_back({e.entrada, e.buffer});
  }
  std::vector<detalhe::TExecucao> lista;
  lista.reserve(copias.size());
  // These entries point into copias, which must stay untouched until the call below returns.
  for (const TCopia& c : copias) lista.push_back({FEstado, c.entrada, c.mensagem.data()});
  return detalhe::ExecutarContandoVarios(lista.data(), lista.size(), tra);
}

int64_t Comando::LinhasAfetadas() {
  FEstado->ExigirValido();
  Chamada ch(*FEstado->conexao);
  const ISC_UINT64 n = FEstado->stmt->getAffectedRecords(&ch);
  ch.Verificar();
  return static_cast<int64_t>(n);
}

Consulta Comando::Abrir() {
  FEstado->ExigirValido();
  EstadoComando& e = *FEstado;
  // Selections run in the transaction DeLeitura gives, while the executing methods use Atual.
  ITransaction* tra = e.conexao->DeLeitura();
  detalhe::Preencher(e, tra, e.valores);
  detalhe::Status st;
  auto c = std::make_unique<detalhe::EstadoConsulta>();
  c->conexao = e.conexao;
  // Sharing the statement's state lets rows be read after the Comando is gone, since fetches write
  // to its buffer.
  c->comando = FEstado;
  c->tra = tra;
  const unsigned ncol = e.saida->getCount(&st);
  c->nomes.reserve(ncol);
  for (unsigned i = 0; i < ncol; ++i) {
    std::string nome = e.saida->getAlias(&st, i);
    // emplace keeps the first position of a repeated name: with two columns called ID, Campo reads
    // the first, though NomeColuna still gives both.
    c->indice.emplace(MaiusculasAscii(nome), static_cast<int>(i));
    c->nomes.push_back(std::move(nome));
  }
  c->linha.assign(ncol, std::monostate{});
  {
    Chamada ch(*e.conexao);
    c->rs = e.stmt->openCursor(&ch, tra, e.valores.empty() ? nullptr : e.entrada,
                               e.valores.empty() ? nullptr : e.buffer.data(), e.saida, 0);
    ch.Verificar();
  }
  // Registered only once the cursor is open. The state lives on the heap, so its address does not
  // change when the Consulta is moved.
  e.conexao->consultas.push_back(c.get());
  // Fetching here lets the caller test Eof before any Proximo.
  c->Buscar();
  return Consulta(std::move(c));
}

}  // namespace db
