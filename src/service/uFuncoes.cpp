#include "service/uFuncoes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "service/FuncoesXML.h"
#include "service/uConfigIni.h"
#include "service/uTexto.h"

namespace uFuncoes {
namespace {

// ---------------------------------------------------------------------------------------------
// Folders

std::mutex g_dir_mutex;
std::string g_dir_definido;

std::string DiretorioDoExecutavel() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string s = ec ? std::string(".") : exe.parent_path().string();
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

std::string CriarPasta(std::string caminho) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(caminho).parent_path(), ec);
  return caminho;
}

// ---------------------------------------------------------------------------------------------
// The day's log file, kept in memory as the lines the file holds.
//
// Every write must leave the file exactly as reading it into a list of lines (split at CR LF,
// CR or LF), replacing or appending one line and writing the whole list back with CR LF after
// every line would. Doing that literally costs a read and a rewrite of the whole file per line.
// Instead the content is kept in memory together with the identity of the file as we left it
// (device, inode, size, modification and change times): while the file is unchanged, a new line
// is appended and a replaced line is rewritten in place; when anything else touched the file,
// it is read again and, if its bytes are not in that canonical form, rewritten whole.
//
// The search for an earlier line that contains the message goes through an index of the
// 4-byte sequences of every line: a message with a sequence that no line holds cannot match, so
// a new message costs a few hash look-ups instead of a scan of the whole day.

struct Identidade {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t tamanho = -1;
  int64_t mtime = 0;
  int64_t ctime = 0;
  bool operator==(const Identidade&) const = default;
};

