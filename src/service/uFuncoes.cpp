#include "service/uFuncoes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Arquivos.h"
#include "platform/Systemd.h"
#include "service/FuncoesXML.h"
#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "base/uTexto.h"

namespace uFuncoes {
namespace {

// ---------------------------------------------------------------------------------------------
// The day's log file, kept in memory as the lines the file holds.
//
// Every write must leave the file exactly as reading it into a list of lines (split at CR LF,
// CR or LF), replacing or appending one line and writing the whole list back with CR LF after
// every line would. Doing that literally costs a read and a rewrite of the whole file per line.
// Instead the content is kept in memory together with what the file must look like if nothing
// else touched it since our last write: the same device and inode, the size we left, a
// modification time within the bracket of real-time clock readings taken right before and right
// after that write (the kernel stamps the file with a clock that is never ahead of the real-time
// one and lags it by at most a tick or two, which the bracket's start allows for), and a change
// time no later than the bracket's end. While the file passes, a new line is appended and a
// replaced line is rewritten in place; when anything else touched the file (another size,
// another file under the name, a time set back or later than our write), it is read again and,
// if its bytes are not in that canonical form, rewritten whole. Checking the times against our
// write's bracket, rather than reading the file's times back after it, spares a call per line.
// A change by another program that keeps the size and the inode and is stamped within the same
// tick of the kernel's clock as our write cannot be told apart.
//
// The search for an earlier line that contains the message goes through a signature of each
// line: 256 bits, one set for each 4-byte sequence the line holds (by a hash of the sequence). A
// line whose signature lacks a bit of the message's cannot contain it, so only the few lines
// that have them all are searched. The signatures are kept by groups of 64 lines, one 64-bit
// word per bit (bit j of a word standing for line j of the group), so testing a group for a bit
// is one AND; the message's rarest bits are tested first. That costs 32 bytes a line, so the
// lines and their index stay well under twice the size of the file (a typical line is some 80
// bytes), however many distinct messages the day brings.

int64_t Nanos(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

int64_t AgoraNanos() {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return Nanos(t);
}

// How far the clock the kernel stamps files with (the coarse real-time clock, read at each tick)
// may lag the real-time clock: two of its ticks.
int64_t AtrasoDoCarimbo() {
  static const int64_t atraso = [] {
    struct timespec r {};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &r) != 0 || Nanos(r) <= 0) return int64_t{20000000};
    return 2 * Nanos(r);
  }();
  return atraso;
}

// What the day's file looks like right after our last write.
struct Esperado {
  bool valido = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t tamanho = -1;
  int64_t inicio = 0;  // the real-time clock right before the write
  int64_t fim = 0;     // and right after it

  // Whether `st` is the file as we left it: the same file, the size we left, a modification
  // time within our write (allowing for the lag of the kernel's clock) and no change after it.
  bool Confere(const struct stat& st) const {
    const int64_t mtime = Nanos(st.st_mtim);
    return valido && st.st_dev == dev && st.st_ino == ino && st.st_size == tamanho &&
           mtime >= inicio - AtrasoDoCarimbo() && mtime <= fim && Nanos(st.st_ctim) <= fim;
  }
};

constexpr std::string_view kQuebra = "\r\n";

constexpr size_t kBits = 256;        // bits of a line's signature
constexpr size_t kLinhasGrupo = 64;  // lines per group of signatures (one word each)

// The signature bit of the 4-byte sequence at `p`.
size_t BitDe(const char* p) {
  uint32_t g;
  std::memcpy(&g, p, 4);
  return (g * 0x9E3779B1u) >> 24;
}

// The bits of every 4-byte sequence of `texto`.
std::array<uint64_t, kBits / 64> Assinatura(std::string_view texto) {
  std::array<uint64_t, kBits / 64> a{};
  for (size_t p = 0; p + 4 <= texto.size(); ++p) {
    const size_t b = BitDe(texto.data() + p);
    a[b / 64] |= uint64_t{1} << (b % 64);
  }
  return a;
}

// Makes room for one more element without letting a vector grow by one each time.
template <typename V>
void ReservarUmMais(V& v) {
  if (v.size() == v.capacity()) v.reserve(std::max<size_t>(16, v.capacity() * 2));
}

class ArquivoDoDia {
 public:
  // Drops what is kept, returning its memory; the next write reads the file again. Never throws.
  void Esquecer() noexcept {
    FCaminho.clear();
    std::string().swap(FTexto);
    std::vector<size_t>().swap(FInicios);
    std::vector<uint64_t>().swap(FAssinaturas);
    FContagem.fill(0);
    FNoDiscoCanonico = false;
    FEsperado = Esperado{};
  }

