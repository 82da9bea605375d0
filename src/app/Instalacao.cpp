/*
 * Prepares the base folder for the service and tells what keeps its exchange folders from working.
 * One table of folders, with owner, group, mode and default ACL, drives both sides: PrepararBase
 * applies it as root, and ProblemasDeTroca compares the folders on disk with it without changing
 * them, so a changed row reaches both. The back office's group must exist before either can use
 * the table. The first config.ini comes from a separate step.
 */
#include "app/Instalacao.h"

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

// Does not return. Callers come here with a nonzero error number, since 0 from the platform calls
// they test means success.
void Erro(const std::string& texto, int erro) {
  throw std::runtime_error(texto + ": " + plataforma::TextoErroSistema(erro));
}

// Being root is not enough: UsuarioServico falls back to the process's own user with existe false,
// and then there is no service account to give files to.
bool Root(const Verificacao::TUsuario& u) { return plataforma::UsuarioEfetivo() == 0 && u.existe; }

// Gives the file or folder to the user, without following a link.
void Entregar(const std::string& caminho, const Verificacao::TUsuario& u) {
  if (const int erro = plataforma::EntregarArquivo(caminho, {u.uid, u.gid})) {
    Erro("Não foi possível entregar \"" + caminho + "\" a " + u.nome, erro);
  }
}

}  // namespace

// Parents come before their children, so ARQUIVOS exists when PrepararBase reaches
// ARQUIVOS/ENVIAR. The leading 2 in 02770 is setgid, which makes new files take the folder's
// group. A default ACL replaces the umask: a file created with 0666 under entrega ends with 7 & 6
// = 6 (rw-) for owner, service user and group, and under temporaria with 0640.
std::vector<TPastaDeTrabalho> PastasDeTrabalho(uid_t usuario, gid_t grupo_usuario, gid_t grupo_retaguarda) {
  using plataforma::TEntradaAcl;
  using T = TEntradaAcl::TTipo;
  // Files created in a delivery folder: rw- for their creator, the service user and the group.
  const std::vector<TEntradaAcl> entrega = {
      {T::DONO, 0, 7}, {T::USUARIO, usuario, 7}, {T::GRUPO_DONO, 0, 7}, {T::MASCARA, 0, 7}, {T::OUTROS, 0, 0}};
  // Files the service writes before they go to RECEBER: readable by the group.
  const std::vector<TEntradaAcl> temporaria = {{T::DONO, 0, 7}, {T::GRUPO_DONO, 0, 5}, {T::OUTROS, 0, 0}};
  return {
      {"LOG", {usuario, grupo_usuario, 0750, {}}, false},
      {plataforma::kPastaEventos, {usuario, grupo_usuario, 0750, {}}, false},
      {"ARQUIVOS", {usuario, grupo_retaguarda, 02750, {}}, false},
      {"ARQUIVOS/ENVIAR", {usuario, grupo_retaguarda, 02770, entrega}, true},
      {"ARQUIVOS/RECEBER", {usuario, grupo_retaguarda, 02770, entrega}, true},
      {"ARQUIVOS/TMP", {usuario, grupo_retaguarda, 02750, temporaria}, false},
  };
}

std::string ComoRepararTroca() { return "rode como root: " + plataforma::CaminhoDoExecutavel() + " --preparar"; }

