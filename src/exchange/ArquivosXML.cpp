#include "exchange/ArquivosXML.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "service/uFuncoes.h"
#include "base/uTexto.h"

namespace ArquivosXML {
namespace {

namespace fs = std::filesystem;

// "(%d) %s" from a system error number and the system's text for it.
std::string MensagemSistema(int erro) {
  char prefixo[32];
  std::snprintf(prefixo, sizeof prefixo, "(%d) ", erro);
  return prefixo + std::system_category().message(erro);
}

// A system call failed with errno; carries it to the one place that forms the message.
struct FalhaSistema {
  int erro;
};

[[noreturn]] void Falhar() { throw FalhaSistema{errno}; }

class Descritor {
 public:
  explicit Descritor(int fd) : fd_(fd) {}
  ~Descritor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  int fd() const { return fd_; }
  void Fechar() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Falhar();
  }

 private:
  int fd_;
};

void GravarTudo(int fd, const char* dados, size_t tamanho) {
  while (tamanho > 0) {
    const ssize_t n = ::write(fd, dados, tamanho);
    if (n < 0) {
      if (errno == EINTR) continue;
      Falhar();
    }
    dados += n;
    tamanho -= static_cast<size_t>(n);
  }
}

// Writes the bytes into a new file (replacing one of that name) and flushes it to disk.
void GravarArquivo(const std::string& caminho, const std::string& dados) {
  Descritor fd(::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.fd() < 0) Falhar();
  GravarTudo(fd.fd(), dados.data(), dados.size());
  if (::fsync(fd.fd()) != 0) Falhar();
  fd.Fechar();
}

// Flushes a folder, so that a rename within it survives a power cut.
void SincronizarPasta(const std::string& pasta) {
  Descritor fd(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd() < 0) Falhar();
  if (::fsync(fd.fd()) != 0 && errno != EINVAL) Falhar();
  fd.Fechar();
}

// Copies a file beside its destination under a hidden name, flushes it and renames it into
// place, so that the destination is never seen half-written.
void CopiarParaDestino(const std::string& origem, const std::string& pasta_destino, const std::string& nome) {
  const std::string parcial = pasta_destino + "." + nome + ".parcial";
  try {
    Descritor in(::open(origem.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd() < 0) Falhar();
    Descritor out(::open(parcial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.fd() < 0) Falhar();
    std::vector<char> bloco(1 << 16);
    for (;;) {
      const ssize_t n = ::read(in.fd(), bloco.data(), bloco.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        Falhar();
      }
      if (n == 0) break;
      GravarTudo(out.fd(), bloco.data(), static_cast<size_t>(n));
    }
    if (::fsync(out.fd()) != 0) Falhar();
    out.Fechar();
    if (::rename(parcial.c_str(), (pasta_destino + nome).c_str()) != 0) Falhar();
  } catch (const FalhaSistema&) {
    ::unlink(parcial.c_str());
    throw;
  }
}

bool NomeSimples(const std::string& nome) {
  return !nome.empty() && nome != "." && nome != ".." && nome.find('/') == std::string::npos &&
         nome.find('\0') == std::string::npos;
}

char Minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the entry exists and is not a folder (not following a link).
bool EntradaNaoPasta(const std::string& caminho) {
  struct stat st {};
  return ::lstat(caminho.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::string TextoErroSistema(const std::exception& erro) {
  int numero = EINVAL;
  if (const auto* g = dynamic_cast<const ErroGravacao*>(&erro)) numero = g->ErroSistema();
  else if (dynamic_cast<const std::bad_alloc*>(&erro)) numero = ENOMEM;
  return std::system_category().message(numero);
}

void SalvarArquivoXML(const XMLDocumento::TXMLDocumento& documento, const std::string& nome) {
  if (!NomeSimples(nome)) throw ErroGravacao("Nome de arquivo inválido \"" + nome + "\"", EINVAL);
  const std::string pasta_temporaria = uFuncoes::DiretorioTemporario();
  const std::string temporario = pasta_temporaria + nome;
  const std::string texto = documento.Texto();
  try {
    GravarArquivo(temporario, texto);
  } catch (const FalhaSistema& f) {
    throw ErroGravacao("Não foi possível gravar o arquivo \"" + temporario + "\": " + MensagemSistema(f.erro), f.erro);
  }

  const std::string pasta_final = uFuncoes::DiretorioReceber();
  const std::string final = pasta_final + nome;
  try {
    if (::rename(temporario.c_str(), final.c_str()) == 0) {
      SincronizarPasta(pasta_final);
      return;
    }
    if (errno != EXDEV) Falhar();
    CopiarParaDestino(temporario, pasta_final, nome);
    SincronizarPasta(pasta_final);
  } catch (const FalhaSistema& f) {
    const std::string mensagem =
        "ERRO: Não foi possível salvar o arquivo \"" + final + "\", MENSAGEM: " + MensagemSistema(f.erro);
    uFuncoes::GravarLog(uFuncoes::TTipoLog::ERRO, mensagem);
    throw ErroGravacao(mensagem, f.erro);
  }
  ExcluirArquivo(temporario);
}

void SalvarArquivoXML(const XMLDocumento::TXMLNode& raiz, const std::string& nome) {
  SalvarArquivoXML(*raiz.OwnerDocument(), nome);
}

void ExcluirArquivo(const std::string& caminho) noexcept {
  if (::unlink(caminho.c_str()) == 0) return;
  const int erro = errno;
  try {
    uFuncoes::GravarLog(uFuncoes::TTipoLog::ERRO, "ERRO: Não foi possível excluir o arquivo \"" + caminho +
                                                      "\", MENSAGEM: " + MensagemSistema(erro));
  } catch (...) {
    // Building the message can only fail for lack of memory; the log itself never throws.
  }
}

std::string LocalizarArquivo(const std::string& pasta, std::string_view nome) {
  if (nome.empty() || pasta.empty()) return {};
  const std::string base = pasta.back() == '/' ? pasta : pasta + "/";
  std::error_code ec;
  const std::string exato = base + std::string(nome);
  if (EntradaNaoPasta(exato)) return exato;

  std::string achado;
  fs::directory_iterator it(base, ec);
  if (ec) return {};
  for (const fs::directory_iterator fim; it != fim; it.increment(ec)) {
    if (ec) break;
    const std::string entrada = it->path().filename().string();
    if (!uTexto::IgualSemCaixa(entrada, nome)) continue;
    if (!EntradaNaoPasta(base + entrada)) continue;
    if (achado.empty() || entrada < achado) achado = entrada;
  }
  return achado.empty() ? std::string() : base + achado;
}

bool CorrespondeMascara(std::string_view nome, std::string_view mascara) {
  // Iterative glob with one backtrack point for the last '*'.
  size_t n = 0, m = 0, estrela = std::string_view::npos, volta = 0;
  while (n < nome.size()) {
    if (m < mascara.size() && (mascara[m] == '?' || Minuscula(mascara[m]) == Minuscula(nome[n]))) {
      ++n;
      ++m;
    } else if (m < mascara.size() && mascara[m] == '*') {
      estrela = m++;
      volta = n;
    } else if (estrela != std::string_view::npos) {
      m = estrela + 1;
      n = ++volta;
    } else {
      return false;
    }
  }
  while (m < mascara.size() && mascara[m] == '*') ++m;
  return m == mascara.size();
}

}  // namespace ArquivosXML