  // Bytes in use for the day's file: its lines and their index. (Room reserved beyond that is
  // never touched, so the memory it takes is an address range, not resident memory.)
  size_t Memoria() const noexcept {
    return FTexto.size() + FInicios.size() * sizeof(size_t) + FAssinaturas.size() * sizeof(uint64_t);
  }

  // Writes one line into the file open as `fd` (locked by the caller; `st` its status, taken
  // under the lock), replacing the first line that contains `mensagem` when `procurar` is set.
  // Returns false when the file could not be written; the caller then forgets the kept content,
  // which may no longer match the file.
  bool Gravar(int fd, const struct stat& st, const std::string& caminho, std::string_view mensagem,
              std::string_view linha, bool procurar) {
    if (caminho != FCaminho || !FEsperado.Confere(st)) {
      if (!Carregar(fd, st)) return false;
      FCaminho = caminho;
    }
    const int64_t inicio = AgoraNanos();

    std::optional<size_t> alvo;
    if (procurar && !mensagem.empty()) alvo = Procurar(mensagem);

    if (alvo) {
      const size_t a = FInicios[*alvo];
      const size_t b = FimDaLinha(*alvo);
      const size_t antigo = b - a;
      Desindexar(*alvo);
      // Changed in place: should the file not take it, everything kept is forgotten.
      FTexto.replace(a, antigo, linha);
      if (antigo == linha.size()) {
        const bool ok = FNoDiscoCanonico ? GravarEm(fd, linha, a) : Regravar(fd, FTexto, 0);
        if (!ok) return false;
      } else {
        if (!Regravar(fd, FTexto, FNoDiscoCanonico ? a : 0)) return false;
        const ptrdiff_t delta = static_cast<ptrdiff_t>(linha.size()) - static_cast<ptrdiff_t>(antigo);
        for (size_t i = *alvo + 1; i < FInicios.size(); ++i)
          FInicios[i] = static_cast<size_t>(static_cast<ptrdiff_t>(FInicios[i]) + delta);
      }
      Indexar(*alvo);
    } else {
      ReservarUmMais(FInicios);
      const size_t inicio = FTexto.size();
      FTexto.append(linha).append(kQuebra);
      const bool ok =
          FNoDiscoCanonico ? GravarEm(fd, std::string_view(FTexto).substr(inicio), inicio) : Regravar(fd, FTexto, 0);
      if (!ok) {
        // A full disk may have taken part of the line: the file is cut back to its last whole
        // line, so that the next line does not continue a torn one.
        if (FNoDiscoCanonico) (void)::ftruncate(fd, static_cast<off_t>(inicio));
        return false;
      }
      FInicios.push_back(inicio);
      Indexar(FInicios.size() - 1);
    }
    FNoDiscoCanonico = true;

    // The file now holds exactly FTexto.
    FEsperado.valido = true;
    FEsperado.dev = st.st_dev;
    FEsperado.ino = st.st_ino;
    FEsperado.tamanho = static_cast<off_t>(FTexto.size());
    FEsperado.inicio = inicio;
    FEsperado.fim = AgoraNanos();
    return true;
  }

 private:
  size_t FimDaLinha(size_t i) const {
    return (i + 1 < FInicios.size() ? FInicios[i + 1] : FTexto.size()) - kQuebra.size();
  }
  std::string_view LinhaEm(size_t i) const {
    const size_t a = FInicios[i];
    return std::string_view(FTexto).substr(a, FimDaLinha(i) - a);
  }

