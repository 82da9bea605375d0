// The floor of the export benchmarks: the same statements, marks and bytes as the exports, issued
// with plain calls: the Firebird OO API with message buffers laid out from the statements'
// metadata, documents written by hand into a string, and the hand-over done with POSIX calls
// (write and flush in ARQUIVOS/TMP, rename into ARQUIVOS/RECEBER, flush the folder). Any failure
// ends the process: a floor has no error handling to pay for.
#pragma once

#include <fcntl.h>
#include <firebird/Interface.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/Firebird.h"

namespace piso {

using namespace Firebird;

inline double Segundos(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

inline void Checar(IStatus* s) {
  if (s->getState() & IStatus::STATE_ERRORS) {
    char buf[1024];
    fb_get_master_interface()->getUtilInterface()->formatStatus(buf, sizeof buf, s);
    std::fprintf(stderr, "floor: %s\n", buf);
    std::exit(1);
  }
}

[[noreturn]] inline void Morrer(const std::string& o_que) {
  std::fprintf(stderr, "floor: %s: %s\n", o_que.c_str(), std::strerror(errno));
  std::exit(1);
}

inline std::string LerTudo(const std::string& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One prepared statement with its message buffers, columns found by name once.
struct Stmt {
  IStatement* stmt = nullptr;
  IMessageMetadata* in = nullptr;
  IMessageMetadata* out = nullptr;
  std::string bin, bout;
  std::vector<std::string> nomes;

  Stmt(IAttachment* att, ITransaction* tra, CheckStatusWrapper& st, const char* sql) {
    stmt = att->prepare(&st, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    Checar(&st);
    in = stmt->getInputMetadata(&st);
    out = stmt->getOutputMetadata(&st);
    Checar(&st);
    bin.assign(in->getMessageLength(&st), '\0');
    bout.assign(out->getMessageLength(&st), '\0');
    for (unsigned i = 0; i < out->getCount(&st); ++i) nomes.emplace_back(out->getAlias(&st, i));
    for (unsigned i = 0; i < in->getCount(&st); ++i) *reinterpret_cast<short*>(&bin[in->getNullOffset(&st, i)]) = 0;
  }
  ~Stmt() {
    CheckStatusWrapper st(fb_get_master_interface()->getStatus());
    in->release();
    out->release();
    stmt->free(&st);
    st.dispose();
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  unsigned Col(const char* nome) const {
    for (unsigned i = 0; i < nomes.size(); ++i)
      if (nomes[i] == nome) return i;
    std::fprintf(stderr, "floor: no column %s\n", nome);
    std::exit(1);
  }
  // Copies `n` bytes of a value (as the server lays it out) into input parameter `i`.
  void Param(CheckStatusWrapper& st, unsigned i, const char* valor, size_t n) {
    std::memcpy(&bin[in->getOffset(&st, i)], valor, n);
  }
};

// Reads the columns of a fetched row straight from the message buffer.
struct Linha {
  CheckStatusWrapper& st;
  IMessageMetadata* m;
  const char* b;
  IUtil* util;

  bool Nulo(unsigned i) const { return *reinterpret_cast<const short*>(b + m->getNullOffset(&st, i)) != 0; }
  const char* P(unsigned i) const { return b + m->getOffset(&st, i); }
  // The bytes of a VARCHAR as the server laid them out: length and text.
  size_t TamanhoBruto(unsigned i) const {
    uint16_t n;
    std::memcpy(&n, P(i), 2);
    return 2u + n;
  }
  int64_t Bruto(unsigned i) const {
    if (Nulo(i)) return 0;
    switch (m->getType(&st, i) & ~1u) {
      case SQL_SHORT: {
        int16_t v;
        std::memcpy(&v, P(i), 2);
        return v;
      }
      case SQL_LONG: {
        int32_t v;
        std::memcpy(&v, P(i), 4);
        return v;
      }
      case SQL_INT64: {
        int64_t v;
        std::memcpy(&v, P(i), 8);
        return v;
      }
    }
    std::fprintf(stderr, "floor: column %u is not an integer\n", i);
    std::exit(1);
  }
  long long Inteiro(unsigned i) const { return Bruto(i); }
  std::string Num(unsigned i) const { return std::to_string(Bruto(i)); }
  // A scaled NUMERIC as text with `casas` decimals, rounded half away from zero.
  std::string Decimal(unsigned i, int casas) const {
    int64_t v = Bruto(i);
    int escala = -m->getScale(&st, i);
    for (; escala > casas; --escala) v = (v >= 0 ? v + 5 : v - 5) / 10;
    for (; escala < casas; ++escala) v *= 10;
    int64_t pot = 1;
    for (int k = 0; k < casas; ++k) pot *= 10;
    char buf[48];
    const int64_t a = v < 0 ? -v : v;
    std::snprintf(buf, sizeof buf, "%s%lld.%0*lld", v < 0 ? "-" : "", static_cast<long long>(a / pot), casas,
                  static_cast<long long>(a % pot));
    return buf;
  }
  std::string Texto(unsigned i, bool aparar = false) const {
    if (Nulo(i)) return {};
    std::string t;
    if ((m->getType(&st, i) & ~1u) == SQL_VARYING) {
      uint16_t n;
      std::memcpy(&n, P(i), 2);
      t.assign(P(i) + 2, n);
    } else if ((m->getType(&st, i) & ~1u) == SQL_TEXT) {
      t.assign(P(i), m->getLength(&st, i));
    } else {
      return std::to_string(Inteiro(i));
    }
    if (aparar) {
      while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32) t.pop_back();
      size_t a = 0;
      while (a < t.size() && static_cast<unsigned char>(t[a]) <= 32) ++a;
      t.erase(0, a);
    }
    return t;
  }
  // "dd/mm/yyyy hh:nn:ss" or "dd/mm/yyyy" of a DATE or TIMESTAMP; NULL is 30/12/1899.
  std::string DataHora(unsigned i, bool com_hora) const {
    unsigned y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0, f = 0;
    if (!Nulo(i)) {
      ISC_DATE data;
      std::memcpy(&data, P(i), 4);
      util->decodeDate(data, &y, &mo, &d);
      if ((m->getType(&st, i) & ~1u) == SQL_TIMESTAMP) {
        ISC_TIME hora;
        std::memcpy(&hora, P(i) + 4, 4);
        util->decodeTime(hora, &h, &mi, &s, &f);
      }
    }
    char buf[32];
    if (com_hora)
      std::snprintf(buf, sizeof buf, "%02u/%02u/%04u %02u:%02u:%02u", d, mo, y, h, mi, s);
    else
      std::snprintf(buf, sizeof buf, "%02u/%02u/%04u", d, mo, y);
    return buf;
  }
};

// Runs a selection with the parameters already in `s.bin`; `linha` is called for each row.
template <class F>
void Abrir(Stmt& s, CheckStatusWrapper& st, ITransaction* tra, IUtil* util, F&& linha) {
  IResultSet* rs = s.stmt->openCursor(&st, tra, s.in, s.bin.data(), s.out, 0);
  Checar(&st);
  while (rs->fetchNext(&st, s.bout.data()) == IStatus::RESULT_OK) linha(Linha{st, s.out, s.bout.data(), util});
  Checar(&st);
  rs->close(&st);
  Checar(&st);
}

inline void Executar(Stmt& s, CheckStatusWrapper& st, ITransaction* tra) {
  s.stmt->execute(&st, tra, s.in, s.bin.data(), nullptr, nullptr);
  Checar(&st);
}

// Appends one element. The column bytes are Windows-1252; the bench data is ASCII and Latin-1
// letters, which an ISO-8859-1 document carries as they are and a UTF-8 one (`utf8`) as two bytes.
inline void Elemento(std::string& x, const char* nome, const std::string& valor, bool utf8 = false) {
  if (valor.empty()) {
    x += '<';
    x += nome;
    x += "/>";
    return;
  }
  x += '<';
  x += nome;
  x += '>';
  for (char c : valor) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '&')
      x += "&amp;";
    else if (c == '<')
      x += "&lt;";
    else if (c == '>')
      x += "&gt;";
    else if (utf8 && u >= 0x80) {
      x += static_cast<char>(0xC0 | (u >> 6));
      x += static_cast<char>(0x80 | (u & 0x3F));
    } else
      x += c;
  }
  x += "</";
  x += nome;
  x += '>';
}

// The one-transaction limit of an export: the floor's statements and files with nothing flushed
// on the way, every mark in one transaction, committed and ARQUIVOS/RECEBER flushed once at the
// end of the run (FecharLimite). What an export costs without the disk's waits; no export may run
// this way, as a power cut would lose files already marked as sent.
inline bool g_limite = false;

inline void GravarArquivo(const std::string& caminho, const std::string& dados) {
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Morrer(caminho);
  if (::write(fd, dados.data(), dados.size()) != static_cast<ssize_t>(dados.size())) Morrer(caminho);
  if (!g_limite && ::fsync(fd) != 0) Morrer(caminho);
  if (::close(fd) != 0) Morrer(caminho);
}

// The hand-over: written and flushed in ARQUIVOS/TMP, renamed into ARQUIVOS/RECEBER, folder flushed.
inline void Entregar(const std::string& base, const std::string& nome, const std::string& dados) {
  const std::string tmp = base + "ARQUIVOS/TMP/" + nome;
  const std::string pasta = base + "ARQUIVOS/RECEBER/";
  GravarArquivo(tmp, dados);
  if (::rename(tmp.c_str(), (pasta + nome).c_str()) != 0) Morrer(tmp);
  if (g_limite) return;
  const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) Morrer(pasta);
  ::close(fd);
}

// The attachment and transaction of the floor: the connection's character set and dialect, and the
// transaction options of our access layer (read committed, record versions, wait, autocommit);
// without autocommit for the one-transaction limit.
struct Conexao {
  IMaster* master = fb_get_master_interface();
  CheckStatusWrapper st{master->getStatus()};
  IXpbBuilder* dpb = nullptr;
  IXpbBuilder* tpb = nullptr;
  IAttachment* att = nullptr;
  ITransaction* tra = nullptr;