Identidade IdentidadeDe(const struct stat& st) {
  Identidade id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.tamanho = st.st_size;
  id.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.ctime = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

constexpr std::string_view kQuebra = "\r\n";

uint32_t Grama(const char* p) {
  uint32_t g;
  std::memcpy(&g, p, 4);
  return g;
}

class ArquivoDoDia {
 public:
  // Drops what is kept; the next write reads the file again. Never throws.
  void Esquecer() noexcept {
    caminho_.clear();
    texto_.clear();
    texto_.shrink_to_fit();
    inicios_.clear();
    inicios_.shrink_to_fit();
    indice_.clear();
    postagens_ = 0;
  }

  // Writes one line into the file open as `fd` (locked by the caller), replacing the first line
  // that contains `mensagem` when `procurar` is set. Returns false when the file could not be
  // written; the caller then forgets the kept content.
  bool Gravar(int fd, const std::string& caminho, std::string_view mensagem, std::string_view linha,
              bool procurar) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if (caminho != caminho_ || IdentidadeDe(st) != id_) {
      if (!Carregar(fd, st)) return false;
      caminho_ = caminho;
    }

    std::optional<size_t> alvo;
    if (procurar && !mensagem.empty()) alvo = Procurar(mensagem);

    if (alvo) {
      const size_t a = inicios_[*alvo];
      const size_t b = FimDaLinha(*alvo);
      const size_t antigo = b - a;
      if (antigo == linha.size()) {
        // Same length: only the line's bytes change.
        if (!no_disco_canonico_) {
          std::string novo = texto_;
          novo.replace(a, antigo, linha);
          if (!Regravar(fd, novo, 0)) return false;
          texto_.swap(novo);
        } else {
          if (!GravarEm(fd, linha, a)) return false;
          texto_.replace(a, antigo, linha);
        }
      } else {
        std::string novo;
        novo.reserve(texto_.size() - antigo + linha.size());
        novo.append(texto_, 0, a).append(linha).append(texto_, b, std::string::npos);
        if (!Regravar(fd, novo, no_disco_canonico_ ? a : 0)) return false;
        texto_.swap(novo);
        const ptrdiff_t delta = static_cast<ptrdiff_t>(linha.size()) - static_cast<ptrdiff_t>(antigo);
        for (size_t i = *alvo + 1; i < inicios_.size(); ++i) inicios_[i] = static_cast<size_t>(static_cast<ptrdiff_t>(inicios_[i]) + delta);
      }
      Indexar(*alvo);
    } else {
      std::string acrescimo;
      acrescimo.reserve(linha.size() + 2);
      acrescimo.append(linha).append(kQuebra);
      inicios_.reserve(inicios_.size() + 1);
      texto_.reserve(texto_.size() + acrescimo.size());
      if (no_disco_canonico_) {
        if (!GravarEm(fd, acrescimo, texto_.size())) return false;
        texto_.append(acrescimo);
      } else {
        std::string novo = texto_ + acrescimo;
        if (!Regravar(fd, novo, 0)) return false;
        texto_.swap(novo);
      }
      inicios_.push_back(texto_.size() - acrescimo.size());
      Indexar(inicios_.size() - 1);
    }
    no_disco_canonico_ = true;

    if (::fstat(fd, &st) != 0) return false;
    id_ = IdentidadeDe(st);
    if (postagens_ > 4 * texto_.size() + 65536) ReconstruirIndice();
    return true;
  }

 private:
  size_t FimDaLinha(size_t i) const {
    return (i + 1 < inicios_.size() ? inicios_[i + 1] : texto_.size()) - kQuebra.size();
  }
  std::string_view LinhaEm(size_t i) const {
    const size_t a = inicios_[i];
    return std::string_view(texto_).substr(a, FimDaLinha(i) - a);
  }

  // Reads the file as a list of lines: each line ends at CR LF, CR or LF, and a break at the
  // very end does not begin another line.
  bool Carregar(int fd, const struct stat& st) {
    Esquecer();
    std::string bruto(static_cast<size_t>(st.st_size), '\0');
    size_t lido = 0;
    while (lido < bruto.size()) {
      const ssize_t n = ::pread(fd, bruto.data() + lido, bruto.size() - lido, static_cast<off_t>(lido));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      lido += static_cast<size_t>(n);
    }
    bruto.resize(lido);

    texto_.reserve(bruto.size() + bruto.size() / 16 + 2);
    size_t pos = 0;
    while (pos < bruto.size()) {
      size_t fim = bruto.find_first_of("\r\n", pos);
      if (fim == std::string::npos) fim = bruto.size();
      inicios_.push_back(texto_.size());
      texto_.append(bruto, pos, fim - pos).append(kQuebra);
      pos = fim;
      if (pos < bruto.size() && bruto[pos] == '\r') ++pos;
      if (pos < bruto.size() && bruto[pos] == '\n') ++pos;
    }
    no_disco_canonico_ = texto_ == bruto;
    ReconstruirIndice();
    return true;
  }

  static bool GravarEm(int fd, std::string_view dados, size_t offset) {
    size_t feito = 0;
    while (feito < dados.size()) {
      const ssize_t n = ::pwrite(fd, dados.data() + feito, dados.size() - feito, static_cast<off_t>(offset + feito));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      feito += static_cast<size_t>(n);
    }
    return true;
  }

  // Writes `novo` from `desde` on (the bytes before it are already on disk) and cuts the file
  // at its end.
  static bool Regravar(int fd, const std::string& novo, size_t desde) {
    if (!GravarEm(fd, std::string_view(novo).substr(desde), desde)) return false;
    return ::ftruncate(fd, static_cast<off_t>(novo.size())) == 0;
  }

  void Indexar(size_t i) {
    const std::string_view l = LinhaEm(i);
    const auto id = static_cast<uint32_t>(i);
    for (size_t p = 0; p + 4 <= l.size(); ++p) {
      std::vector<uint32_t>& v = indice_[Grama(l.data() + p)];
      if (v.empty() || v.back() != id) {
        v.push_back(id);
        ++postagens_;
      }
    }
  }

  void ReconstruirIndice() {
    indice_.clear();
    postagens_ = 0;
    for (size_t i = 0; i < inicios_.size(); ++i) Indexar(i);
  }

  // The first line, from the top, that contains the message.
  std::optional<size_t> Procurar(std::string_view m) const {
    if (m.size() < 4) {
      // Too short for the index: scan. The message holds no line break, so a match found in
      // the whole text lies within one line.
      const void* p = ::memmem(texto_.data(), texto_.size(), m.data(), m.size());
      if (!p) return std::nullopt;
      const size_t pos = static_cast<size_t>(static_cast<const char*>(p) - texto_.data());
      return static_cast<size_t>(std::upper_bound(inicios_.begin(), inicios_.end(), pos) - inicios_.begin()) - 1;
    }
    const std::vector<uint32_t>* menor = nullptr;
    for (size_t p = 0; p + 4 <= m.size(); ++p) {
      const auto it = indice_.find(Grama(m.data() + p));
      if (it == indice_.end()) return std::nullopt;
      if (!menor || it->second.size() < menor->size()) menor = &it->second;
    }
    // The list may name lines that have since been replaced, more than once and out of order:
    // each candidate is checked against the line as it is now.
    std::optional<size_t> melhor;
    for (const uint32_t id : *menor) {
      if (melhor && id >= *melhor) continue;
      const std::string_view l = LinhaEm(id);
      if (::memmem(l.data(), l.size(), m.data(), m.size())) melhor = id;
    }
    return melhor;
  }

  std::string caminho_;
  Identidade id_;
  std::string texto_;            // every line followed by CR LF, as the bytes of the file
  std::vector<size_t> inicios_;  // where each line begins in texto_
  std::unordered_map<uint32_t, std::vector<uint32_t>> indice_;
  size_t postagens_ = 0;
  bool no_disco_canonico_ = false;  // the file's bytes equal texto_
};