  // Reads the file as a list of lines: each line ends at CR LF, CR or LF, and a break at the
  // very end does not begin another line. The file is read in blocks straight into the kept
  // form, so loading a large file never holds it twice.
  bool Carregar(int fd, const struct stat& st) {
    Esquecer();
    const size_t tamanho = static_cast<size_t>(st.st_size);
    FTexto.reserve(tamanho + tamanho / 16 + 64);
    FInicios.reserve(tamanho / 64 + 16);
    std::vector<char> bloco(std::min<size_t>(tamanho + 1, 1u << 20));
    bool canonico = true;
    bool em_linha = false;      // a line has begun and not ended
    bool depois_de_cr = false;  // the last byte was a CR that ended a line
    uint64_t lido = 0;
    for (;;) {
      size_t n = 0;
      if (plataforma::LerEm(fd, bloco.data(), bloco.size(), lido, n) != 0) return false;
      if (n == 0) break;
      lido += static_cast<uint64_t>(n);
      const char* p = bloco.data();
      const char* const fim = p + n;
      while (p < fim) {
        if (depois_de_cr) {
          depois_de_cr = false;
          if (*p == '\n') {  // the LF of a CR LF
            ++p;
            continue;
          }
          canonico = false;  // a CR alone
        }
        if (!em_linha) {
          ReservarUmMais(FInicios);
          FInicios.push_back(FTexto.size());
          em_linha = true;
        }
        const char* q = p;
        while (q < fim && *q != '\r' && *q != '\n') ++q;
        FTexto.append(p, static_cast<size_t>(q - p));
        p = q;
        if (p == fim) break;
        FTexto.append(kQuebra);
        em_linha = false;
        if (*p == '\r') {
          depois_de_cr = true;
        } else {
          canonico = false;  // an LF alone
        }
        ++p;
      }
    }
    if (depois_de_cr) canonico = false;
    if (em_linha) {
      FTexto.append(kQuebra);  // the last line had no break
      canonico = false;
    }
    FNoDiscoCanonico = canonico;
    FAssinaturas.reserve((FInicios.size() / kLinhasGrupo + 1) * kBits);
    for (size_t i = 0; i < FInicios.size(); ++i) Indexar(i);
    return true;
  }

  static bool GravarEm(int fd, std::string_view dados, size_t offset) {
    return plataforma::GravarTudoEm(fd, dados, offset) == 0;
  }

  // Writes `novo` from `desde` on (the bytes before it are already on disk) and cuts the file
  // at its end.
  static bool Regravar(int fd, const std::string& novo, size_t desde) {
    if (!GravarEm(fd, std::string_view(novo).substr(desde), desde)) return false;
    return ::ftruncate(fd, static_cast<off_t>(novo.size())) == 0;
  }

  void Indexar(size_t i) {
    const size_t grupo = i / kLinhasGrupo;
    if (FAssinaturas.size() < (grupo + 1) * kBits) {
      if (FAssinaturas.capacity() < (grupo + 1) * kBits)
        FAssinaturas.reserve(std::max((grupo + 1) * kBits, FAssinaturas.capacity() * 2));
      FAssinaturas.resize((grupo + 1) * kBits, 0);
    }
    const uint64_t marca = uint64_t{1} << (i % kLinhasGrupo);
    uint64_t* palavras = FAssinaturas.data() + grupo * kBits;
    const auto a = Assinatura(LinhaEm(i));
    for (size_t b = 0; b < kBits; ++b) {
      if (a[b / 64] & (uint64_t{1} << (b % 64))) {
        palavras[b] |= marca;
        ++FContagem[b];
      }
    }
  }

  void Desindexar(size_t i) {
    const uint64_t marca = uint64_t{1} << (i % kLinhasGrupo);
    uint64_t* palavras = FAssinaturas.data() + i / kLinhasGrupo * kBits;
    for (size_t b = 0; b < kBits; ++b) {
      if (palavras[b] & marca) {
        palavras[b] &= ~marca;
        --FContagem[b];
      }
    }
  }

