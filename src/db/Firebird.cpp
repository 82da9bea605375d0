#include "db/Firebird.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/uTexto.h"

namespace db {

using namespace Firebird;

namespace {

IMaster* Master() {
  static IMaster* m = fb_get_master_interface();
  return m;
}
IUtil* Util() {
  static IUtil* u = Master()->getUtilInterface();
  return u;
}
IProvider* Provedor() {
  static IProvider* p = Master()->getDispatcher();
  return p;
}

// One status object per call site, checked after each API call.
class Status {
 public:
  Status() : s_(Master()->getStatus()), w_(s_) {}
  ~Status() { s_->dispose(); }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  CheckStatusWrapper* operator&() { return &w_; }
  bool Falhou() const { return (s_->getState() & IStatus::STATE_ERRORS) != 0; }
  // The server's own status text, lines joined as the server sends them.
  std::string Texto() const {
    char buf[2048];
    const unsigned n = Util()->formatStatus(buf, sizeof buf, s_);
    std::string t(buf, std::min<size_t>(n, sizeof buf - 1));
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  }
  intptr_t Codigo() const {
    const intptr_t* e = s_->getErrors();
    return (e && e[0] == isc_arg_gds) ? e[1] : 0;
  }
  // Every error code of the status vector (the isc_arg_gds entries), in order.
  std::vector<intptr_t> Codigos() const {
    std::vector<intptr_t> r;
    const intptr_t* e = s_->getErrors();
    if (!e) return r;
    for (size_t i = 0; e[i] != isc_arg_end;) {
      const intptr_t tipo = e[i];
      if (tipo == isc_arg_gds) r.push_back(e[i + 1]);
      // isc_arg_cstring carries a length and a pointer; every other argument one value.
      i += (tipo == isc_arg_cstring) ? 3 : 2;
    }
    return r;
  }
  void Verificar() {
    if (Falhou()) {
      Erro erro(Texto(), Codigos());
      s_->init();
      throw erro;
    }
  }
  void Limpar() { s_->init(); }

 private:
  IStatus* s_;
  CheckStatusWrapper w_;
};

uTexto::TCharSet ParaTexto(CharSet cs) {
  return cs == CharSet::WIN1252 ? uTexto::TCharSet::WIN1252 : uTexto::TCharSet::ISO8859_1;
}
const char* NomeCharSet(CharSet cs) { return cs == CharSet::WIN1252 ? "WIN1252" : "ISO8859_1"; }
unsigned IdCharSet(CharSet cs) { return cs == CharSet::WIN1252 ? 53 : 21; }

// The one rule for text on its way to the server, statement texts and parameter values alike:
// UTF-8 to the connection's 8-bit set, a character the set lacks written as '?', as the log
// writes it. Refusing it instead would stop the record for good (a client named "Ayşe") or a
// script for an arrow in a comment. A '?' that lands outside a literal or a comment becomes a
// parameter marker the statement has no value for, so the statement is refused, as it was anyway.
void ParaConexao(std::string_view utf8, CharSet cs, std::string& destino) {
  // Plain ASCII is the same in every 8-bit set: copied into the kept buffer as it is.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    destino.assign(utf8.data(), utf8.size());
  else
    destino = uTexto::Para8Bits(utf8, ParaTexto(cs), '?');
}

std::string MaiusculasAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

// Whether `nome` is `maiusculo` (already in ASCII upper case) without regard to ASCII case.
bool MesmoNomeAscii(std::string_view maiusculo, std::string_view nome) {
  if (maiusculo.size() != nome.size()) return false;
  for (size_t i = 0; i < nome.size(); ++i) {
    char c = nome[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != maiusculo[i]) return false;
  }
  return true;
}

// The shortest text that reads back as the same double ("60", "0.125", "1e+20").
std::string FormatarReal(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Releases an interface whose closing call failed (on success the call has released it).
template <typename T>
void Soltar(T*& p) {
  if (p) p->release();
  p = nullptr;
}

struct Sql {
  std::string texto;                         // with '?' in place of each named parameter
  std::vector<std::string> nome_por_posicao; // upper-case name of each '?'
};

// Replaces each :NAME outside literals, quoted identifiers and comments by '?'.
Sql TraduzirParametros(std::string_view sql) {
  Sql r;
  r.texto.reserve(sql.size());
  size_t i = 0;
  auto ident = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const size_t fim = sql.find(c, i + 1);
      const size_t ate = fim == std::string_view::npos ? sql.size() : fim + 1;
      r.texto.append(sql.substr(i, ate - i));
      i = ate;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t fim = sql.find('\n', i);
      const size_t ate = fim == std::string_view::npos ? sql.size() : fim;
      r.texto.append(sql.substr(i, ate - i));
      i = ate;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t fim = sql.find("*/", i + 2);
      const size_t ate = fim == std::string_view::npos ? sql.size() : fim + 2;
      r.texto.append(sql.substr(i, ate - i));
      i = ate;
    } else if (c == ':' && i + 1 < sql.size() && ident(sql[i + 1]) && !(sql[i + 1] >= '0' && sql[i + 1] <= '9')) {
      size_t j = i + 1;
      while (j < sql.size() && ident(sql[j])) ++j;
      r.nome_por_posicao.push_back(MaiusculasAscii(sql.substr(i + 1, j - i - 1)));
      r.texto.push_back('?');
      i = j;
    } else {
      r.texto.push_back(c);
      ++i;
    }
  }
  return r;
}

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

}  // namespace

bool Erro::DeConexao() const {
  return de_conexao_ || std::any_of(codigos_.begin(), codigos_.end(), CodigoDeConexao);
}

bool Erro::Transitoria() const {
  return DeConexao() || std::any_of(codigos_.begin(), codigos_.end(), CodigoTransitorio);
}

std::string ParametrosConexao::StringConexao() const {
  return host + "/" + std::to_string(porta) + ":" + caminho;
}

bool EhNulo(const Valor& v) { return std::holds_alternative<std::monostate>(v); }

std::string ValorComoTexto(const Valor& v) {
  struct Visitante {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return FormatarReal(d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const DataSemHora& d) const { return d.valor.Formatar("dd/mm/yyyy"); }
    std::string operator()(const TDateTime& d) const { return d.Formatar("dd/mm/yyyy hh:nn:ss"); }
  };
  return std::visit(Visitante{}, v);
}

