#include "app/Instalacao.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

#include "platform/ArquivoAberto.h"
#include "platform/Arquivos.h"
#include "platform/EventoNomeado.h"
#include "service/uDiretorios.h"

namespace Instalacao {

namespace {

constexpr const char* kConfigMinimo =
    "; Configuração do serviço Orvendo integração PAF-ECF (veja config.ini.exemplo).\r\n"
    "[GERAL]\r\n"
    "LogDetalhado=0\r\n"
    "IntervaloMonitoracao=30\r\n"
    "[BANCO_DADOS]\r\n"
    "Ip=localhost\r\n"
    "Porta=3050\r\n"
    "Caminho=\r\n"
    "Senha=\r\n";

void Erro(const std::string& texto) { throw std::runtime_error(texto + ": " + plataforma::TextoErroSistema(errno)); }

bool Root(const Verificacao::TUsuario& u) { return ::geteuid() == 0 && u.existe; }

// Gives the file or folder to the user, without following a link.
void Entregar(const std::string& caminho, const Verificacao::TUsuario& u) {
  if (::lchown(caminho.c_str(), u.uid, u.gid) != 0) Erro("Não foi possível entregar \"" + caminho + "\" a " + u.nome);
}

}  // namespace

void PrepararBase(const Verificacao::TUsuario& usuario) {
  if (!Root(usuario)) return;
  const std::string base = uDiretorios::DiretorioAplicacao();
  for (const char* nome :
       {"LOG", "ARQUIVOS", "ARQUIVOS/ENVIAR", "ARQUIVOS/RECEBER", "ARQUIVOS/TMP", plataforma::kPastaEventos}) {
    const std::string pasta = base + nome;
    if (::mkdir(pasta.c_str(), 0750) != 0 && errno != EEXIST) Erro("Não foi possível criar \"" + pasta + "\"");
    struct stat st {};
    if (::lstat(pasta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      throw std::runtime_error("\"" + pasta + "\" não é uma pasta");
    }
    Entregar(pasta, usuario);
    // The wake-up channel's folder: nobody but the service user may write it.
    if (std::string(nome) == plataforma::kPastaEventos && ::chmod(pasta.c_str(), 0750) != 0) {
      Erro("Não foi possível ajustar \"" + pasta + "\"");
    }
  }
  const std::string trava = base + "ciclo.lock";
  const int fd = ::open(trava.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) Erro("Não foi possível criar \"" + trava + "\"");
  ::close(fd);
  Entregar(trava, usuario);
}

std::string CriarConfigIni(const Verificacao::TUsuario& usuario) {
  const std::string base = uDiretorios::DiretorioAplicacao();
  const std::string arquivo = base + "config.ini";
  struct stat st {};
  if (::lstat(arquivo.c_str(), &st) == 0) return {};
  std::string texto = kConfigMinimo;
  try {
    if (std::optional<plataforma::TArquivoAberto> exemplo =
            plataforma::TArquivoAberto::Abrir(base + "config.ini.exemplo")) {
      std::string lido;
      char bloco[65536];
      for (size_t n; (n = exemplo->Ler(lido.size(), bloco, sizeof bloco)) > 0 && lido.size() < (1u << 20);) {
        lido.append(bloco, n);
      }
      if (!lido.empty()) texto = lido;
    }
  } catch (const plataforma::ErroArquivo&) {
    // No usable sample: the minimal text.
  }
  const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) Erro("Não foi possível criar \"" + arquivo + "\"");
  const int erro = plataforma::GravarTudo(fd, texto);
  const bool ok =
      erro == 0 && ::fchmod(fd, 0600) == 0 && (!Root(usuario) || ::fchown(fd, usuario.uid, usuario.gid) == 0);
  ::close(fd);
  if (!ok) {
    ::unlink(arquivo.c_str());
    if (erro != 0) errno = erro;
    Erro("Não foi possível gravar \"" + arquivo + "\"");
  }
  return arquivo;
}

}  // namespace Instalacao