  // The first line, from the top, that contains the message.
  std::optional<size_t> Procurar(std::string_view m) const {
    if (m.size() < 4) {
      // Too short for the signatures: scan. The message holds no line break, so a match found in
      // the whole text lies within one line.
      const void* p = ::memmem(FTexto.data(), FTexto.size(), m.data(), m.size());
      if (!p) return std::nullopt;
      const size_t pos = static_cast<size_t>(static_cast<const char*>(p) - FTexto.data());
      return static_cast<size_t>(std::upper_bound(FInicios.begin(), FInicios.end(), pos) - FInicios.begin()) - 1;
    }
    const auto a = Assinatura(m);
    std::array<uint16_t, kBits> bits;
    size_t nbits = 0;
    for (size_t b = 0; b < kBits; ++b) {
      if (a[b / 64] & (uint64_t{1} << (b % 64))) {
        if (FContagem[b] == 0) return std::nullopt;  // no line has it
        bits[nbits++] = static_cast<uint16_t>(b);
      }
    }
    // The rarest bits first: most groups drop out at the first AND or two.
    std::sort(bits.begin(), bits.begin() + nbits, [&](uint16_t x, uint16_t y) { return FContagem[x] < FContagem[y]; });

    const size_t linhas = FInicios.size();
    for (size_t grupo = 0; grupo * kLinhasGrupo < linhas; ++grupo) {
      const uint64_t* palavras = FAssinaturas.data() + grupo * kBits;
      uint64_t candidatas = ~uint64_t{0};
      for (size_t k = 0; k < nbits && candidatas != 0; ++k) candidatas &= palavras[bits[k]];
      while (candidatas != 0) {
        const size_t i = grupo * kLinhasGrupo + static_cast<size_t>(std::countr_zero(candidatas));
        candidatas &= candidatas - 1;
        const std::string_view l = LinhaEm(i);
        if (::memmem(l.data(), l.size(), m.data(), m.size())) return i;
      }
    }
    return std::nullopt;
  }

  std::string FCaminho;
  Esperado FEsperado;
  std::string FTexto;            // every line followed by CR LF, as the bytes of the file
  std::vector<size_t> FInicios;  // where each line begins in FTexto
  // Signatures by groups of kLinhasGrupo lines: word b of group g holds bit b of each line's.
  std::vector<uint64_t> FAssinaturas;
  std::array<uint32_t, kBits> FContagem{};  // how many lines have each bit
  bool FNoDiscoCanonico = false;            // the file's bytes equal FTexto
};

// The day's file stays open between lines, so that a line costs a lock, a look at the name, a
// write and an unlock rather than an open and a close as well. The name is looked at under the
// lock at every line: when it no longer leads to the file held open (deleted, renamed, replaced,
// another day or folder), the file held is closed and the name opened again, creating it (and
// LOG) if need be.
class ArquivoAberto {
 public:
  // Opens (or keeps) the file at `caminho` and locks it; `st` gets its status, taken under the
  // lock. Returns the descriptor, or -1 when the file cannot be opened or another program holds
  // its lock (it is left alone then).
  int Travar(const std::string& caminho, struct stat& st) {
    if (FFd >= 0) {
      if (caminho == FCaminho) {
        if (!Trancar()) return -1;
        if (::stat(caminho.c_str(), &st) == 0 && st.st_dev == FDev && st.st_ino == FIno) return FFd;
      }
      Fechar();
    }
    int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT) {
      // LOG is created when a line finds it missing, rather than looked for at every line.
      (void)uDiretorios::DiretorioLog();
      fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) return -1;
    FFd = fd;
    FCaminho = caminho;
    if (!Trancar() || ::fstat(FFd, &st) != 0) {
      Fechar();
      return -1;
    }
    FDev = st.st_dev;
    FIno = st.st_ino;
    return FFd;
  }

  void Destravar() noexcept {
    if (FFd >= 0) (void)::flock(FFd, LOCK_UN);
  }

  // Closes the file (which also drops its lock). Never throws.
  void Fechar() noexcept {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FCaminho.clear();
  }