namespace detalhe {

struct EstadoConsulta;

struct EstadoComando {
  std::shared_ptr<EstadoConexao> conexao;
  uint64_t geracao = 0;
  IStatement* stmt = nullptr;
  IMessageMetadata* entrada_original = nullptr;
  IMessageMetadata* saida = nullptr;
  unsigned tipo = 0;
  Sql sql;
  std::vector<Valor> valores;               // one per '?'
  std::vector<unsigned> tipo_original;      // per '?': the server's type for it
  std::vector<unsigned> tamanho_original;   // per '?': its length when text
  // Coerced input message, rebuilt only when the kinds (and text capacities) change.
  IMessageMetadata* entrada = nullptr;
  std::vector<unsigned> assinatura;
  std::vector<unsigned> deslocamento, deslocamento_nulo;  // per '?': where the message holds it
  std::vector<unsigned char> buffer;
  // Scratch of each execution, kept to spare allocations: the kinds and the texts converted.
  std::vector<unsigned> assinatura_nova;
  std::vector<std::string> textos;
  std::vector<unsigned char> buffer_saida;
  std::string texto_original;

  void Liberar() noexcept;
  ~EstadoComando() { Liberar(); }
};

struct EstadoConexao {
  ParametrosConexao params;
  std::function<void(Conexao&)> ao_conectar;
  std::function<void(Conexao&)> antes_de_desconectar;
  // Set and cleared by the owning thread under `m`, read by the watchdog under `m`.
  IAttachment* att = nullptr;
  ITransaction* autocommit = nullptr;
  ITransaction* unidade = nullptr;  // an explicit transaction while a Transacao lives
  uint64_t geracao = 0;
  std::vector<EstadoComando*> comandos;
  std::vector<EstadoConsulta*> consultas;

  // Shared with the watchdog and with the worker of a Fila or of AoLado.
  mutable std::mutex m;
  std::atomic<bool> perdida{false};      // lost: no call goes to the server any more
  std::string motivo;                    // under m: the failure that lost it
  std::vector<intptr_t> codigos_motivo;  // under m: its codes
  std::atomic<int> limite_chamada{kLimiteChamada};  // seconds, taken from params when opened
  std::atomic<int64_t> chamada_inicio{0};           // steady-clock ticks of the call in progress; 0: none
  std::atomic<bool> chamada_cancelada{false};       // the watchdog asked the server to cancel it

  ITransaction* Atual() const { return unidade ? unidade : autocommit; }
  // Open and not lost, or an Erro whose DeConexao() is true.
  void Exigir() const;
};

}  // namespace detalhe

using detalhe::EstadoComando;
using detalhe::EstadoConexao;

namespace {

int64_t Agora() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
int64_t Ticks(int segundos) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(segundos)).count();
}

Erro ErroPerdida(const EstadoConexao& c) {
  std::lock_guard<std::mutex> lk(c.m);
  return Erro("A conexão com o banco de dados foi perdida (" + c.params.StringConexao() + "): " + c.motivo,
              c.codigos_motivo, true);
}

// Marks the connection lost, once, and closes its socket at once: fb_cancel_abort shuts the
// socket on our side without a word to the server. Whatever call still waits on it then returns,
// and releasing its objects later finds nothing to wait for. Call with `c.m` held.
void MarcarPerdidaTravada(EstadoConexao& c, std::string motivo, std::vector<intptr_t> codigos) {
  if (c.perdida) return;
  c.motivo = std::move(motivo);
  c.codigos_motivo = std::move(codigos);
  c.perdida = true;
  if (c.att) {
    Status st;
    c.att->cancelOperation(&st, fb_cancel_abort);
  }
}

void MarcarPerdida(EstadoConexao& c, std::string motivo, std::vector<intptr_t> codigos) {
  std::lock_guard<std::mutex> lk(c.m);
  MarcarPerdidaTravada(c, std::move(motivo), std::move(codigos));
}

// One call that waits on the server. Refused at once on a connection closed or lost; watched by
// the watchdog while it runs; its failure told by Falha, which marks the connection lost when
// the connection itself failed. One call at a time per connection, which the thread-safety rule
// of the header gives.
class Chamada {
 public:
  explicit Chamada(EstadoConexao& c, bool exigir = true) : c_(c) {
    if (exigir) c_.Exigir();
    c_.chamada_cancelada.store(false);
    c_.chamada_inicio.store(Agora());
  }
  ~Chamada() {
    // The watchdog acts on a call only under this lock, so it never acts on the next one.
    std::lock_guard<std::mutex> lk(c_.m);
    c_.chamada_inicio.store(0);
  }
  Chamada(const Chamada&) = delete;
  Chamada& operator=(const Chamada&) = delete;

  CheckStatusWrapper* operator&() { return &st_; }
  bool Falhou() const { return st_.Falhou(); }
  Erro Falha() {
    Erro e(st_.Texto(), st_.Codigos());
    st_.Limpar();
    // Lost meanwhile: abandoned by the watchdog, whose reason tells more than the socket's error.
    if (c_.perdida) return ErroPerdida(c_);
    if (e.DeConexao()) {
      MarcarPerdida(c_, e.what(), e.Codigos());
      return Erro(e.what(), e.Codigos(), true);
    }
    if (c_.chamada_cancelada)
      return Erro("O servidor não concluiu a operação em " + std::to_string(c_.limite_chamada.load()) +
                      " s e ela foi cancelada: " + e.what(),
                  e);
    return e;
  }
  void Verificar() {
    if (Falhou()) throw Falha();
  }

 private:
  EstadoConexao& c_;
  Status st_;
};

// The watchdog: one thread for the process that looks every kPasso at the call in progress on
// each open connection and bounds it (Limites::chamada). Past the bound it asks the server to
// cancel the call (fb_cancel_raise: the call fails, the connection goes on); past as long again,
// at most kCarenciaCancelamento more, it abandons the connection (MarcarPerdida closes the
// socket, which makes the call return). The client library's cancelOperation is meant to be
// called from another thread while a call waits.
class Vigia {
 public:
  static Vigia& Instancia() {
    static Vigia* v = new Vigia;  // lives as long as the process, like its thread
    return *v;
  }

  void Registrar(const std::shared_ptr<EstadoConexao>& c) {
    std::lock_guard<std::mutex> lk(m_);
    if (!iniciada_) {
      try {
        std::thread([this] { Trabalhar(); }).detach();
        iniciada_ = true;
      } catch (const std::system_error&) {
        // No thread now: the calls go unwatched until a later connection starts it.
      }
    }
    for (const auto& w : conexoes_)
      if (w.lock() == c) return;
    conexoes_.push_back(c);
    cv_.notify_one();
  }