  explicit Conexao(const db::ParametrosConexao& p, bool autocommit = true) {
    dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, p.usuario.c_str());
    dpb->insertString(&st, isc_dpb_password, p.senha.c_str());
    dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1252");
    dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
    const std::string cs = p.StringConexao();
    att = master->getDispatcher()->attachDatabase(&st, cs.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    Checar(&st);
    tpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
    tpb->insertTag(&st, isc_tpb_read_committed);
    tpb->insertTag(&st, isc_tpb_rec_version);
    tpb->insertTag(&st, isc_tpb_wait);
    tpb->insertTag(&st, isc_tpb_write);
    if (autocommit) tpb->insertTag(&st, isc_tpb_autocommit);
    tra = att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    Checar(&st);
  }
  ~Conexao() {
    tra->commit(&st);
    att->detach(&st);
    Checar(&st);
    tpb->dispose();
    dpb->dispose();
    st.dispose();
  }
  Conexao(const Conexao&) = delete;
  Conexao& operator=(const Conexao&) = delete;
};

// The end of a run of the one-transaction limit: its marks committed (the transaction goes on for
// the next run), then ARQUIVOS/RECEBER flushed.
inline void FecharLimite(Conexao& c, const std::string& base) {
  c.tra->commitRetaining(&c.st);
  Checar(&c.st);
  const std::string pasta = base + "ARQUIVOS/RECEBER/";
  const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) Morrer(pasta);
  ::close(fd);
}

// The four sides of an export benchmark: ours in groups (GravacaoEmGrupo on, the default), ours
// one by one (off), the per-file floor, and the one-transaction limit (see g_limite).
enum Lado { kGrupo, kUmAUm, kPiso, kLimite, kLados };
inline const char* NomeLado(int lado) {
  static const char* const nomes[] = {"grouped", "one", "floor", "limit"};
  return nomes[lado];
}

// Whether the side runs the floor's code (the floor, or the limit).
inline bool LadoDoPiso(int lado) { return lado == kPiso || lado == kLimite; }

}  // namespace piso
