#include "db/Lote.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace db::detalhe {

using namespace Firebird;

namespace {

// The limits of one block, below those of the server: its input message (the server's and
// ours), its parameters and its statements. The server compiles at most 255 contexts into one
// statement, and an UPDATE OR INSERT, the statement of the imports, takes three: 85 of them fill
// a block. A block the server still refuses (statements of more contexts) lowers the ceiling.
constexpr size_t kMaxExecucoes = 85;
constexpr size_t kMaxParametros = 4000;
constexpr size_t kMaxMensagem = 60 * 1024;
// Prepared blocks kept per connection, the most used.
constexpr size_t kMaxBlocos = 32;

constexpr intptr_t kIscTooManyContexts = 335544800;

// The database's character sets, read once per opening of the connection.
const std::unordered_map<unsigned, std::pair<std::string, unsigned>>& Conjuntos(EstadoConexao& c, ITransaction* tra) {
  if (c.geracao_conjuntos == c.geracao) return c.conjuntos;
  Status st;
  IMetadataBuilder* b = Master()->getMetadataBuilder(&st, 3);
  st.Verificar();
  const unsigned tipos[] = {SQL_LONG + 1, SQL_VARYING + 1, SQL_LONG + 1};
  const unsigned tamanhos[] = {4, 252, 4};
  for (unsigned i = 0; i < 3; ++i) {
    b->setType(&st, i, tipos[i]);
    b->setLength(&st, i, tamanhos[i]);
    b->setScale(&st, i, 0);
    if (tipos[i] == SQL_VARYING + 1) b->setCharSet(&st, i, 0);
  }
  IMessageMetadata* m = b->getMetadata(&st);
  b->release();
  st.Verificar();
  std::vector<unsigned char> buf(m->getMessageLength(&st));
  const unsigned o[] = {m->getOffset(&st, 0), m->getOffset(&st, 1), m->getOffset(&st, 2)};
  st.Verificar();
  std::unordered_map<unsigned, std::pair<std::string, unsigned>> r;
  IResultSet* rs = nullptr;
  try {
    {
      Chamada ch(c);
      rs = c.att->openCursor(&ch, tra, 0,
                             "SELECT RDB$CHARACTER_SET_ID, RDB$CHARACTER_SET_NAME, RDB$BYTES_PER_CHARACTER "
                             "FROM RDB$CHARACTER_SETS",
                             3, nullptr, nullptr, m, nullptr, 0);
      ch.Verificar();
    }
    for (;;) {
      int res = 0;
      {
        Chamada ch(c);
        res = rs->fetchNext(&ch, buf.data());
        ch.Verificar();
      }
      if (res != IStatus::RESULT_OK) break;
      int32_t id = 0, bytes = 0;
      uint16_t n = 0;
      std::memcpy(&id, buf.data() + o[0], 4);
      std::memcpy(&n, buf.data() + o[1], 2);
      std::memcpy(&bytes, buf.data() + o[2], 4);
      std::string nome(reinterpret_cast<const char*>(buf.data() + o[1] + 2), std::min<size_t>(n, 250));
      while (!nome.empty() && nome.back() == ' ') nome.pop_back();
      r[static_cast<unsigned>(id)] = {nome, static_cast<unsigned>(std::max<int32_t>(bytes, 1))};
    }
  } catch (...) {
    Encerrar(&c, rs, [](IResultSet* x, CheckStatusWrapper* s) { x->close(s); });
    m->release();
    throw;
  }
  Encerrar(&c, rs, [](IResultSet* x, CheckStatusWrapper* s) { x->close(s); });
  m->release();
  c.conjuntos = std::move(r);
  c.geracao_conjuntos = c.geracao;
  return c.conjuntos;
}

// How the parameter is declared as an input of an EXECUTE BLOCK, from its metadata; empty when
// this layer does not declare that type.
std::string Declaracao(IMessageMetadata* m, unsigned i,
                       const std::unordered_map<unsigned, std::pair<std::string, unsigned>>& conjuntos) {
  Status st;
  const unsigned tipo = m->getType(&st, i) & ~1u;
  const int escala = m->getScale(&st, i);
  const unsigned tamanho = m->getLength(&st, i);
  const unsigned conjunto = m->getCharSet(&st, i);
  st.Verificar();
  auto numerico = [&](const char* inteiro, int digitos) {
    return escala < 0 ? "NUMERIC(" + std::to_string(digitos) + ", " + std::to_string(-escala) + ")"
                      : std::string(inteiro);
  };
  switch (tipo) {
    case SQL_SHORT:
      return numerico("SMALLINT", 4);
    case SQL_LONG:
      return numerico("INTEGER", 9);
    case SQL_INT64:
      return numerico("BIGINT", 18);
    case SQL_FLOAT:
      return "FLOAT";
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return "DOUBLE PRECISION";
    case SQL_TIMESTAMP:
      return "TIMESTAMP";
    case SQL_TYPE_DATE:
      return "DATE";
    case SQL_TYPE_TIME:
      return "TIME";
    case SQL_BOOLEAN:
      return "BOOLEAN";
    case SQL_TEXT:
    case SQL_VARYING: {
      const auto c = conjuntos.find(conjunto & 0xFF);
      if (c == conjuntos.end()) return {};
      const unsigned caracteres = std::max<unsigned>(tamanho / c->second.second, 1);
      return std::string(tipo == SQL_TEXT ? "CHAR(" : "VARCHAR(") + std::to_string(caracteres) + ") CHARACTER SET " +
             c->second.first;
    }
    default:
      return {};  // BLOB, ARRAY, a type of a later server
  }
}

// Whether the statement may go in a block, its declarations made on the way.
bool Loteavel(EstadoComando& e, ITransaction* tra) {
  if (e.loteavel >= 0) return e.loteavel == 1;
  e.loteavel = 0;
  Status st;
  const bool escrita =
      e.tipo == isc_info_sql_stmt_insert || e.tipo == isc_info_sql_stmt_update || e.tipo == isc_info_sql_stmt_delete;
  const unsigned saidas = e.saida ? e.saida->getCount(&st) : 0;
  const unsigned n = e.entrada_original ? e.entrada_original->getCount(&st) : 0;
  if (!escrita || saidas != 0 || n == 0 || e.TemBlob()) return false;
  const auto& conjuntos = Conjuntos(*e.conexao, tra);
  std::vector<std::string> d;
  for (unsigned i = 0; i < n; ++i) {
    d.push_back(Declaracao(e.entrada_original, i, conjuntos));
    if (d.back().empty()) return false;
  }
  e.declaracoes = std::move(d);
  e.assinatura_lote = e.texto_original;
  for (const std::string& x : e.declaracoes) e.assinatura_lote.append("\x1f").append(x);
  e.loteavel = 1;
  return true;
}

std::string Nome(size_t j, size_t i) { return "P" + std::to_string(j) + "_" + std::to_string(i); }

// The bytes a field of a message holds its value in.
unsigned TamanhoDoCampo(unsigned tipo, unsigned tamanho) { return (tipo & ~1u) == SQL_VARYING ? tamanho + 2 : tamanho; }

using TBloco = BlocosPreparados::TBloco;

// The executions' metadata the block's message was made for: held, so that a metadata object
// freed and another made at its address is never taken for it.
void Soltar(TBloco& b) noexcept {
  for (IMessageMetadata* m : b.entradas) m->release();
  b.entradas.clear();
  if (b.metadados) b.metadados->release();
  b.metadados = nullptr;
}

void Liberar(EstadoConexao* c, TBloco& b) noexcept {
  Soltar(b);
  if (b.saida) b.saida->release();
  b.saida = nullptr;
  Encerrar(c, b.stmt, [](IStatement* s, CheckStatusWrapper* st) { s->free(st); });
}

// What a block of these executions is known by: each statement's text and declarations.
std::string ChaveDoBloco(const TExecucao* execucoes, size_t n) {
  size_t tamanho = 0;
  for (size_t j = 0; j < n; ++j) tamanho += execucoes[j].comando->assinatura_lote.size() + 1;
  std::string chave;
  chave.reserve(tamanho);
  for (size_t j = 0; j < n; ++j) chave.append(execucoes[j].comando->assinatura_lote).push_back('\x1d');
  return chave;
}

// The text of a block that runs n statements in order (`comando(j)`, the j-th), each with its own
// inputs, in the connection's character set. When `contar`, the block returns the ROW_COUNT of
// each statement (N0, N1, ...) in one row; otherwise its last input, P_QUANTAS, says how many of
// the statements run, the first ones. `inicios` gets the line each statement's part begins at.
template <class F>
std::string TextoDoBloco(const EstadoConexao& c, size_t n, F comando, bool contar, std::vector<unsigned>& inicios) {
  std::string texto = "EXECUTE BLOCK (";
  for (size_t j = 0; j < n; ++j) {
    const EstadoComando& e = comando(j);
    for (size_t i = 0; i < e.declaracoes.size(); ++i)
      texto += (j > 0 || i > 0 ? ", " : "") + Nome(j, i) + " " + e.declaracoes[i] + " = ?";
  }
  if (!contar) texto += ", P_QUANTAS INTEGER = ?";
  texto += ")\n";
  if (contar) {
    texto += "RETURNS (";
    for (size_t j = 0; j < n; ++j) texto += (j > 0 ? ", N" : "N") + std::to_string(j) + " BIGINT";
    texto += ")\n";
  }
  texto += "AS\nBEGIN\n";
  inicios.clear();
  unsigned linha = 1;
  for (size_t j = 0, contado = 0; j < n; ++j) {
    linha += static_cast<unsigned>(std::count(texto.begin() + static_cast<std::ptrdiff_t>(contado), texto.end(), '\n'));
    contado = texto.size();
    inicios.push_back(linha);
    if (!contar && j > 0) texto += "IF (P_QUANTAS > " + std::to_string(j) + ") THEN\n";
    texto += TrocarParametros(comando(j).texto_original, [j](size_t i) { return ":" + Nome(j, i); });
    texto += "\n;\n";
    if (contar) texto += "N" + std::to_string(j) + " = ROW_COUNT;\n";
  }
  texto += contar ? "SUSPEND;\nEND" : "END";
  std::string no_conjunto;
  ParaConexao(texto, c.params.charset, no_conjunto);
  return no_conjunto;
}

// Keeps a block just prepared with the connection's blocks, in place of the least used when they
// are many.
TBloco& Guardar(EstadoConexao& c, std::string chave, IStatement* stmt, size_t execucoes, bool com_quantas) {
  BlocosPreparados& cache = *c.blocos;
  if (cache.blocos.size() >= kMaxBlocos) {
    auto menos = std::min_element(cache.blocos.begin(), cache.blocos.end(),
                                  [](const auto& a, const auto& b) { return a.second->uso < b.second->uso; });
    Liberar(&c, *menos->second);
    cache.blocos.erase(menos);
  }
  auto b = std::make_unique<TBloco>();
  b->stmt = stmt;
  b->execucoes = execucoes;
  b->com_quantas = com_quantas;
  b->uso = ++cache.uso;
  TBloco& r = *b;
  cache.blocos.emplace(std::move(chave), std::move(b));
  return r;
}

}  // namespace