  void Remover(const EstadoConexao* c) {
    std::lock_guard<std::mutex> lk(m_);
    conexoes_.erase(std::remove_if(conexoes_.begin(), conexoes_.end(),
                                   [c](const std::weak_ptr<EstadoConexao>& w) {
                                     auto p = w.lock();
                                     return !p || p.get() == c;
                                   }),
                    conexoes_.end());
  }

 private:
  // The bounds are in seconds; a quarter of a second is precision enough.
  static constexpr std::chrono::milliseconds kPasso{250};

  Vigia() = default;

  void Trabalhar() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
      if (conexoes_.empty())
        cv_.wait(lk);
      else
        cv_.wait_for(lk, kPasso);
      std::vector<std::shared_ptr<EstadoConexao>> vivas;
      for (const auto& w : conexoes_)
        if (auto c = w.lock()) vivas.push_back(std::move(c));
      lk.unlock();
      const int64_t agora = Agora();
      for (const auto& c : vivas) Examinar(*c, agora);
      vivas.clear();
      lk.lock();
    }
  }

  static void Examinar(EstadoConexao& c, int64_t agora) {
    const int64_t inicio = c.chamada_inicio.load();
    if (inicio == 0 || c.perdida) return;
    const int limite = std::max(c.limite_chamada.load(), 1);
    const int carencia = std::min(limite, kCarenciaCancelamento);
    const int64_t decorrido = agora - inicio;
    if (decorrido < Ticks(limite)) return;
    std::lock_guard<std::mutex> lk(c.m);
    if (c.chamada_inicio.load() != inicio || !c.att || c.perdida) return;
    if (decorrido >= Ticks(limite + carencia)) {
      MarcarPerdidaTravada(c,
                           "o servidor não respondeu em " + std::to_string(limite + carencia) +
                               " s e a conexão foi abandonada",
                           {});
    } else if (!c.chamada_cancelada.exchange(true)) {
      // Asking the server to cancel sends a packet; a server that reads nothing could leave the
      // send waiting, so it goes on a thread of its own and the watchdog keeps its pace. The
      // reference keeps the attachment alive for that thread whatever the owner does meanwhile.
      IAttachment* att = c.att;
      att->addRef();
      try {
        std::thread([att] {
          Status st;
          att->cancelOperation(&st, fb_cancel_raise);
          att->release();
        }).detach();
      } catch (const std::system_error&) {
        att->release();
      }
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::weak_ptr<EstadoConexao>> conexoes_;
  bool iniciada_ = false;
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

}  // namespace

void detalhe::EstadoConexao::Exigir() const {
  if (!att) throw Erro("A conexão com o banco de dados não está aberta (" + params.StringConexao() + ")", {}, true);
  if (perdida) throw ErroPerdida(*this);
}

void detalhe::EstadoComando::Liberar() noexcept {
  if (conexao) {
    auto& v = conexao->comandos;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  Soltar(entrada);
  Soltar(entrada_original);
  Soltar(saida);
  Encerrar(conexao.get(), stmt, [](IStatement* s, CheckStatusWrapper* st) { s->free(st); });
}

// ---------------------------------------------------------------------------------------------
// Consulta

struct detalhe::EstadoConsulta {
  std::shared_ptr<EstadoConexao> conexao;
  std::shared_ptr<EstadoComando> comando;  // keeps the statement alive while the cursor is open
  IResultSet* rs = nullptr;
  ITransaction* tra = nullptr;
  std::vector<std::string> nomes;
  std::unordered_map<std::string, int> indice;
  std::vector<Valor> linha;
  bool eof = true;

  void Fechar() noexcept {
    Encerrar(conexao.get(), rs, [](IResultSet* r, CheckStatusWrapper* st) { r->close(st); });
    eof = true;
    if (conexao) {
      auto& v = conexao->consultas;
      v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
  }
  ~EstadoConsulta() { Fechar(); }

  std::string LerBlob(ISC_QUAD id) {
    IBlob* blob = nullptr;
    {
      Chamada ch(*conexao);
      blob = conexao->att->openBlob(&ch, tra, &id, 0, nullptr);
      ch.Verificar();
    }
    std::string bytes;
    char seg[32768];
    for (;;) {
      unsigned lidos = 0;
      int r = 0;
      {
        Chamada ch(*conexao, false);
        r = blob->getSegment(&ch, sizeof seg, seg, &lidos);
        if (ch.Falhou()) {
          Erro e = ch.Falha();
          blob->release();
          throw e;
        }
      }
      if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT) {
        bytes.append(seg, lidos);
      } else {
        break;
      }
    }
    Encerrar(conexao.get(), blob, [](IBlob* b, CheckStatusWrapper* st) { b->close(st); });
    return bytes;
  }

  void Decodificar() {
    IMessageMetadata* m = comando->saida;
    Status st;
    const unsigned char* buf = comando->buffer_saida.data();
    const CharSet cs = conexao->params.charset;
    for (unsigned i = 0; i < linha.size(); ++i) {
      const unsigned off = m->getOffset(&st, i);
      const unsigned null_off = m->getNullOffset(&st, i);
      if (*reinterpret_cast<const short*>(buf + null_off)) {
        linha[i] = std::monostate{};
        continue;
      }
      const unsigned tipo = m->getType(&st, i) & ~1u;
      const int escala = m->getScale(&st, i);
      const unsigned char* p = buf + off;
      auto texto = [&](const char* dados, size_t n, unsigned charset) -> std::string {
        if (charset == 3 || charset == 4) return std::string(dados, n);  // UNICODE_FSS, UTF8
        return uTexto::De8Bits(std::string_view(dados, n), ParaTexto(cs));
      };
      auto escalado = [&](int64_t v) -> Valor {
        if (escala >= 0) {
          int64_t r = v;
          for (int k = 0; k < escala; ++k) r *= 10;
          return r;
        }
        return static_cast<double>(v) / std::pow(10.0, -escala);
      };
      switch (tipo) {
        case SQL_TEXT:
          linha[i] = texto(reinterpret_cast<const char*>(p), m->getLength(&st, i), m->getCharSet(&st, i));
          break;
        case SQL_VARYING: {
          uint16_t n;
          std::memcpy(&n, p, 2);
          linha[i] = texto(reinterpret_cast<const char*>(p + 2), n, m->getCharSet(&st, i));
          break;
        }
        case SQL_SHORT: { int16_t v; std::memcpy(&v, p, 2); linha[i] = escalado(v); break; }
        case SQL_LONG: { int32_t v; std::memcpy(&v, p, 4); linha[i] = escalado(v); break; }
        case SQL_INT64: { int64_t v; std::memcpy(&v, p, 8); linha[i] = escalado(v); break; }
        case SQL_FLOAT: { float v; std::memcpy(&v, p, 4); linha[i] = static_cast<double>(v); break; }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: { double v; std::memcpy(&v, p, 8); linha[i] = v; break; }
        case SQL_BOOLEAN: linha[i] = static_cast<int64_t>(*p ? 1 : 0); break;
        case SQL_TYPE_DATE: {
          ISC_DATE d; std::memcpy(&d, p, sizeof d);
          linha[i] = DataSemHora{TDateTime::DeFirebird(d, 0)};
          break;
        }
        case SQL_TIMESTAMP: {
          ISC_TIMESTAMP ts; std::memcpy(&ts, p, sizeof ts);
          linha[i] = TDateTime::DeFirebird(ts.timestamp_date, ts.timestamp_time);
          break;
        }
        case SQL_TYPE_TIME: {
          ISC_TIME t; std::memcpy(&t, p, sizeof t);
          linha[i] = TDateTime::DeTicks(t);
          break;
        }
        case SQL_BLOB: {
          ISC_QUAD id; std::memcpy(&id, p, sizeof id);
          std::string bytes = LerBlob(id);
          if (m->getSubType(&st, i) == 1) linha[i] = texto(bytes.data(), bytes.size(), m->getCharSet(&st, i));
          else linha[i] = std::move(bytes);
          break;
        }
        default:
          throw Erro("Tipo de coluna não suportado (" + std::to_string(tipo) + "): " + nomes[i]);
      }
    }
  }

  void Buscar() {
    int r = 0;
    {
      Chamada ch(*conexao);
      r = rs->fetchNext(&ch, comando->buffer_saida.data());
      ch.Verificar();
    }
    if (r == IStatus::RESULT_OK) {
      eof = false;
      Decodificar();
    } else {
      eof = true;
      for (auto& v : linha) v = std::monostate{};
    }
  }

  int Indice(std::string_view nome) const {
    auto it = indice.find(MaiusculasAscii(nome));
    if (it == indice.end()) throw Erro("Campo não encontrado: " + std::string(nome));
    return it->second;
  }
};

Consulta::Consulta(std::unique_ptr<detalhe::EstadoConsulta> e) : e_(std::move(e)) {}
Consulta::Consulta(Consulta&&) noexcept = default;
Consulta& Consulta::operator=(Consulta&&) noexcept = default;
Consulta::~Consulta() = default;

bool Consulta::Eof() const { return !e_ || e_->eof; }
void Consulta::Proximo() {
  if (!e_ || !e_->rs) throw Erro("A consulta está fechada");
  e_->Buscar();
}
void Consulta::Fechar() {
  if (e_) e_->Fechar();
}
int Consulta::NumeroColunas() const { return e_ ? static_cast<int>(e_->nomes.size()) : 0; }
std::string Consulta::NomeColuna(int i) const { return e_->nomes.at(static_cast<size_t>(i)); }
bool Consulta::TemColuna(std::string_view nome) const {
  return e_ && e_->indice.count(MaiusculasAscii(nome)) > 0;
}
const Valor& Consulta::Campo(std::string_view nome) const {
  if (!e_) throw Erro("A consulta está fechada");
  return e_->linha[static_cast<size_t>(e_->Indice(nome))];
}
bool Consulta::Nulo(std::string_view nome) const { return EhNulo(Campo(nome)); }

int64_t Consulta::Inteiro(std::string_view nome) const {
  const Valor& v = Campo(nome);
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) {
    if (!(std::fabs(*d) < 9.2e18)) return 0;
    return static_cast<int64_t>(*d);
  }
  if (auto* s = std::get_if<std::string>(&v)) {
    try {
      size_t pos = 0;
      const std::string t = uTexto::Aparar(*s);
      const long long r = std::stoll(t, &pos);
      return pos == t.size() ? r : 0;
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

double Consulta::Real(std::string_view nome) const {
  const Valor& v = Campo(nome);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v)) {
    const std::string t = uTexto::Aparar(*s);
    char* fim = nullptr;
    const double r = std::strtod(t.c_str(), &fim);
    return (fim && *fim == 0 && !t.empty()) ? r : 0.0;
  }
  return 0.0;
}

std::string Consulta::Texto(std::string_view nome) const { return ValorComoTexto(Campo(nome)); }

TDateTime Consulta::DataHora(std::string_view nome) const {
  const Valor& v = Campo(nome);
  if (auto* t = std::get_if<TDateTime>(&v)) return *t;
  if (auto* d = std::get_if<DataSemHora>(&v)) return d->valor;
  return TDateTime{};
}

// ---------------------------------------------------------------------------------------------
// Comando

Comando::Comando(std::shared_ptr<EstadoComando> e) : e_(std::move(e)) {}
Comando::Comando(Comando&&) noexcept = default;
Comando& Comando::operator=(Comando&&) noexcept = default;
Comando::~Comando() = default;

namespace {

void Atribuir(EstadoComando& e, std::string_view nome, Valor v) {
  // A name may appear more than once in the statement: every place gets the value, the last one
  // takes it over.
  size_t ultimo = SIZE_MAX;
  for (size_t i = 0; i < e.sql.nome_por_posicao.size(); ++i) {
    if (!MesmoNomeAscii(e.sql.nome_por_posicao[i], nome)) continue;
    if (ultimo != SIZE_MAX) e.valores[ultimo] = v;
    ultimo = i;
  }
  if (ultimo == SIZE_MAX) throw Erro("Parâmetro não encontrado: " + std::string(nome));
  e.valores[ultimo] = std::move(v);
}

void ExigirValido(const EstadoComando& e) {
  if (!e.stmt || !e.conexao || e.geracao != e.conexao->geracao || !e.conexao->att)
    throw Erro("O comando foi preparado numa conexão que já foi fechada", {}, true);
  if (e.conexao->perdida) throw ErroPerdida(*e.conexao);
}

constexpr unsigned kMaxTexto = 32765;

// Kind of each value as the input message will carry it: the type, and for text its capacity.
unsigned TipoDe(const EstadoComando& e, const Valor& v, size_t i, unsigned& tamanho, std::string* texto_8bits) {
  const unsigned orig = e.tipo_original[i];
  switch (v.index()) {
    case 0: tamanho = 0; return 0;  // NULL: the server's own type
    case 1: tamanho = 8; return SQL_INT64;
    case 2: tamanho = 8; return SQL_DOUBLE;
    case 3: {
      const std::string& s = std::get<std::string>(v);
      if (texto_8bits) ParaConexao(s, e.conexao->params.charset, *texto_8bits);
      if (orig == SQL_BLOB) { tamanho = 8; return SQL_BLOB; }
      const size_t n = texto_8bits ? texto_8bits->size() : s.size();
      if (n > kMaxTexto) throw Erro(std::string("Parâmetro ") + e.sql.nome_por_posicao[i] + ": texto longo demais (" + std::to_string(n) + " bytes)");
      const unsigned base = (orig == SQL_TEXT || orig == SQL_VARYING) ? e.tamanho_original[i] : 0;
      unsigned cap = std::max<unsigned>(base, 1);
      while (cap < n) cap = std::min<unsigned>(cap * 2, kMaxTexto);
      tamanho = cap;
      return SQL_VARYING;
    }
    case 4: tamanho = 4; return SQL_TYPE_DATE;
    case 5: tamanho = 8; return SQL_TIMESTAMP;
  }
  tamanho = 0;
  return 0;
}

}  // namespace

void Comando::Inteiro(std::string_view nome, int64_t v) { Atribuir(*e_, nome, v); }
void Comando::Texto(std::string_view nome, std::string_view v) { Atribuir(*e_, nome, std::string(v)); }
void Comando::Real(std::string_view nome, double v) { Atribuir(*e_, nome, v); }
void Comando::Data(std::string_view nome, TDateTime v) { Atribuir(*e_, nome, DataSemHora{v.SoData()}); }
void Comando::DataHora(std::string_view nome, TDateTime v) { Atribuir(*e_, nome, v); }
void Comando::Nulo(std::string_view nome) { Atribuir(*e_, nome, std::monostate{}); }
void Comando::Definir(std::string_view nome, const Valor& v) { Atribuir(*e_, nome, v); }
void Comando::LimparParametros() {
  for (auto& v : e_->valores) v = std::monostate{};
}

std::vector<std::string> Comando::NomesParametros() const {
  std::vector<std::string> r;
  for (const auto& n : e_->sql.nome_por_posicao)
    if (std::find(r.begin(), r.end(), n) == r.end()) r.push_back(n);
  return r;
}

namespace {

// Builds (when the kinds changed) and fills the input message of the statement with `valores`
// (one per '?').
void Preencher(EstadoComando& e, ITransaction* tra, const std::vector<Valor>& valores) {
  const size_t n = valores.size();
  if (n == 0) return;
  Status st;
  std::vector<std::string>& textos = e.textos;
  std::vector<unsigned>& assinatura = e.assinatura_nova;
  textos.resize(n);
  assinatura.resize(n * 2);
  for (size_t i = 0; i < n; ++i) {
    unsigned tam = 0;
    assinatura[2 * i] = TipoDe(e, valores[i], i, tam, &textos[i]);
    assinatura[2 * i + 1] = tam;
  }
  if (!e.entrada || assinatura != e.assinatura) {
    IMetadataBuilder* b = e.entrada_original->getBuilder(&st);
    st.Verificar();
    for (size_t i = 0; i < n; ++i) {
      const unsigned tipo = assinatura[2 * i];
      if (tipo == 0 || tipo == SQL_BLOB) {
        b->setType(&st, static_cast<unsigned>(i), e.tipo_original[i] | 1u);
        continue;
      }
      b->setType(&st, static_cast<unsigned>(i), tipo | 1u);
      b->setSubType(&st, static_cast<unsigned>(i), 0);
      b->setScale(&st, static_cast<unsigned>(i), 0);
      b->setLength(&st, static_cast<unsigned>(i), assinatura[2 * i + 1]);
      if (tipo == SQL_VARYING) b->setCharSet(&st, static_cast<unsigned>(i), IdCharSet(e.conexao->params.charset));
    }
    IMessageMetadata* m = b->getMetadata(&st);
    b->release();
    st.Verificar();
    Soltar(e.entrada);
    e.entrada = m;
    e.assinatura = assinatura;
    e.buffer.assign(e.entrada->getMessageLength(&st), 0);
    e.deslocamento.resize(n);
    e.deslocamento_nulo.resize(n);
    for (size_t i = 0; i < n; ++i) {
      e.deslocamento[i] = m->getOffset(&st, static_cast<unsigned>(i));
      e.deslocamento_nulo[i] = m->getNullOffset(&st, static_cast<unsigned>(i));
    }
    st.Verificar();
  }
  unsigned char* buf = e.buffer.data();
  for (size_t i = 0; i < n; ++i) {
    short* nulo = reinterpret_cast<short*>(buf + e.deslocamento_nulo[i]);
    unsigned char* p = buf + e.deslocamento[i];
    const Valor& v = valores[i];
    *nulo = EhNulo(v) ? -1 : 0;
    switch (v.index()) {
      case 1: { int64_t x = std::get<int64_t>(v); std::memcpy(p, &x, 8); break; }
      case 2: { double x = std::get<double>(v); std::memcpy(p, &x, 8); break; }
      case 3: {
        const std::string& t = textos[i];
        if (e.assinatura[2 * i] == SQL_BLOB) {
          ISC_QUAD id{};
          EstadoConexao& c = *e.conexao;
          IBlob* blob = nullptr;
          {
            Chamada ch(c);
            blob = c.att->createBlob(&ch, tra, &id, 0, nullptr);
            ch.Verificar();
          }
          size_t pos = 0;
          auto falhou = [&blob](Chamada& ch) {
            if (!ch.Falhou()) return;
            Erro x = ch.Falha();
            blob->release();
            throw x;
          };
          while (pos < t.size()) {
            const unsigned parte = static_cast<unsigned>(std::min<size_t>(t.size() - pos, 32768));
            Chamada ch(c, false);
            blob->putSegment(&ch, parte, t.data() + pos);
            falhou(ch);
            pos += parte;
          }
          {
            Chamada ch(c, false);
            blob->close(&ch);
            falhou(ch);
          }
          std::memcpy(p, &id, sizeof id);
        } else {
          const uint16_t len = static_cast<uint16_t>(t.size());
          std::memcpy(p, &len, 2);
          std::memcpy(p + 2, t.data(), t.size());
        }
        break;
      }
      case 4: {
        ISC_DATE d = std::get<DataSemHora>(v).valor.DataFirebird();
        std::memcpy(p, &d, sizeof d);
        break;
      }
      case 5: {
        const TDateTime& t = std::get<TDateTime>(v);
        ISC_TIMESTAMP ts{t.DataFirebird(), t.HoraFirebird()};
        std::memcpy(p, &ts, sizeof ts);
        break;
      }
      default: break;
    }
  }
}

// Runs the statement with an input message already filled (`entrada` null: no parameters).
void Enviar(EstadoComando& e, ITransaction* tra, IMessageMetadata* entrada, const unsigned char* mensagem) {
  Chamada ch(*e.conexao);
  const bool selecao = e.tipo == isc_info_sql_stmt_select || e.tipo == isc_info_sql_stmt_select_for_upd;
  e.stmt->execute(&ch, tra, entrada, entrada != nullptr ? const_cast<unsigned char*>(mensagem) : nullptr,
                  selecao || e.tipo == isc_info_sql_stmt_exec_procedure ? e.saida : nullptr,
                  selecao || e.tipo == isc_info_sql_stmt_exec_procedure ? e.buffer_saida.data() : nullptr);
  ch.Verificar();
}

// Runs the statement with `valores`.
void ExecutarCom(EstadoComando& e, const std::vector<Valor>& valores) {
  ExigirValido(e);
  ITransaction* tra = e.conexao->Atual();
  Preencher(e, tra, valores);
  Enviar(e, tra, valores.empty() ? nullptr : e.entrada, e.buffer.data());
}

// Whether a parameter of the statement is a BLOB: filling its message creates the blob on the
// connection, which then has to happen where the statement runs.
bool TemBlob(const EstadoComando& e) {
  return std::find(e.tipo_original.begin(), e.tipo_original.end(), static_cast<unsigned>(SQL_BLOB)) !=
         e.tipo_original.end();
}

}  // namespace

void Comando::Executar() { ExecutarCom(*e_, e_->valores); }

int64_t Comando::LinhasAfetadas() {
  ExigirValido(*e_);
  Chamada ch(*e_->conexao);
  const ISC_UINT64 n = e_->stmt->getAffectedRecords(&ch);
  ch.Verificar();
  return static_cast<int64_t>(n);
}

Consulta Comando::Abrir() {
  ExigirValido(*e_);
  EstadoComando& e = *e_;
  ITransaction* tra = e.conexao->Atual();
  Preencher(e, tra, e.valores);
  Status st;
  auto c = std::make_unique<detalhe::EstadoConsulta>();
  c->conexao = e.conexao;
  c->comando = e_;
  c->tra = tra;
  const unsigned ncol = e.saida->getCount(&st);
  c->nomes.reserve(ncol);
  for (unsigned i = 0; i < ncol; ++i) {
    std::string nome = e.saida->getAlias(&st, i);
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
  e.conexao->consultas.push_back(c.get());
  c->Buscar();
  return Consulta(std::move(c));
}

// ---------------------------------------------------------------------------------------------
// Conexao

Conexao::Conexao() : e_(std::make_shared<EstadoConexao>()) {}
Conexao::Conexao(ParametrosConexao p) : Conexao() { e_->params = std::move(p); }
Conexao::~Conexao() { Fechar(); }

void Conexao::DefinirParametros(ParametrosConexao p) { e_->params = std::move(p); }
const ParametrosConexao& Conexao::Parametros() const { return e_->params; }
void Conexao::AoConectar(std::function<void(Conexao&)> f) { e_->ao_conectar = std::move(f); }
void Conexao::AntesDeDesconectar(std::function<void(Conexao&)> f) { e_->antes_de_desconectar = std::move(f); }
bool Conexao::Aberta() const { return e_->att != nullptr && !e_->perdida; }
bool Conexao::Perdida() const { return e_->att != nullptr && e_->perdida; }

namespace {

std::vector<unsigned char> MontarDpb(const ParametrosConexao& p, bool criar) {
  Status st;
  IXpbBuilder* dpb = Util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
  st.Verificar();
  dpb->insertString(&st, isc_dpb_user_name, p.usuario.c_str());
  dpb->insertString(&st, isc_dpb_password, p.senha.c_str());
  dpb->insertString(&st, isc_dpb_lc_ctype, NomeCharSet(p.charset));
  dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
  dpb->insertInt(&st, isc_dpb_connect_timeout, std::max(p.limites.conexao, 1));
  if (!p.papel.empty()) dpb->insertString(&st, isc_dpb_sql_role_name, p.papel.c_str());
  if (criar) {
    dpb->insertInt(&st, isc_dpb_page_size, 8192);
    dpb->insertString(&st, isc_dpb_set_db_charset, NomeCharSet(p.charset));
  }
  std::vector<unsigned char> r;
  if (!st.Falhou()) {
    const unsigned char* b = dpb->getBuffer(&st);
    r.assign(b, b + dpb->getBufferLength(&st));
  }
  dpb->dispose();
  st.Verificar();
  return r;
}

// Read committed with record versions, waiting on a locked row for Limites::bloqueio at most.
ITransaction* IniciarTransacao(EstadoConexao& c, bool autocommit) {
  Status st;
  IXpbBuilder* tpb = Util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
  st.Verificar();
  tpb->insertTag(&st, isc_tpb_read_committed);
  tpb->insertTag(&st, isc_tpb_rec_version);
  tpb->insertTag(&st, isc_tpb_wait);
  tpb->insertInt(&st, isc_tpb_lock_timeout, std::max(c.params.limites.bloqueio, 1));
  tpb->insertTag(&st, isc_tpb_write);
  if (autocommit) tpb->insertTag(&st, isc_tpb_autocommit);
  if (st.Falhou()) {
    tpb->dispose();
    st.Verificar();
  }
  Chamada ch(c);
  ITransaction* t = c.att->startTransaction(&ch, tpb->getBufferLength(&st), tpb->getBuffer(&st));
  tpb->dispose();
  ch.Verificar();
  return t;
}

// Lets go of what is open on the connection (result sets, statements, transactions) and of the
// attachment itself, by detaching or, with `excluir`, by dropping the database. On a sound
// connection through the closing calls, each bounded by the watchdog; on a lost one, or from the
// first failure of the connection on, by releasing our references alone (see Encerrar). Returns
// the failure to drop the database.
std::optional<Erro> Desligar(EstadoConexao& c, bool excluir = false) noexcept {
  if (!c.att) return std::nullopt;
  while (!c.consultas.empty()) c.consultas.back()->Fechar();   // each unregisters itself
  while (!c.comandos.empty()) c.comandos.back()->Liberar();    // likewise
  const auto desfazer = [](ITransaction* t, CheckStatusWrapper* st) { t->rollback(st); };
  Encerrar(&c, c.unidade, desfazer);
  if (c.autocommit && !c.perdida) {
    // Every statement was committed on its own already: this only ends the transaction.
    Chamada ch(c, false);
    c.autocommit->commit(&ch);
    if (ch.Falhou())
      (void)ch.Falha();
    else
      c.autocommit = nullptr;
  }
  Encerrar(&c, c.autocommit, desfazer);

  IAttachment* att = c.att;
  att->addRef();  // ours: the attachment stays valid for the watchdog until it can no longer see it
  std::optional<Erro> falha;
  bool encerrado = false;  // a closing call took the attachment's own reference with it
  if (excluir && !c.perdida) {
    Chamada ch(c, false);
    att->dropDatabase(&ch);
    if (ch.Falhou())
      falha = ch.Falha();
    else
      encerrado = true;
  }
  if (excluir && !encerrado && !falha) falha = ErroPerdida(c);
  if (!encerrado && !c.perdida) {
    Chamada ch(c, false);
    att->detach(&ch);
    if (ch.Falhou())
      (void)ch.Falha();
    else
      encerrado = true;
  }
  if (!encerrado) att->release();
  {
    std::lock_guard<std::mutex> lk(c.m);
    c.att = nullptr;
  }
  Vigia::Instancia().Remover(&c);
  att->release();
  return falha;
}

// Attaches to the database, or creates it. A server that has not accepted the connection within
// the connect bound makes the client library give up with a bare "connection rejected": the
// message says that the bound ran out.
IAttachment* Anexar(const ParametrosConexao& p, bool criar) {
  const std::vector<unsigned char> dpb = MontarDpb(p, criar);
  const std::string cs = p.StringConexao();
  const int64_t inicio = Agora();
  Status st;
  IAttachment* att = criar ? Provedor()->createDatabase(&st, cs.c_str(), static_cast<unsigned>(dpb.size()), dpb.data())
                           : Provedor()->attachDatabase(&st, cs.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
  if (st.Falhou() && st.Codigo() == isc_connect_reject && Agora() - inicio >= Ticks(std::max(p.limites.conexao, 1))) {
    const Erro e(st.Texto(), st.Codigos());
    throw Erro("O servidor não aceitou a conexão em " + std::to_string(std::max(p.limites.conexao, 1)) + " s (" + cs +
                   "): " + e.what(),
               e);
  }
  st.Verificar();
  return att;
}

// Takes a new attachment into the connection: sound again, watched, with its autocommit
// transaction. On a failure the attachment is let go of and the failure raised.
void Ligar(const std::shared_ptr<EstadoConexao>& e, IAttachment* att) {
  EstadoConexao& c = *e;
  {
    std::lock_guard<std::mutex> lk(c.m);
    c.att = att;
    c.perdida = false;
    c.motivo.clear();
    c.codigos_motivo.clear();
  }
  c.limite_chamada = std::max(c.params.limites.chamada, 1);
  ++c.geracao;
  Vigia::Instancia().Registrar(e);
  try {
    c.autocommit = IniciarTransacao(c, true);
  } catch (...) {
    Desligar(c);
    throw;
  }
}

}  // namespace

void Conexao::Abrir() {
  if (e_->att && !e_->perdida) return;
  Desligar(*e_);  // a lost connection: let go of it first, which waits on nothing
  Ligar(e_, Anexar(e_->params, false));
  if (e_->ao_conectar) {
    try {
      e_->ao_conectar(*this);
    } catch (...) {
      Desligar(*e_);  // not a disconnection the before-disconnect hook has to see
      throw;
    }
  }
}

int Conexao::FecharConsultasAbertas() {
  int n = 0;
  while (!e_->consultas.empty()) {
    e_->consultas.back()->Fechar();
    ++n;
  }
  return n;
}

void Conexao::Fechar() noexcept {
  if (!e_->att) return;
  if (e_->antes_de_desconectar) {
    try {
      e_->antes_de_desconectar(*this);
    } catch (...) {
    }
  }
  Desligar(*e_);
}

Comando Conexao::Preparar(std::string_view sql) { return PrepararComo(sql, true); }

void Conexao::ExecutarTexto(std::string_view sql) { PrepararComo(sql, false).Executar(); }

Comando Conexao::PrepararComo(std::string_view sql, bool com_parametros) {
  e_->Exigir();
  auto c = std::make_shared<EstadoComando>();
  c->conexao = e_;
  c->geracao = e_->geracao;
  c->texto_original = std::string(sql);
  if (com_parametros) {
    c->sql = TraduzirParametros(sql);
  } else {
    c->sql.texto = std::string(sql);
  }
  // The statement's own text (literals and comments included) crosses the character set by the
  // same rule as the parameters.
  std::string texto;
  ParaConexao(c->sql.texto, e_->params.charset, texto);
  c->sql.texto = std::move(texto);
  {
    Chamada ch(*e_);
    c->stmt = e_->att->prepare(&ch, e_->Atual(), 0, c->sql.texto.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    ch.Verificar();
  }
  e_->comandos.push_back(c.get());
  Status st;
  c->tipo = c->stmt->getType(&st);
  c->entrada_original = c->stmt->getInputMetadata(&st);
  c->saida = c->stmt->getOutputMetadata(&st);
  st.Verificar();
  const unsigned nparams = c->entrada_original->getCount(&st);
  if (nparams != c->sql.nome_por_posicao.size())
    throw Erro("O comando tem " + std::to_string(nparams) + " parâmetros, mas " +
               std::to_string(c->sql.nome_por_posicao.size()) + " nomeados: " + c->texto_original);
  c->valores.assign(nparams, std::monostate{});
  for (unsigned i = 0; i < nparams; ++i) {
    c->tipo_original.push_back(c->entrada_original->getType(&st, i) & ~1u);
    c->tamanho_original.push_back(c->entrada_original->getLength(&st, i));
  }
  c->buffer_saida.assign(c->saida->getMessageLength(&st), 0);
  st.Verificar();
  return Comando(std::move(c));
}

void Conexao::Executar(std::string_view sql, const std::vector<std::pair<std::string, Valor>>& params) {
  Comando c = Preparar(sql);
  for (const auto& [n, v] : params) c.Definir(n, v);
  c.Executar();
}

Consulta Conexao::Abrir(std::string_view sql, const std::vector<std::pair<std::string, Valor>>& params) {
  Comando c = Preparar(sql);
  for (const auto& [n, v] : params) c.Definir(n, v);
  return c.Abrir();
}

std::vector<std::string> Conexao::Tabelas() {
  std::vector<std::string> r;
  Consulta q = Abrir(
      "SELECT TRIM(RDB$RELATION_NAME) AS NOME FROM RDB$RELATIONS "
      "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
  for (; !q.Eof(); q.Proximo()) r.push_back(q.Texto("NOME"));
  return r;
}

void Conexao::CriarBanco() {
  if (e_->att && !e_->perdida) throw Erro("A conexão já está aberta");
  Desligar(*e_);
  Ligar(e_, Anexar(e_->params, true));
}

void Conexao::ExcluirBanco() {
  e_->Exigir();
  if (std::optional<Erro> falha = Desligar(*e_, true)) throw *falha;
}

// ---------------------------------------------------------------------------------------------
// Transacao

Transacao::Transacao(Conexao& c) : c_(c) {
  c_.e_->Exigir();
  if (c_.e_->unidade) throw Erro("Já existe uma transação em andamento nesta conexão");
  c_.e_->unidade = IniciarTransacao(*c_.e_, false);
}

Transacao::~Transacao() { Desfazer(); }

void Transacao::Confirmar() {
  if (!ativa_) throw Erro("A transação já foi encerrada");
  EstadoConexao& c = *c_.e_;
  ITransaction* t = c.unidade;
  if (!t) throw Erro("A transação foi encerrada com a conexão");
  std::optional<Erro> falha;
  if (c.perdida) {
    falha = ErroPerdida(c);
  } else {
    Chamada ch(c, false);
    t->commit(&ch);
    if (ch.Falhou()) falha = ch.Falha();
  }
  if (falha) {
    Desfazer();
    throw *falha;
  }
  c.unidade = nullptr;
  ativa_ = false;
}

void Transacao::Desfazer() noexcept {
  if (!ativa_) return;
  ativa_ = false;
  EstadoConexao& c = *c_.e_;
  Encerrar(&c, c.unidade, [](ITransaction* t, CheckStatusWrapper* st) { t->rollback(st); });
}

// ---------------------------------------------------------------------------------------------

struct Fila::Estado {
  // One execution: its input message filled by the caller, or, for a statement with BLOB
  // parameters, its values, the message being filled by the worker.
  struct Item {
    std::shared_ptr<detalhe::EstadoComando> comando;
    IMessageMetadata* entrada = nullptr;  // a reference of its own, released with the item
    std::vector<unsigned char> mensagem;
    std::optional<std::vector<Valor>> valores;
    std::string contexto;

    Item() = default;
    Item(Item&& o) noexcept
        : comando(std::move(o.comando)),
          entrada(std::exchange(o.entrada, nullptr)),
          mensagem(std::move(o.mensagem)),
          valores(std::move(o.valores)),
          contexto(std::move(o.contexto)) {}
    Item& operator=(Item&&) = delete;
    ~Item() {
      if (entrada != nullptr) entrada->release();
    }
  };

  size_t capacidade;
  std::mutex m;
  std::condition_variable ha_trabalho;  // the worker waits here for items or the end
  std::condition_variable ha_espaco;    // the caller waits here for room, or for the queue to empty
  std::deque<Item> itens;
  bool trabalhando = false;  // the worker holds a batch taken from `itens`
  bool fim = false;
  std::exception_ptr erro;
  std::thread trabalhador;

  // The worker takes everything queued at once, so the caller is woken once per batch rather
  // than once per statement.
  void Trabalhar() {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
      ha_trabalho.wait(lk, [this] { return fim || !itens.empty(); });
      if (itens.empty()) return;
      std::deque<Item> lote;
      lote.swap(itens);
      trabalhando = true;
      ha_espaco.notify_all();
      lk.unlock();
      std::exception_ptr falha;
      for (Item& item : lote) {
        try {
          if (item.valores) {
            ExecutarCom(*item.comando, *item.valores);
          } else {
            ExigirValido(*item.comando);
            Enviar(*item.comando, item.comando->conexao->Atual(), item.entrada, item.mensagem.data());
          }
        } catch (const Erro& x) {
          falha = std::make_exception_ptr(Erro(item.contexto + x.what(), x));
          break;
        } catch (const std::exception& x) {
          falha = std::make_exception_ptr(Erro(item.contexto + x.what()));
          break;
        } catch (...) {
          falha = std::make_exception_ptr(Erro(item.contexto + "erro desconhecido"));
          break;
        }
      }
      lote.clear();  // the values go on this thread, outside the lock
      lk.lock();
      trabalhando = false;
      if (falha) {
        if (!erro) erro = falha;
        itens.clear();  // nothing after a failure runs
      }
      ha_espaco.notify_all();
    }
  }

  void Esperar(std::unique_lock<std::mutex>& lk) {
    ha_espaco.wait(lk, [this] { return itens.empty() && !trabalhando; });
  }
};

Fila::Fila(size_t capacidade) : e_(std::make_unique<Estado>()) {
  e_->capacidade = std::max<size_t>(capacidade, 1);
  e_->trabalhador = std::thread([e = e_.get()] { e->Trabalhar(); });
}

Fila::~Fila() {
  {
    std::unique_lock<std::mutex> lk(e_->m);
    e_->Esperar(lk);
    e_->fim = true;
  }
  e_->ha_trabalho.notify_all();
  e_->trabalhador.join();
}

void Fila::Executar(Comando& comando, std::string_view contexto) {
  EstadoComando& e = *comando.e_;
  {
    // An earlier failure comes first, before anything of this record: when it lost the
    // connection, it tells which execution did.
    std::lock_guard<std::mutex> lk(e_->m);
    if (e_->erro) std::rethrow_exception(e_->erro);
  }
  ExigirValido(e);
  Estado::Item item;
  item.comando = comando.e_;
  item.contexto = std::string(contexto);
  if (TemBlob(e)) {
    item.valores = e.valores;
  } else if (!e.valores.empty()) {
    // The message is filled here, so the worker only sends it. A statement's messages are filled
    // on this side only, which keeps its buffers to this thread. A value the message cannot carry
    // is this record's failure, told as the worker would tell it.
    try {
      Preencher(e, nullptr, e.valores);
    } catch (const Erro& x) {
      throw Erro(std::string(contexto) + x.what(), x);
    }
    item.entrada = e.entrada;
    item.entrada->addRef();
    item.mensagem = e.buffer;
  }
  std::unique_lock<std::mutex> lk(e_->m);
  e_->ha_espaco.wait(lk, [this] { return e_->erro || e_->itens.size() < e_->capacidade; });
  if (e_->erro) std::rethrow_exception(e_->erro);
  e_->itens.push_back(std::move(item));
  if (e_->itens.size() == 1) e_->ha_trabalho.notify_one();
}

void Fila::Concluir() {
  std::unique_lock<std::mutex> lk(e_->m);
  e_->Esperar(lk);
  if (e_->erro) std::rethrow_exception(e_->erro);
}

}  // namespace db
