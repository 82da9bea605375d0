/*
 * Carries work to the Firebird client library and brings its outcome back: named parameters become
 * '?', text crosses the character set, a call on a connection runs inside a Chamada, and its
 * status vector returns as an Erro. Chamada keeps the call's start time and cancel flag in
 * EstadoConexao, shared with the watchdog, and Falha decides whether a failure loses the
 * connection or just the call. The reason for a loss is guarded by the mutex m, which is not
 * recursive, so MarcarPerdida and ErroPerdida must be called without it held. The remaining
 * helpers trace block failures to an execution and start transactions.
 */
#include "db/Detalhe.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/uTexto.h"
#include "db/TextoSQL.h"

namespace db::detalhe {

using namespace Firebird;

IMaster* Master() {
  // A function-local static is initialized once even when threads race for it, and later calls
  // reuse the pointer; Util and Provedor rely on the same and reach their interfaces through this
  // one.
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

std::string Status::Texto() const {
  char buf[2048];
  const unsigned n = Util()->formatStatus(buf, sizeof buf, FS);
  // Clamped so that a reported length beyond the buffer cannot read past it: at most 2047 bytes
  // are taken.
  std::string t(buf, std::min<size_t>(n, sizeof buf - 1));
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

intptr_t Status::Codigo() const {
  const intptr_t* e = FS->getErrors();
  // Looks at the head of the vector alone: 0 when it does not begin with an error code. Codigos
  // walks the whole of it.
  return (e && e[0] == isc_arg_gds) ? e[1] : 0;
}

std::vector<intptr_t> Status::Codigos() const {
  std::vector<intptr_t> r;
  const intptr_t* e = FS->getErrors();
  if (!e) return r;
  // Steps from one argument's tag to the next, so a value that happens to equal a tag is not
  // mistaken for one. With {gds, A, string, p, gds, B, end}, i goes 0, 2, 4, 6 and the result is
  // {A, B}.
  for (size_t i = 0; e[i] != isc_arg_end;) {
    const intptr_t tipo = e[i];
    if (tipo == isc_arg_gds) r.push_back(e[i + 1]);
    // isc_arg_cstring carries a length and a pointer; every other argument one value.
    i += (tipo == isc_arg_cstring) ? 3 : 2;
  }
  return r;
}

void Status::Verificar() {
  if (Falhou()) {
    // The text and codes are read out of the status vector, so the Erro is built before init
    // clears it.
    Erro erro(Texto(), Codigos());
    FS->init();
    throw erro;
  }
}

namespace {

// Whatever is not WIN1252 counts as ISO8859_1, here and in NomeCharSet and IdCharSet; a new
// CharSet value needs all three changed together.
uTexto::TCharSet ParaTexto(CharSet cs) {
  return cs == CharSet::WIN1252 ? uTexto::TCharSet::WIN1252 : uTexto::TCharSet::ISO8859_1;
}

}  // namespace

const char* NomeCharSet(CharSet cs) { return cs == CharSet::WIN1252 ? "WIN1252" : "ISO8859_1"; }
unsigned IdCharSet(CharSet cs) { return cs == CharSet::WIN1252 ? 53 : 21; }

// Writing a character the set lacks as '?', as the log writes it: refusing it instead would stop
// the record for good (a client named "Ayşe") or a script for an arrow in a comment. A '?' that
// lands outside a literal or a comment becomes a parameter marker the statement has no value for,
// so the statement is refused, as it was anyway.
void ParaConexao(std::string_view utf8, CharSet cs, std::string& destino) {
  // Plain ASCII is the same in every 8-bit set: copied into the kept buffer as it is.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    destino.assign(utf8.data(), utf8.size());
  else
    destino = uTexto::Para8Bits(utf8, ParaTexto(cs), '?');
}

std::string DaConexao(std::string_view bytes, CharSet cs) { return uTexto::De8Bits(bytes, ParaTexto(cs)); }

std::string MaiusculasAscii(std::string_view s) {
  std::string r(s);
  // Bytes outside a-z stay as they are, so multi-byte UTF-8 sequences survive and the length does
  // not change.
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

bool MesmoNomeAscii(std::string_view maiusculo, std::string_view nome) {
  if (maiusculo.size() != nome.size()) return false;
  for (size_t i = 0; i < nome.size(); ++i) {
    char c = nome[i];
    // Folds `nome` alone and without a copy: "ID" matches "id", but a lower-case first argument
    // would not match even itself.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != maiusculo[i]) return false;
  }
  return true;
}

void PercorrerParametros(std::string_view sql, const std::function<void(size_t inicio, size_t fim)>& parametro) {
  size_t i = 0;
  auto ident = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  };
  while (i < sql.size()) {
    const char c = sql[i];
    // FimDeTrecho gives 0 when no literal, quoted name or comment begins at i, and npos when one
    // is never closed.
    if (const size_t fim = FimDeTrecho(sql, i); fim != 0) {
      // A literal, quoted name or comment (one left open runs to the end of the text).
      i = fim == std::string_view::npos ? sql.size() : fim;
    } else if (c == ':' && i + 1 < sql.size() && ident(sql[i + 1]) && !(sql[i + 1] >= '0' && sql[i + 1] <= '9')) {
      // In "A = :ID AND B = ':X'" this yields the one span [4, 7), colon included; the quoted ':X'
      // was skipped as a literal. A colon followed by a digit is no parameter.
      size_t j = i + 1;
      while (j < sql.size() && ident(sql[j])) ++j;
      parametro(i, j);
      i = j;
    } else {
      ++i;
    }
  }
}

std::string TrocarParametros(std::string_view sql, const std::function<std::string(size_t indice)>& por) {
  std::string r;
  r.reserve(sql.size() * 2);
  size_t copiado = 0, indice = 0;
  PercorrerParametros(sql, [&](size_t inicio, size_t fim) {
    // Copies the text between the previous parameter and this one; the tail after the last is
    // appended once the walk ends.
    r.append(sql.substr(copiado, inicio - copiado));
    r.append(por(indice++));
    copiado = fim;
  });
  r.append(sql.substr(copiado));
  return r;
}

Sql TraduzirParametros(std::string_view sql) {
  Sql r;
  r.texto = TrocarParametros(sql, [&](size_t) { return std::string("?"); });
  PercorrerParametros(sql, [&](size_t inicio, size_t fim) {
    // One name per '?', repeats included: "A = :x OR B = :X" gives {"X", "X"}. PrepararComo
    // compares this count with the server's own. The + 1 and - 1 drop the colon.
    r.nome_por_posicao.push_back(MaiusculasAscii(sql.substr(inicio + 1, fim - inicio - 1)));
  });
  return r;
}

// The steady clock does not follow changes to the wall clock, so differences between two readings
// can be compared with Ticks.
int64_t Agora() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
int64_t Ticks(int segundos) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(segundos)).count();
}

void EstadoConexao::Exigir() const {
  // Tested before `perdida`, because Desligar clears att and leaves the flag set until the next
  // Ligar: a lost connection since closed is reported as not open. The final true makes the Erro a
  // connection failure.
  if (!att) throw Erro("A conexão com o banco de dados não está aberta (" + params.StringConexao() + ")", {}, true);
  if (perdida) throw ErroPerdida(*this);
}

Erro ErroPerdida(const EstadoConexao& c) {
  std::lock_guard<std::mutex> lk(c.m);
  return Erro("A conexão com o banco de dados foi perdida (" + c.params.StringConexao() + "): " + c.motivo,
              c.codigos_motivo, true);
}

void MarcarPerdidaTravada(EstadoConexao& c, std::string motivo, std::vector<intptr_t> codigos) {
  // The first reason stands: the watchdog and the calling thread may both report the same loss,
  // and the later report is dropped.
  if (c.perdida) return;
  c.motivo = std::move(motivo);
  c.codigos_motivo = std::move(codigos);
  c.perdida = true;
  if (c.att) {
    Status st;
    // Called straight on the attachment rather than through a Chamada, since another thread's call
    // may be the one waiting. Its status is not examined: the connection is already marked lost.
    c.att->cancelOperation(&st, fb_cancel_abort);
  }
}

void MarcarPerdida(EstadoConexao& c, std::string motivo, std::vector<intptr_t> codigos) {
  std::lock_guard<std::mutex> lk(c.m);
  MarcarPerdidaTravada(c, std::move(motivo), std::move(codigos));
}

#ifndef NDEBUG
PosseDaConexao::PosseDaConexao(EstadoConexao& c) : FC(c) {
  const std::thread::id eu = std::this_thread::get_id();
  std::thread::id outro{};
  // On failure the exchange puts the holder's id in `outro`, which separates a nested call of this
  // thread from a second thread's.
  if (FC.fio_da_chamada.compare_exchange_strong(outro, eu)) {
    FTomada = true;
    return;
  }
  if (outro == eu) return;
  // Going on would let two threads change the same statements, result sets and transactions:
  // a fault of the caller, stopped here where both threads are known.
  std::ostringstream msg;
  msg << "Erro interno: a conexão com o banco de dados (" << FC.params.StringConexao()
      << ") foi usada por duas threads ao mesmo tempo: a thread " << eu << " chamou o servidor enquanto a thread "
      << outro << " estava numa chamada\n";
  std::fputs(msg.str().c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

PosseDaConexao::~PosseDaConexao() {
  // A nested guard leaves the mark in place, so the connection stays taken until the outermost
  // call ends.
  if (FTomada) FC.fio_da_chamada.store(std::thread::id{});
}
#endif

Chamada::Chamada(EstadoConexao& c, bool exigir) : FPosse(c), FC(c) {
  // Closing calls pass false, having tested the connection themselves. A refusal throws before the
  // start time is set, so the watchdog has no call to time.
  if (exigir) FC.Exigir();
  // Cleared before the start time is published, so that a cancellation of the previous call is not
  // blamed on this one.
  FC.chamada_cancelada.store(false);
  FC.chamada_inicio.store(Agora());
}

Chamada::~Chamada() {
  // The watchdog acts on a call only under this lock, so it never acts on the next one.
  std::lock_guard<std::mutex> lk(FC.m);
  FC.chamada_inicio.store(0);
}

Erro Chamada::Falha() {
  Erro e(FSt.Texto(), FSt.Codigos());
  FSt.Limpar();
  // Lost meanwhile: abandoned by the watchdog, whose reason tells more than the socket's error.
  if (FC.perdida) return ErroPerdida(FC);
  // The loss is recorded for later uses as well, and the Erro is rebuilt with its connection flag
  // set. A cancelled call, below, leaves the connection usable unless its codes say otherwise.
  if (e.DeConexao()) {
    MarcarPerdida(FC, e.what(), e.Codigos());
    return Erro(e.what(), e.Codigos(), true);
  }
  if (FC.chamada_cancelada)
    return Erro("O servidor não concluiu a operação em " + std::to_string(FC.limite_chamada.load()) +
                    " s e ela foi cancelada: " + e.what(),
                e);
  return e;
}

void EsquecerTravadas(EstadoConexao& c) noexcept {
  for (EstadoComando* e : c.comandos) e->travada.reset();
}

bool Bloqueio(const Erro& e) {
  // The whole list is searched, since the code that tells of the lock need not be the first.
  for (const intptr_t x : e.Codigos())
    if (x == isc_deadlock || x == isc_lock_conflict || x == isc_update_conflict || x == isc_lock_timeout) return true;
  return false;
}

namespace {
constexpr std::string_view kLinhaDoBloco = "At block line: ";
}  // namespace

std::string SemLinhaDoBloco(const std::string& texto) {
  std::string r;
  size_t inicio = 0;
  while (inicio < texto.size()) {
    size_t fim = texto.find('\n', inicio);
    if (fim == std::string::npos) fim = texto.size();
    const std::string_view linha(texto.data() + inicio, fim - inicio);
    // "deadlock\n-At block line: 4, col: 1" becomes "deadlock". Lines are joined again with a
    // newline between them, so a trailing newline is not kept.
    if (linha.rfind("-" + std::string(kLinhaDoBloco), 0) != 0) {
      if (!r.empty()) r += '\n';
      r.append(linha);
    }
    inicio = fim + 1;
  }
  return r;
}

std::optional<size_t> ExecucaoDaFalha(const Erro& falha, const std::vector<unsigned>& inicios) {
  const std::string_view texto = falha.what();
  // The block's own place: a failure inside a trigger names the trigger's line first.
  const size_t onde = texto.find(kLinhaDoBloco);
  if (onde == std::string_view::npos) return std::nullopt;
  unsigned linha = 0;
  const char* p = texto.data() + onde + kLinhaDoBloco.size();
  const char* fim = texto.data() + texto.size();
  if (std::from_chars(p, fim, linha).ec != std::errc()) return std::nullopt;
  const auto depois = std::upper_bound(inicios.begin(), inicios.end(), linha);
  if (depois == inicios.begin()) return std::nullopt;
  return static_cast<size_t>(depois - inicios.begin()) - 1;
}

std::string ValoresDaMensagem(IMessageMetadata* metadados, const unsigned char* mensagem) {
  std::string r;
  if (metadados == nullptr) return r;
  Status st;
  const unsigned n = metadados->getCount(&st);
  for (unsigned i = 0; i < n; ++i) {
    // The low bit of a Firebird type tells only whether the field is nullable, so it is dropped to
    // keep it out of the comparison.
    const unsigned tipo = metadados->getType(&st, i) & ~1u;
    const unsigned tamanho = metadados->getLength(&st, i);
    const int escala = metadados->getScale(&st, i);
    const unsigned char* valor = mensagem + metadados->getOffset(&st, i);
    int16_t nulo = 0;
    std::memcpy(&nulo, mensagem + metadados->getNullOffset(&st, i), sizeof nulo);
    st.Verificar();
    r += std::to_string(tipo) + ':' + std::to_string(escala) + ':';
    if (nulo != 0) {
      r += "N;";
      continue;
    }
    size_t bytes = tamanho;
    if (tipo == SQL_VARYING) {
      uint16_t comprimento = 0;
      std::memcpy(&comprimento, valor, sizeof comprimento);
      // A VARCHAR is a two-byte length followed by its text; the bytes past that length may be
      // left over from earlier values and would make equal values differ. "AB" contributes 4
      // bytes.
      bytes = sizeof comprimento + std::min<size_t>(comprimento, tamanho);
    }
    // The byte count goes before the raw value, so a ';' or ':' inside the value cannot be
    // confused with a separator.
    r += std::to_string(bytes) + ':';
    r.append(reinterpret_cast<const char*>(valor), bytes);
    r += ';';
  }
  return r;
}

ITransaction* IniciarTransacao(EstadoConexao& c, bool autocommit, bool esperar, bool instantaneo) {
  Status st;
  IXpbBuilder* tpb = Util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
  st.Verificar();
  if (instantaneo) {
    tpb->insertTag(&st, isc_tpb_concurrency);
  } else {
    tpb->insertTag(&st, isc_tpb_read_committed);
    tpb->insertTag(&st, isc_tpb_rec_version);
  }
  if (esperar) {
    tpb->insertTag(&st, isc_tpb_wait);
    // A limit of zero or less is raised to one second, so the wait stays bounded.
    tpb->insertInt(&st, isc_tpb_lock_timeout, std::max(c.params.limites.bloqueio, 1));
  } else {
    tpb->insertTag(&st, isc_tpb_nowait);
  }
  tpb->insertTag(&st, instantaneo ? isc_tpb_read : isc_tpb_write);
  if (autocommit) tpb->insertTag(&st, isc_tpb_autocommit);
  if (st.Falhou()) {
    // Verificar throws, so the builder has to be disposed of first.
    tpb->dispose();
    st.Verificar();
  }
  Chamada ch(c);
  // The caller owns the returned transaction and has to end it, as Desligar does through commit or
  // Encerrar.
  ITransaction* t = c.att->startTransaction(&ch, tpb->getBufferLength(&st), tpb->getBuffer(&st));
  tpb->dispose();
  ch.Verificar();
  return t;
}

}  // namespace db::detalhe