void LiberarBlocos(EstadoConexao& c) noexcept {
  if (!c.blocos) return;
  for (auto& [chave, b] : c.blocos->blocos) Liberar(&c, *b);
  c.blocos.reset();
}

TLotes::TLotes() = default;
TLotes::~TLotes() = default;

size_t TLotes::Quantas(const TExecucao* execucoes, size_t disponiveis, size_t maximo, ITransaction* tra,
                       bool* faltaram, const EstadoComando* registro) {
  EstadoConexao* conexao = execucoes[0].comando->conexao.get();
  if (!conexao->blocos) conexao->blocos = std::make_shared<BlocosPreparados>();
  size_t& teto = conexao->blocos->teto;
  if (teto == 0) teto = kMaxExecucoes;
  if (faltaram != nullptr) *faltaram = false;
  const size_t a_mao = disponiveis;
  disponiveis = std::min(disponiveis, maximo);
  if (teto < 2 || disponiveis < 2) return 1;
  size_t parametros = 0, mensagem = 0, n = 0;
  bool cheio = false;     // something ended the block other than the executions at hand
  bool homogeneo = true;  // every execution of the block runs the first one's statement
  Status st;
  for (; n < disponiveis; ++n) {
    const TExecucao& x = execucoes[n];
    if (n >= teto) {
      cheio = true;
      break;
    }
    if (x.comando->conexao.get() != conexao || x.entrada == nullptr || !Loteavel(*x.comando, tra)) {
      cheio = true;
      break;
    }
    const size_t p = x.comando->declaracoes.size();
    // Both messages count: ours, and the one the server makes of the declared types.
    const size_t bytes =
        std::max<size_t>(x.entrada->getMessageLength(&st), x.comando->entrada_original->getMessageLength(&st));
    if (parametros + p > kMaxParametros || mensagem + bytes > kMaxMensagem) {
      cheio = true;
      break;
    }
    parametros += p;
    mensagem += bytes;
    homogeneo = homogeneo && x.comando == execucoes[0].comando;
  }
  if (!cheio && disponiveis < a_mao) cheio = true;  // the group's size ends it
  if (n < 2) return 1;
  if (faltaram != nullptr) *faltaram = !cheio;
  if (!homogeneo && registro != nullptr && execucoes[0].comando.get() != registro) {
    // The executions begin inside a record (the last block ended where the executions at hand
    // did): the rest of that record goes alone, so that the blocks after it begin at a record's
    // start again and take the shapes already prepared. A block of another start would be one
    // more shape to prepare, at a cost that grows with its size (a block of 84 statements of
    // products takes the server some 60 ms).
    for (size_t k = 1; k < n; ++k) {
      if (execucoes[k].comando.get() == registro) {
        if (faltaram != nullptr) *faltaram = false;
        return k;
      }
    }
  }
  // A record's start: the first statement again (every execution, when all run one statement).
  const auto ate_um_registro = [&](size_t ate) {
    if (!homogeneo) {
      for (size_t k = ate - 1; k > ate / 2; --k) {
        if (execucoes[k].comando == execucoes[0].comando) return k;
      }
    }
    return ate;
  };
  // As large as the limits let it be. One statement alone up to them is always the same size,
  // so one shape; a mix of statements ends before a record's start where one lies in the
  // block's second half, so that the same shapes recur.
  if (cheio) return ate_um_registro(n);
  // The end of the executions at hand, all of them: as they begin where a full block would,
  // they mostly run in one already prepared (Preparado).
  return n;
}