std::vector<std::string> ProblemasDeTroca(const Verificacao::TUsuario& usuario) {
  std::vector<std::string> problemas;
  const std::optional<gid_t> grupo = plataforma::GrupoPorNome(Verificacao::kGrupoRetaguarda);
  if (!grupo) {
    problemas.push_back(std::string("o grupo da retaguarda, ") + Verificacao::kGrupoRetaguarda +
                        ", não existe: o back office não tem como entregar nem buscar arquivos (groupadd --system " +
                        Verificacao::kGrupoRetaguarda + ")");
    return problemas;
  }
  const std::string base = uDiretorios::DiretorioAplicacao();
  for (const TPastaDeTrabalho& p : PastasDeTrabalho(usuario.uid, usuario.gid, *grupo)) {
    // LOG and ESTADO carry the service user's own group, so they are passed over when that differs
    // from the back office's.
    if (p.permissao.grupo != *grupo) continue;
    const std::string nome = "pasta de troca " + base + p.nome + "/: ";
    auto problema = [&](const std::string& texto) { problemas.push_back(nome + texto); };
    try {
      const std::optional<plataforma::TPastaLida> l = plataforma::LerPasta(base + p.nome);
      if (!l) {
        problema("não existe");
        continue;
      }
      if (!l->pasta) {
        problema("não é uma pasta (um link ou um arquivo no lugar dela)");
        continue;
      }
      // The group bits come from the table: 0070 for ENVIAR and RECEBER, 0050 for ARQUIVOS and
      // TMP. Extra group rights are not reported.
      const mode_t grupo_precisa = p.permissao.modo & 0070;
      if (l->dono != usuario.uid || (l->modo & 0700) != 0700) {
        problema("o usuário " + usuario.nome + " não é dono dela com acesso total");
      }
      if (l->grupo != *grupo || (l->modo & grupo_precisa) != grupo_precisa) {
        problema(std::string("o grupo ") + Verificacao::kGrupoRetaguarda + " perdeu o acesso a ela");
      }
      if ((l->modo & plataforma::kModoSetgid) == 0) {
        problema(std::string("sem o bit setgid, os arquivos criados nela não ficam do grupo ") +
                 Verificacao::kGrupoRetaguarda);
      }
      // A file the back office writes there, whatever its umask, must be readable by the service
      // and by the group's other members.
      if (p.entrega && (plataforma::PermissoesHerdadas(l->acl_padrao, usuario.uid, 0666) & 4) == 0) {
        problema("sem a ACL padrão que deixa o usuário " + usuario.nome + " ler o que o back office grava nela");
      }
      // Both bits are required here: an inherited r-- gives 4 & 6 = 4 and is reported, while the
      // service user's test above is content with read.
      if (p.entrega && (plataforma::PermissoesHerdadasGrupoDono(l->acl_padrao, 0666) & 6) != 6) {
        problema(std::string("sem a ACL padrão que deixa o grupo ") + Verificacao::kGrupoRetaguarda +
                 " ler e gravar os arquivos criados nela");
      }
    } catch (const std::exception& e) {
      problema(e.what());
    }
  }
  return problemas;
}

void PrepararBase(const Verificacao::TUsuario& usuario) {
  if (!Root(usuario)) return;
  const std::optional<gid_t> retaguarda = plataforma::GrupoPorNome(Verificacao::kGrupoRetaguarda);
  // Checked before the first folder is touched, so a missing group leaves the base folder as it
  // was.
  if (!retaguarda) {
    throw std::runtime_error(std::string("o grupo da retaguarda, ") + Verificacao::kGrupoRetaguarda +
                             ", não existe: crie-o (groupadd --system " + Verificacao::kGrupoRetaguarda +
                             ") e rode de novo como root");
  }
  const std::string base = uDiretorios::DiretorioAplicacao();
  for (const TPastaDeTrabalho& p : PastasDeTrabalho(usuario.uid, usuario.gid, *retaguarda)) {
    plataforma::AjustarPasta(base + p.nome, p.permissao);
  }
  const std::string trava = base + "ciclo.lock";
  if (const int erro = plataforma::CriarArquivoSeFaltar(trava, 0600)) {
    Erro("Não foi possível criar \"" + trava + "\"", erro);
  }
  // Runs even when the lock was already there, so one left by another owner goes to the service
  // user.
  Entregar(trava, usuario);
}

std::string CriarConfigIni(const Verificacao::TUsuario& usuario) {
  const std::string base = uDiretorios::DiretorioAplicacao();
  const std::string arquivo = base + "config.ini";
  if (plataforma::ExaminarEntrada(arquivo).erro == 0) return {};
  std::string texto = kConfigMinimo;
  try {
    if (std::optional<plataforma::TArquivoAberto> exemplo =
            plataforma::TArquivoAberto::Abrir(base + "config.ini.exemplo")) {
      std::string lido;
      char bloco[65536];
      // The offset is the length read so far. Reading stops at the end of the file or at 1 MiB,
      // sixteen full blocks of 64 KiB. The text is taken over after the loop, so a read error
      // halfway leaves the minimal one.
      for (size_t n; (n = exemplo->Ler(lido.size(), bloco, sizeof bloco)) > 0 && lido.size() < (1u << 20);) {
        lido.append(bloco, n);
      }
      if (!lido.empty()) texto = lido;
    }
  } catch (const plataforma::ErroArquivo&) {
    // No usable sample: the minimal text.
  }
  // Created only where nothing is, so that a link planted under the name sends nothing elsewhere.
  std::optional<plataforma::TDono> dono;
  // Without this the file would stay with root, and at mode 0600 the service user could not read
  // it.
  if (Root(usuario)) dono = plataforma::TDono{usuario.uid, usuario.gid};
  plataforma::GravarArquivoExclusivo(arquivo, texto, 0600, dono);
  return arquivo;
}

}  // namespace Instalacao