std::mutex g_log_mutex;
ArquivoDoDia g_arquivo;
std::atomic<uint64_t> g_erros{0};

void GravarLogSerializado(TTipoLog tipo, std::string_view mensagem) {
  uConfigIni::TConfigFile& config = uConfigIni::ConfigIni();
  if (tipo != TTipoLog::ERRO && !config.Debug()) return;

  const DataHora::TDateTime agora = DataHora::Agora();
  const std::string pasta = DiretorioLog();
  ::unlink((pasta + NomeArquivoLog(agora.SomarMeses(-15))).c_str());

  const std::string mensagem8 =
      uTexto::Para8Bits(FuncoesXML::NormalizarMensagem(mensagem), uTexto::TCharSet::WIN1252, '?');
  char prefixo[64];
  std::snprintf(prefixo, sizeof prefixo, "%s %-10s = ", agora.Formatar("hh:nn:ss").c_str(), NomeTipoLog(tipo).c_str());
  std::string linha = prefixo;
  linha += mensagem8;
  const bool procurar = config.IgnorarRepetidos();

  const std::string caminho = pasta + NomeArquivoLog(agora);
  const int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // A file locked by another program is left alone; the line is dropped.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return;
  }
  bool ok = false;
  try {
    ok = g_arquivo.Gravar(fd, caminho, mensagem8, linha, procurar);
  } catch (...) {
    ok = false;
  }
  if (!ok) g_arquivo.Esquecer();
  ::close(fd);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Folders

std::string DiretorioAplicacao() {
  {
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    if (!g_dir_definido.empty()) return g_dir_definido;
  }
  return DiretorioDoExecutavel();
}

void DefinirDiretorioAplicacao(const std::string& caminho) {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  g_dir_definido = caminho;
  if (!g_dir_definido.empty() && g_dir_definido.back() != '/') g_dir_definido.push_back('/');
}

std::string DiretorioLog() { return CriarPasta(DiretorioAplicacao() + "LOG/"); }
std::string DiretorioSchemas() { return CriarPasta(DiretorioAplicacao() + "SCHEMAS/"); }
std::string DiretorioArquivos() { return CriarPasta(DiretorioAplicacao() + "ARQUIVOS/"); }
std::string DiretorioTemporario() { return CriarPasta(DiretorioAplicacao() + "ARQUIVOS/TMP/"); }
std::string DiretorioReceber() { return CriarPasta(DiretorioAplicacao() + "ARQUIVOS/RECEBER/"); }
std::string DiretorioEnviar() { return CriarPasta(DiretorioAplicacao() + "ARQUIVOS/ENVIAR/"); }

// ---------------------------------------------------------------------------------------------
// Log

std::string NomeArquivoLog(DataHora::TDateTime data) { return "LOG_" + data.Formatar("yyyymmdd") + ".TXT"; }

std::string NomeTipoLog(TTipoLog tipo) {
  switch (tipo) {
    case TTipoLog::NORMAL: return "NORMAL";
    case TTipoLog::BANCO: return "BANCO";
    case TTipoLog::SERVICO: return "SERVICO";
    case TTipoLog::ERRO: return "ERRO";
    case TTipoLog::ENVIAR: return "ENVIAR";
    case TTipoLog::RECEBER: return "RECEBER";
  }
  return {};
}

uint64_t ErrosGravados() noexcept { return g_erros.load(); }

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
  if (tipo == TTipoLog::ERRO) ++g_erros;
  try {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    try {
      GravarLogSerializado(tipo, mensagem);
    } catch (...) {
      g_arquivo.Esquecer();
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
      GravarLog(TTipoLog::NORMAL, ">>> - Diretório envio: " + DiretorioReceber());
    } else if (tipo == 1) {
      GravarLog(TTipoLog::NORMAL, ">>> Iniciando atualização");
      GravarLog(TTipoLog::NORMAL, ">>> - Diretório recebimento: " + DiretorioEnviar());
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