BlocosPreparados::TBloco& TLotes::Preparado(const TExecucao* execucoes, size_t n, ITransaction* tra) {
  EstadoConexao& c = *execucoes[0].comando->conexao;
  if (!c.blocos) c.blocos = std::make_shared<BlocosPreparados>();
  BlocosPreparados& cache = *c.blocos;
  std::string chave = ChaveDoBloco(execucoes, n);
  if (const auto it = cache.blocos.find(chave); it != cache.blocos.end()) {
    it->second->uso = ++cache.uso;
    return *it->second;
  }
  // A block prepared for more executions whose first statements are these: the smallest. Its
  // key begins with theirs, each statement's part ending with its separator.
  TBloco* maior = nullptr;
  for (auto& [outra, b] : cache.blocos) {
    if (b->com_quantas && b->execucoes > n && b->entradas.size() == b->execucoes && outra.size() > chave.size() &&
        outra.compare(0, chave.size(), chave) == 0 && (maior == nullptr || b->execucoes < maior->execucoes))
      maior = b.get();
  }
  if (maior != nullptr) {
    maior->uso = ++cache.uso;
    return *maior;
  }
  std::vector<unsigned> inicios;
  const std::string no_conjunto = TextoDoBloco(
      c, n, [execucoes](size_t j) -> const EstadoComando& { return *execucoes[j].comando; }, false, inicios);
  IStatement* stmt = nullptr;
  {
    Chamada ch(c);
    stmt = c.att->prepare(&ch, tra, 0, no_conjunto.c_str(), 3, 0);
    if (ch.Falhou()) {
      Erro e = ch.Falha();
      if (e.DeConexao()) throw e;
      // Too large for the server (contexts, message, request size): smaller blocks from now on.
      cache.teto = std::min(cache.teto, n / 2);
      throw std::length_error(std::string("bloco de ") + std::to_string(n) + " execuções recusado: " + e.what());
    }
  }
  TBloco& b = Guardar(c, std::move(chave), stmt, n, true);
  b.inicios = std::move(inicios);
  return b;
}