 private:
  // A file locked by another program is left alone; a file system without locks is written all
  // the same.
  bool Trancar() const { return ::flock(FFd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

  int FFd = -1;
  std::string FCaminho;
  dev_t FDev = 0;
  ino_t FIno = 0;
};

std::mutex g_log_mutex;
ArquivoDoDia g_arquivo;
ArquivoAberto g_aberto;

// The paths of the day's log file and of the file of 15 months before, worked out again when the
// day or the application folder changes, not at every line.
struct NomesDoDia {
  int64_t dia = INT64_MIN;
  std::string aplicacao;  // the application folder they belong to
  std::string pasta;      // LOG/
  std::string hoje;       // LOG/LOG_yyyymmdd.TXT
  std::string antigo;     // the same 15 months before
};
NomesDoDia g_nomes;
std::atomic<uint64_t> g_linhas[6] = {};
std::atomic<bool> g_eco{false};

// The message as one readable line: the control characters its normalisation leaves (ESC, VT,
// FF, TAB, NUL, DEL, the C1 controls...) are written as '?', so that no message can break the
// line or drive the terminal of whoever reads the log. Malformed UTF-8 bytes are judged by the
// character they stand for, as the conversion to the file's code page reads them.
std::string SemControles(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  size_t pos = 0;
  while (pos < texto.size()) {
    const size_t antes = pos;
    const char32_t c = uTexto::ProximoCodigo(texto, pos);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      r.push_back('?');
    } else {
      r.append(texto, antes, pos - antes);
    }
  }
  return r;
}

// Writes the line (UTF-8, without its line break) to the standard streams it belongs on (see the
// header): `no_arquivo` tells whether the day's file took it.
void CopiarParaFluxos(TTipoLog tipo, const std::string& linha, bool no_arquivo) noexcept {
  try {
    // Whether standard error is the journal matters only for an ERRO line or a line the file did
    // not take.
    const bool journal = (!no_arquivo || tipo == TTipoLog::ERRO) && plataforma::ErroPadraoNoJournal();
    if (!no_arquivo || (tipo == TTipoLog::ERRO && journal)) {
      std::string s;
      if (journal) {
        s = plataforma::PrefixoJournal(tipo == TTipoLog::ERRO ? plataforma::TPrioridade::ERRO
                                                              : plataforma::TPrioridade::INFORMACAO);
      }
      s.append(linha).push_back('\n');
      (void)plataforma::GravarTudo(STDERR_FILENO, s);
    }
    if (g_eco.load()) (void)plataforma::GravarTudo(STDOUT_FILENO, linha + "\n");
  } catch (...) {
    // Out of memory: the line stays where it got.
  }
}

// The line's prefix, as the format "%s %-10s = " gives it from the time as hh:mm:ss and the
// category's name.
std::string Prefixo(DataHora::TDateTime agora, TTipoLog tipo) {
  std::string p = "00:00:00 ";
  const int partes[] = {agora.Hora(), agora.Minuto(), agora.Segundo()};
  for (size_t i = 0; i < 3; ++i) {
    p[i * 3] = static_cast<char>('0' + partes[i] / 10 % 10);
    p[i * 3 + 1] = static_cast<char>('0' + partes[i] % 10);
  }
  const std::string nome = NomeTipoLog(tipo);
  p += nome;
  if (nome.size() < 10) p.append(10 - nome.size(), ' ');
  p += " = ";
  return p;
}

void GravarLogSerializado(TTipoLog tipo, std::string_view mensagem) {
  // Both settings from one reading of config.ini, made at every write.
  const uConfigIni::TConfigFile::TOpcoesLog opcoes = uConfigIni::ConfigIni().OpcoesLog();
  if (tipo != TTipoLog::ERRO && !opcoes.Debug) return;

  const DataHora::TDateTime agora = DataHora::Agora();
  const std::string prefixo = Prefixo(agora, tipo);
  const std::string mensagem_utf8 = SemControles(FuncoesXML::NormalizarMensagem(mensagem));
  bool no_arquivo = false;
  try {
    std::string aplicacao = uDiretorios::DiretorioAplicacao();
    if (agora.Dias() != g_nomes.dia || aplicacao != g_nomes.aplicacao) {
      // Built whole before it replaces the names kept, so that a failure halfway leaves none of
      // it behind.
      NomesDoDia nomes;
      nomes.dia = agora.Dias();
      nomes.aplicacao = std::move(aplicacao);
      nomes.pasta = nomes.aplicacao + "LOG/";
      nomes.hoje = nomes.pasta + NomeArquivoLog(agora);
      nomes.antigo = nomes.pasta + NomeArquivoLog(agora.SomarMeses(-15));
      g_nomes = std::move(nomes);
      // The first line of the day deletes the file of 15 months before; later lines of that day
      // do not try again (a missing file or a failed deletion is ignored).
      ::unlink(g_nomes.antigo.c_str());
    }

    const std::string mensagem8 = uTexto::Para8Bits(mensagem_utf8, uTexto::TCharSet::WIN1252, '?');
    std::string linha = prefixo;
    linha += mensagem8;
    const bool procurar = opcoes.IgnorarRepetidos;

    const std::string& caminho = g_nomes.hoje;
    struct stat st;
    const int fd = g_aberto.Travar(caminho, st);
    if (fd >= 0) {
      try {
        no_arquivo = g_arquivo.Gravar(fd, st, caminho, mensagem8, linha, procurar);
      } catch (...) {
        no_arquivo = false;
      }
      if (no_arquivo) {
        g_aberto.Destravar();
      } else {
        g_arquivo.Esquecer();
        g_aberto.Fechar();
      }
    }
  } catch (...) {
    g_arquivo.Esquecer();
    g_aberto.Fechar();
  }
  CopiarParaFluxos(tipo, prefixo + mensagem_utf8, no_arquivo);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Log

std::string NomeArquivoLog(DataHora::TDateTime data) { return "LOG_" + data.Formatar("yyyymmdd") + ".TXT"; }

std::string NomeTipoLog(TTipoLog tipo) {
  switch (tipo) {
    case TTipoLog::NORMAL:
      return "NORMAL";
    case TTipoLog::BANCO:
      return "BANCO";
    case TTipoLog::SERVICO:
      return "SERVICO";
    case TTipoLog::ERRO:
      return "ERRO";
    case TTipoLog::ENVIAR:
      return "ENVIAR";
    case TTipoLog::RECEBER:
      return "RECEBER";
  }
  return {};
}

uint64_t ErrosGravados() noexcept { return LinhasGravadas(TTipoLog::ERRO); }

uint64_t LinhasGravadas(TTipoLog tipo) noexcept {
  const auto i = static_cast<size_t>(tipo);
  return i < std::size(g_linhas) ? g_linhas[i].load() : 0;
}

void DefinirEcoTerminal(bool ligado) noexcept { g_eco = ligado; }

void InformarProgresso(std::string_view arquivo, uint64_t feitos, uint64_t total) noexcept {
  if (!g_eco.load() || total <= kProgressoMinimo) return;
  try {
    std::string s =
        "\r" + std::string(arquivo) + ": " + std::to_string(feitos) + " de " + std::to_string(total) + " registros";
    if (feitos >= total) s += "\n";
    std::lock_guard<std::mutex> lock(g_log_mutex);
    (void)plataforma::GravarTudo(STDOUT_FILENO, s);
  } catch (...) {
  }
}

size_t MemoriaDoLog() noexcept {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  return g_arquivo.Memoria();
}

std::string MensagemDoErro(const std::exception_ptr& erro) noexcept {
  try {
    try {
      std::rethrow_exception(erro);
    } catch (const std::exception& x) {
      return x.what();
    } catch (...) {
      return "erro desconhecido";
    }
  } catch (...) {
    return {};
  }
}

void GravarLog(TTipoLog tipo, std::string_view mensagem) noexcept {
  if (const auto i = static_cast<size_t>(tipo); i < std::size(g_linhas)) ++g_linhas[i];
  try {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    try {
      GravarLogSerializado(tipo, mensagem);
    } catch (...) {
      g_arquivo.Esquecer();
      g_aberto.Fechar();
    }
  } catch (...) {
    // A log write that cannot be done is dropped: callers log from their own error handlers.
  }
}

void IniciarLog(int tipo) noexcept {
  try {
    if (!uConfigIni::ConfigIni().Debug()) return;
    GravarLog(TTipoLog::NORMAL, std::string(80, '-'));
    if (tipo == 0) {
      GravarLog(TTipoLog::NORMAL, ">>> Iniciando geração de logs");
      GravarLog(TTipoLog::NORMAL, ">>> - Diretório envio: " + uDiretorios::DiretorioReceber());
    } else if (tipo == 1) {
      GravarLog(TTipoLog::NORMAL, ">>> Iniciando atualização");
      GravarLog(TTipoLog::NORMAL, ">>> - Diretório recebimento: " + uDiretorios::DiretorioEnviar());
    } else {
      GravarLog(TTipoLog::NORMAL, ">>> Transação desconhecida");
    }
    GravarLog(TTipoLog::NORMAL, ">>> - Banco de dados: " + uConfigIni::ConfigIni().Conexao().GetStringConexao());
    GravarLog(TTipoLog::NORMAL, "");
  } catch (...) {
  }
}

void FinalizarLog() noexcept {
  try {
    if (!uConfigIni::ConfigIni().Debug()) return;
    GravarLog(TTipoLog::NORMAL, "");
    GravarLog(TTipoLog::NORMAL, ">>> TERMINADO");
    GravarLog(TTipoLog::NORMAL, std::string(80, '-'));
  } catch (...) {
  }
}

}  // namespace uFuncoes
