// db, internal: the state behind the layer's classes and the plumbing of its calls to the server.
// Included by the sources of src/db only; the rest of the program sees db/Firebird.h.
//
// - EstadoConexao, EstadoComando, EstadoConsulta: what a Conexao, a Comando and a Consulta hold
//   (the client library's interfaces, the statement's messages, the row read). A Comando and a
//   Consulta hold their connection's state, so that it outlives them and they find out when the
//   connection was closed (its generation changed) or lost.
// - Status: one status object of the client library, checked after each call.
// - Chamada: one call that waits on the server. Every call on a connection goes through one: it
//   is refused at once on a connection closed or lost, watched by the watchdog (Vigia.h) while it
//   runs, and its failure marks the connection lost when the connection itself failed.
// - PosseDaConexao: in debug builds, the check of the rule "one thread at a time on a
//   connection", held by each Chamada. The watchdog's cancellation, which the client library
//   allows from another thread while a call waits, never takes it.
// - Sql: a statement text with its named parameters turned into '?'.
//
// The connection's state is shared with the watchdog thread and with the worker of a Fila or of
// Conexao::AoLado; the comments on its fields say which are shared and how.
#pragma once

#include <firebird/Interface.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/Comando.h"
#include "db/Tipos.h"

namespace db {

class Conexao;

namespace detalhe {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
Firebird::IProvider* Provedor();

// One status object per call site, checked after each API call.
class Status {
 public:
  Status() : FS(Master()->getStatus()), FW(FS) {}
  ~Status() { FS->dispose(); }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  Firebird::CheckStatusWrapper* operator&() { return &FW; }
  bool Falhou() const { return (FS->getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
  // The server's own status text, lines joined as the server sends them.
  std::string Texto() const;
  intptr_t Codigo() const;
  // Every error code of the status vector (the isc_arg_gds entries), in order.
  std::vector<intptr_t> Codigos() const;
  // Raises the failure as an Erro, if any, and clears the status for the next call.
  void Verificar();
  void Limpar() { FS->init(); }

 private:
  Firebird::IStatus* FS;
  Firebird::CheckStatusWrapper FW;
};

// The connection's character set as the client library names it, and its id.
const char* NomeCharSet(CharSet cs);
unsigned IdCharSet(CharSet cs);
// The one rule for text on its way to the server, statement texts and parameter values alike:
// UTF-8 to the connection's 8-bit set, a character the set lacks written as '?'.
void ParaConexao(std::string_view utf8, CharSet cs, std::string& destino);
// Text from the server in the connection's 8-bit set, as UTF-8.
std::string DaConexao(std::string_view bytes, CharSet cs);

std::string MaiusculasAscii(std::string_view s);
// Whether `nome` is `maiusculo` (already in ASCII upper case) without regard to ASCII case.
bool MesmoNomeAscii(std::string_view maiusculo, std::string_view nome);

// Releases an interface whose closing call failed (on success the call has released it).
template <typename T>
void Soltar(T*& p) {
  if (p) p->release();
  p = nullptr;
}

struct Sql {
  std::string texto;                          // with '?' in place of each named parameter
  std::vector<std::string> nome_por_posicao;  // upper-case name of each '?'
};

// Calls `parametro` with the span [inicio, fim) of each :NAME outside literals, quoted
// identifiers and comments, in order.
void PercorrerParametros(std::string_view sql, const std::function<void(size_t inicio, size_t fim)>& parametro);
// The text with the i-th :NAME (counting from 0, as PercorrerParametros finds them) replaced by
// por(i).
std::string TrocarParametros(std::string_view sql, const std::function<std::string(size_t indice)>& por);
// Replaces each :NAME outside literals, quoted identifiers and comments by '?'.
Sql TraduzirParametros(std::string_view sql);

// Steady-clock ticks: now, and a number of seconds.
int64_t Agora();
int64_t Ticks(int segundos);

struct EstadoConexao;
struct EstadoConsulta;
struct BlocosPreparados;

// Defined with the class it serves: Comando.cpp.
struct EstadoComando {
  std::shared_ptr<EstadoConexao> conexao;
  uint64_t geracao = 0;
  Firebird::IStatement* stmt = nullptr;
  Firebird::IMessageMetadata* entrada_original = nullptr;
  Firebird::IMessageMetadata* saida = nullptr;
  unsigned tipo = 0;
  Sql sql;
  std::vector<Valor> valores;              // one per '?'
  std::vector<unsigned> tipo_original;     // per '?': the server's type for it
  std::vector<unsigned> tamanho_original;  // per '?': its length when text
  // Coerced input message, rebuilt only when the kinds (and text capacities) change.
  Firebird::IMessageMetadata* entrada = nullptr;
  std::vector<unsigned> assinatura;
  std::vector<unsigned> deslocamento, deslocamento_nulo;  // per '?': where the message holds it
  std::vector<unsigned char> buffer;
  // Scratch of each execution, kept to spare allocations: the kinds and the texts converted.
  std::vector<unsigned> assinatura_nova;
  std::vector<std::string> textos;
  std::vector<unsigned char> buffer_saida;
  std::string texto_original;
  // Whether it may run in an EXECUTE BLOCK (-1: not yet known), and the declaration of each '?'
  // there (Lote.cpp).
  int loteavel = -1;
  std::vector<std::string> declaracoes;
  std::string assinatura_lote;  // its text and declarations: what a block of it is known by
  // The statement inside a block that returns its count of rows (ExecutarContando in Lote.cpp),
  // with that block's output; or refused by the server, once.
  Firebird::IStatement* contador = nullptr;
  Firebird::IMessageMetadata* contador_saida = nullptr;
  std::vector<unsigned char> buffer_contador;
  bool contador_recusado = false;
  // An execution of this statement that met a row another transaction holds inside a block of
  // counted changes (ExecutarContandoVarios in Lote.cpp) in a transaction that waits: the block
  // waited for that row, failed whole, and its caller runs the executions again one by one. The
  // execution at that place of the run (`antes` executions of this statement in `tra` after the
  // block), with the same values, then fails at once with the block's failure instead of waiting
  // for the same row a second time. Any other execution there lets it go, and so does the end of
  // the connection's explicit transaction (EsquecerTravadas).
  struct TTravada {
    Firebird::ITransaction* tra;
    size_t antes;
    std::string valores;  // ValoresDaMensagem of its input message
    Erro erro;
  };
  std::optional<TTravada> travada;

  // Prepared on the connection's current opening, and that connection not lost; or an Erro
  // whose DeConexao() is true.
  void ExigirValido() const;
  // Whether a parameter is a BLOB: filling its message creates the blob on the connection, which
  // then has to happen where the statement runs.
  bool TemBlob() const;
  // Runs the statement with an input message already filled, described by `metadados` (null: no
  // parameters); `conferida` when ConferirTravada has already seen this execution.
  void Enviar(Firebird::ITransaction* tra, Firebird::IMessageMetadata* metadados, const unsigned char* mensagem,
              bool conferida = false);
  // Remembers that the execution of this statement with that input message, `antes` executions
  // of it after the block in `tra`, met a locked row in a block that failed with `falha`.
  void LembrarTravada(Firebird::ITransaction* tra, size_t antes, Firebird::IMessageMetadata* metadados,
                      const unsigned char* mensagem, const Erro& falha);
  // Called once per execution of the statement on its own, before it goes to the server: raises
  // the failure of the execution the last block already waited for (see `travada`), when this
  // is it.
  void ConferirTravada(Firebird::ITransaction* tra, Firebird::IMessageMetadata* metadados,
                       const unsigned char* mensagem);
  // Fills the input message with `valores` (one per '?') and runs the statement.
  void ExecutarCom(const std::vector<Valor>& valores);
  // Frees the statement and unregisters it from its connection.
  void Liberar() noexcept;
  ~EstadoComando() { Liberar(); }
};

// Defined with the class it serves: Comando.cpp.
struct EstadoConsulta {
  std::shared_ptr<EstadoConexao> conexao;
  std::shared_ptr<EstadoComando> comando;  // keeps the statement alive while the cursor is open
  Firebird::IResultSet* rs = nullptr;
  Firebird::ITransaction* tra = nullptr;
  std::vector<std::string> nomes;
  std::unordered_map<std::string, int> indice;
  std::vector<Valor> linha;
  bool eof = true;
  // The names and index shared by the rows copied from it, made at the first copy.
  mutable std::shared_ptr<const LinhaCopiada::Colunas> colunas;

  // Closes the cursor and unregisters it from its connection.
  void Fechar() noexcept;
  ~EstadoConsulta() { Fechar(); }
  // Reads the next row into `linha`, or sets `eof`.
  void Buscar();
  // The column's position; an unknown name raises an Erro naming it.
  int Indice(std::string_view nome) const;
};

struct EstadoConexao {
  ParametrosConexao params;
  std::function<void(Conexao&)> ao_conectar;
  std::function<void(Conexao&)> antes_de_desconectar;
  // Set and cleared by the owning thread under `m`, read by the watchdog under `m`.
  Firebird::IAttachment* att = nullptr;
  Firebird::ITransaction* autocommit = nullptr;
  Firebird::ITransaction* unidade = nullptr;  // an explicit transaction while a Transacao lives
  Firebird::ITransaction* leitura = nullptr;  // the snapshot of the selections while a Leitura lives
  uint64_t geracao = 0;
  std::vector<EstadoComando*> comandos;
  std::vector<EstadoConsulta*> consultas;
  // The database's character sets by id (name, bytes per character), read at the first need of
  // the connection's opening `geracao_conjuntos` (Lote.cpp).
  std::unordered_map<unsigned, std::pair<std::string, unsigned>> conjuntos;
  uint64_t geracao_conjuntos = 0;
  // The blocks prepared on this opening of the connection (Lote.cpp), kept across the steps that
  // run the same statements; freed when the connection is closed (LiberarBlocos).
  std::shared_ptr<BlocosPreparados> blocos;

  // Shared with the watchdog and with the worker of a Fila or of AoLado.
  mutable std::mutex m;
  std::atomic<bool> perdida{false};                 // lost: no call goes to the server any more
  std::string motivo;                               // under m: the failure that lost it
  std::vector<intptr_t> codigos_motivo;             // under m: its codes
  std::atomic<int> limite_chamada{kLimiteChamada};  // seconds, taken from params when opened
  std::atomic<int64_t> chamada_inicio{0};           // steady-clock ticks of the call in progress; 0: none
  std::atomic<bool> chamada_cancelada{false};       // the watchdog asked the server to cancel it
  // The thread whose call is in progress (debug builds; see PosseDaConexao); none between calls.
  std::atomic<std::thread::id> fio_da_chamada{};

  Firebird::ITransaction* Atual() const { return unidade ? unidade : autocommit; }
  // Where a selection reads: the Leitura's snapshot while there is one.
  Firebird::ITransaction* DeLeitura() const { return leitura ? leitura : Atual(); }
  // Open and not lost, or an Erro whose DeConexao() is true.
  void Exigir() const;
};

// Frees the blocks prepared on the connection (Lote.cpp); before it detaches.
void LiberarBlocos(EstadoConexao& c) noexcept;
// Lets go of what the statements of the connection remember of a block's wait for a locked row
// (EstadoComando::travada): when the transaction it happened in ends.
void EsquecerTravadas(EstadoConexao& c) noexcept;

// Whether the failure is a row another transaction holds: a lock conflict, a deadlock, an update
// conflict, a lock wait that timed out.
bool Bloqueio(const Erro& e);
// A failure's text without the lines that place it inside a block ("-At block line: 4, col: 1"),
// which the statement run on its own does not carry.
std::string SemLinhaDoBloco(const std::string& texto);
// Which statement of a block the server placed the failure at ("At block line: L"), given the
// line each statement's part of the block's text begins at, in order; nothing when the text does
// not say, or says a line before the first statement.
std::optional<size_t> ExecucaoDaFalha(const Erro& falha, const std::vector<unsigned>& inicios);
// The values an input message carries, as bytes that are equal exactly when the values are: each
// field's type, NULL or not, and its value's own bytes (a VARCHAR's up to its length).
std::string ValoresDaMensagem(Firebird::IMessageMetadata* metadados, const unsigned char* mensagem);

// The Erro of a lost connection, with the failure that lost it.
Erro ErroPerdida(const EstadoConexao& c);
// Marks the connection lost, once, and closes its socket at once: fb_cancel_abort shuts the
// socket on our side without a word to the server. Whatever call still waits on it then returns,
// and releasing its objects later finds nothing to wait for. The first form with `c.m` held.
void MarcarPerdidaTravada(EstadoConexao& c, std::string motivo, std::vector<intptr_t> codigos);
void MarcarPerdida(EstadoConexao& c, std::string motivo, std::vector<intptr_t> codigos);

// The rule "a connection belongs to one thread at a time", checked for the length of each call
// to the server: the calling thread takes the connection, and a second thread that calls while
// it holds it stops the process with a message on stderr naming both threads, since two
// threads at once would corrupt the layer's own state. A call made inside another call of the
// same thread takes nothing more. Checked in debug builds only (NDEBUG not defined); in the
// others it costs nothing.
class PosseDaConexao {
 public:
#ifdef NDEBUG
  explicit PosseDaConexao(EstadoConexao&) {}
#else
  explicit PosseDaConexao(EstadoConexao& c);
  ~PosseDaConexao();
#endif
  PosseDaConexao(const PosseDaConexao&) = delete;
  PosseDaConexao& operator=(const PosseDaConexao&) = delete;

#ifndef NDEBUG
 private:
  EstadoConexao& FC;
  bool FTomada = false;  // this guard took the connection (not a call within a call)
#endif
};

// One call that waits on the server. Refused at once on a connection closed or lost; watched by
// the watchdog while it runs; its failure told by Falha, which marks the connection lost when
// the connection itself failed. One call at a time per connection, which the thread-safety rule
// gives and PosseDaConexao checks.
class Chamada {
 public:
  explicit Chamada(EstadoConexao& c, bool exigir = true);
  ~Chamada();
  Chamada(const Chamada&) = delete;
  Chamada& operator=(const Chamada&) = delete;

  Firebird::CheckStatusWrapper* operator&() { return &FSt; }
  bool Falhou() const { return FSt.Falhou(); }
  Erro Falha();
  void Verificar() {
    if (Falhou()) throw Falha();
  }

 private:
  PosseDaConexao FPosse;  // first: held for the whole of the call, released last
  EstadoConexao& FC;
  Status FSt;
};

// Ends our reference to a server object: on a sound connection through its closing call (free,
// close, rollback...), watched like any call, which releases it; on a lost connection, or when
// the closing call fails, by releasing the reference alone, which never waits on the server.
template <class T, class F>
void Encerrar(EstadoConexao* c, T*& p, F fechar) noexcept {
  if (!p) return;
  T* q = std::exchange(p, nullptr);
  if (c && c->att && !c->perdida) {
    Chamada ch(*c, false);
    fechar(q, &ch);
    if (!ch.Falhou()) return;
    (void)ch.Falha();  // marks the connection lost when that is why it failed
  }
  q->release();
}

// Starts a transaction on the connection: read committed with record versions, waiting on a
// locked row for Limites::bloqueio at most (without `esperar`, not at all: a locked row fails the
// statement at once); with `autocommit`, committing after each statement. With `instantaneo`, a
// read-only snapshot of the database as it is now.
Firebird::ITransaction* IniciarTransacao(EstadoConexao& c, bool autocommit, bool esperar = true,
                                         bool instantaneo = false);

}  // namespace detalhe
}  // namespace db