namespace {
// Fills the block's message with the executions' values: their own fields side by side, then
// P_QUANTAS. A block prepared for more executions than n keeps, for the statements that do not
// run, the metadata of its last full run, their inputs NULL.
void Compor(TBloco& b, const TExecucao* execucoes, size_t n) {
  const size_t total_execucoes = b.execucoes;
  if (n > total_execucoes || (n < total_execucoes && (!b.com_quantas || b.entradas.size() != total_execucoes)))
    throw std::logic_error("bloco de " + std::to_string(total_execucoes) + " execuções para " + std::to_string(n));
  bool mesmas = b.metadados != nullptr && b.entradas.size() == total_execucoes;
  for (size_t j = 0; j < n && mesmas; ++j) mesmas = b.entradas[j] == execucoes[j].entrada;
  if (!mesmas) {
    // The message: the executions' own fields side by side, each with the type it was filled
    // with; the server converts each to the parameter's declared type.
    std::vector<IMessageMetadata*> entradas(total_execucoes);
    for (size_t j = 0; j < total_execucoes; ++j) entradas[j] = j < n ? execucoes[j].entrada : b.entradas[j];
    Status st;
    unsigned total = b.com_quantas ? 1 : 0;
    for (IMessageMetadata* m : entradas) total += m->getCount(&st);
    IMetadataBuilder* mb = Master()->getMetadataBuilder(&st, total);
    st.Verificar();
    unsigned k = 0;
    for (IMessageMetadata* m : entradas) {
      for (unsigned i = 0; i < m->getCount(&st); ++i, ++k) {
        mb->setType(&st, k, m->getType(&st, i) | 1u);
        mb->setSubType(&st, k, m->getSubType(&st, i));
        mb->setLength(&st, k, m->getLength(&st, i));
        mb->setScale(&st, k, m->getScale(&st, i));
        mb->setCharSet(&st, k, m->getCharSet(&st, i));
      }
    }
    if (b.com_quantas) {
      mb->setType(&st, k, SQL_LONG | 1u);
      mb->setLength(&st, k, sizeof(int32_t));
      mb->setScale(&st, k, 0);
    }
    IMessageMetadata* meta = mb->getMetadata(&st);
    mb->release();
    st.Verificar();
    for (IMessageMetadata* m : entradas) m->addRef();  // before the old ones, some of them, are let go
    Soltar(b);
    b.metadados = meta;
    b.entradas = std::move(entradas);
    b.campos.assign(total_execucoes, {});
    k = 0;
    for (size_t j = 0; j < total_execucoes; ++j) {
      IMessageMetadata* m = b.entradas[j];
      for (unsigned i = 0; i < m->getCount(&st); ++i, ++k) {
        b.campos[j].push_back({m->getOffset(&st, i), m->getNullOffset(&st, i), meta->getOffset(&st, k),
                               meta->getNullOffset(&st, k), TamanhoDoCampo(m->getType(&st, i), m->getLength(&st, i))});
      }
    }
    if (b.com_quantas) {
      b.quantas = meta->getOffset(&st, k);
      b.quantas_nulo = meta->getNullOffset(&st, k);
    }
    b.mensagem.assign(meta->getMessageLength(&st), 0);
    st.Verificar();
  }
  unsigned char* destino = b.mensagem.data();
  for (size_t j = 0; j < n; ++j) {
    const unsigned char* origem = execucoes[j].mensagem;
    for (const TBloco::TCampo& f : b.campos[j]) {
      std::memcpy(destino + f.destino_nulo, origem + f.origem_nulo, sizeof(short));
      std::memcpy(destino + f.destino, origem + f.origem, f.tamanho);
    }
  }
  constexpr short kNulo = -1;
  for (size_t j = n; j < total_execucoes; ++j) {
    for (const TBloco::TCampo& f : b.campos[j]) std::memcpy(destino + f.destino_nulo, &kNulo, sizeof kNulo);
  }
  if (b.com_quantas) {
    const int32_t quantas = static_cast<int32_t>(n);
    const short presente = 0;
    std::memcpy(destino + b.quantas, &quantas, sizeof quantas);
    std::memcpy(destino + b.quantas_nulo, &presente, sizeof presente);
  }
}
}  // namespace

void TLotes::Executar(const TExecucao* execucoes, size_t n, ITransaction* tra) {
  TBloco& b = Preparado(execucoes, n, tra);
  Compor(b, execucoes, n);
  Chamada ch(*execucoes[0].comando->conexao);
  b.stmt->execute(&ch, tra, b.metadados, b.mensagem.data(), nullptr, nullptr);
  if (ch.Falhou()) {
    Erro falha = ch.Falha();
    if (!falha.DeConexao() && Bloqueio(falha))
      if (const std::optional<size_t> j = ExecucaoDaFalha(falha, b.inicios); j && *j < n)
        throw BloqueioNoBloco(*j, falha);
    throw falha;
  }
  ++FExecutados;
}

namespace {
// Prepares the block that runs `comandos` in order, each with its own inputs, and returns the
// ROW_COUNT of each (N0, N1, ...) in one row; `saida` receives that row's metadata. Null when
// the server will not take the block (a lost connection rises).
IStatement* PrepararContagem(EstadoConexao& c, const std::vector<const EstadoComando*>& comandos, ITransaction* tra,
                             IMessageMetadata*& saida, std::vector<unsigned>& inicios) {
  const size_t n = comandos.size();
  const std::string no_conjunto = TextoDoBloco(
      c, n, [&comandos](size_t j) -> const EstadoComando& { return *comandos[j]; }, true, inicios);
  Chamada ch(c);
  IStatement* stmt = c.att->prepare(&ch, tra, 0, no_conjunto.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
  if (ch.Falhou()) {
    Erro falha = ch.Falha();
    if (falha.DeConexao()) throw falha;
    return nullptr;
  }
  saida = stmt->getOutputMetadata(&ch);
  if (ch.Falhou() || saida == nullptr || saida->getCount(&ch) != n) {
    if (saida != nullptr) saida->release();
    saida = nullptr;
    stmt->free(&ch);
    return nullptr;
  }
  return stmt;
}
}  // namespace

std::optional<int64_t> ExecutarContando(EstadoComando& e, ITransaction* tra) {
  const bool mudanca = e.tipo == isc_info_sql_stmt_update || e.tipo == isc_info_sql_stmt_delete;
  if (!mudanca || e.contador_recusado || !Loteavel(e, tra)) return std::nullopt;
  EstadoConexao& c = *e.conexao;
  if (e.contador == nullptr) {
    IMessageMetadata* saida = nullptr;
    std::vector<unsigned> inicios;
    IStatement* stmt = PrepararContagem(c, {&e}, tra, saida, inicios);
    if (stmt == nullptr) {
      e.contador_recusado = true;
      return std::nullopt;
    }
    e.contador = stmt;
    e.contador_saida = saida;
    Status st;
    e.buffer_contador.assign(saida->getMessageLength(&st), 0);
    st.Verificar();
  }
  Status st;
  const unsigned deslocamento = e.contador_saida->getOffset(&st, 0);
  const unsigned nulo = e.contador_saida->getNullOffset(&st, 0);
  st.Verificar();
  {
    Chamada ch(c);
    e.contador->execute(&ch, tra, e.entrada, e.buffer.data(), e.contador_saida, e.buffer_contador.data());
    if (ch.Falhou()) {
      Erro falha = ch.Falha();
      // A lost connection, a lock, a time-out: as the statement would have failed, told as it
      // tells it; running it again would wait a second time.
      if (falha.DeConexao() || falha.Transitoria()) throw Erro(SemLinhaDoBloco(falha.what()), falha);
      // Any other failure: nothing took effect, and the statement on its own tells it in its words.
      return std::nullopt;
    }
  }
  int16_t indicador = 0;
  std::memcpy(&indicador, e.buffer_contador.data() + nulo, sizeof indicador);
  int64_t n = 0;
  if (indicador == 0) std::memcpy(&n, e.buffer_contador.data() + deslocamento, sizeof n);
  return n;
}

std::optional<std::vector<int64_t>> ExecutarContandoVarios(const TExecucao* execucoes, size_t n, ITransaction* tra) {
  if (n == 0) return std::vector<int64_t>{};
  size_t parametros = 0, mensagem = 0;
  for (size_t j = 0; j < n; ++j) {
    EstadoComando& e = *execucoes[j].comando;
    const bool mudanca = e.tipo == isc_info_sql_stmt_update || e.tipo == isc_info_sql_stmt_delete;
    e.travada.reset();  // a new run of its executions
    if (!mudanca || execucoes[j].entrada == nullptr || e.conexao != execucoes[0].comando->conexao || !Loteavel(e, tra))
      return std::nullopt;
    Status st;
    parametros += e.declaracoes.size();
    mensagem += execucoes[j].entrada->getMessageLength(&st);
    st.Verificar();
  }
  if (n > kMaxExecucoes || parametros > kMaxParametros || mensagem > kMaxMensagem) return std::nullopt;
  EstadoConexao& c = *execucoes[0].comando->conexao;
  if (!c.blocos) c.blocos = std::make_shared<BlocosPreparados>();
  std::string chave = "\x1e" + ChaveDoBloco(execucoes, n);
  TBloco* bloco = nullptr;
  if (const auto it = c.blocos->blocos.find(chave); it != c.blocos->blocos.end()) {
    bloco = it->second.get();
    bloco->uso = ++c.blocos->uso;
  } else {
    std::vector<const EstadoComando*> comandos;
    for (size_t j = 0; j < n; ++j) comandos.push_back(execucoes[j].comando.get());
    IMessageMetadata* saida = nullptr;
    std::vector<unsigned> inicios;
    IStatement* stmt = PrepararContagem(c, comandos, tra, saida, inicios);
    if (stmt == nullptr) return std::nullopt;
    bloco = &Guardar(c, std::move(chave), stmt, n, false);
    bloco->saida = saida;
    bloco->inicios = std::move(inicios);
    Status st;
    bloco->buffer_saida.assign(saida->getMessageLength(&st), 0);
    st.Verificar();
  }
  TBloco& b = *bloco;
  Compor(b, execucoes, n);
  {
    Chamada ch(c);
    b.stmt->execute(&ch, tra, b.metadados, b.mensagem.data(), b.saida, b.buffer_saida.data());
    if (ch.Falhou()) {
      Erro falha = ch.Falha();
      if (falha.DeConexao()) throw falha;
      // Nothing of them took effect. The execution that waited for a locked row does not wait
      // again when the caller runs it on its own, in its place after the ones before it.
      if (Bloqueio(falha))
        if (const std::optional<size_t> j = ExecucaoDaFalha(falha, b.inicios); j && *j < n) {
          EstadoComando& e = *execucoes[*j].comando;
          const auto antes = static_cast<size_t>(
              std::count_if(execucoes, execucoes + *j, [&e](const TExecucao& x) { return x.comando.get() == &e; }));
          e.LembrarTravada(tra, antes, execucoes[*j].entrada, execucoes[*j].mensagem, falha);
        }
      return std::nullopt;
    }
  }
  std::vector<int64_t> linhas(n, 0);
  Status st;
  for (size_t j = 0; j < n; ++j) {
    int16_t indicador = 0;
    std::memcpy(&indicador, b.buffer_saida.data() + b.saida->getNullOffset(&st, static_cast<unsigned>(j)),
                sizeof indicador);
    if (indicador == 0)
      std::memcpy(&linhas[j], b.buffer_saida.data() + b.saida->getOffset(&st, static_cast<unsigned>(j)),
                  sizeof(int64_t));
  }
  st.Verificar();
  return linhas;
}

}  // namespace db::detalhe
