#include "platform/Permissoes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BancoTeste.h"

namespace {

namespace fs = std::filesystem;
using plataforma::TEntradaAcl;
using T = TEntradaAcl::TTipo;

// A user and a group that own nothing on this machine.
constexpr uid_t kOutroUsuario = 54321;
constexpr gid_t kOutroGrupo = 54322;

// The delivery folder's default ACL: rw- for the creator, the named user and the owning group.
std::vector<TEntradaAcl> AclDeEntrega() {
  return {
      {T::DONO, 0, 7}, {T::USUARIO, kOutroUsuario, 7}, {T::GRUPO_DONO, 0, 7}, {T::MASCARA, 0, 7}, {T::OUTROS, 0, 0}};
}

// Whether a process of that user, with `gid` as its only group, can open the file for reading.
bool LegivelPor(const std::string& arquivo, uid_t uid, gid_t gid) {
  const pid_t filho = ::fork();
  if (filho == 0) {
    const gid_t grupos[] = {gid};
    if (::setgroups(1, grupos) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    const int fd = ::open(arquivo.c_str(), O_RDONLY);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(filho, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder made for the back office, owned by the service user: setgid, its group, and a default
// ACL that gives a file written there with umask 077 to the service user and the group all the
// same.
TEST(Permissoes, ADeliveryFolderGivesEveryNewFileToTheServiceUserAndTheGroupWhateverTheUmask) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away takes root";
  teste::PastaTemporaria base;
  fs::permissions(base.Caminho(), fs::perms(0755));
  const std::string pasta = base.Caminho() + "ENVIAR";
  plataforma::AjustarPasta(pasta, {kOutroUsuario, kOutroGrupo, 02770, AclDeEntrega()});

  const std::optional<plataforma::TPastaLida> lida = plataforma::LerPasta(pasta);
  ASSERT_TRUE(lida && lida->pasta);
  EXPECT_EQ(lida->dono, kOutroUsuario);
  EXPECT_EQ(lida->grupo, kOutroGrupo);
  EXPECT_EQ(lida->modo, 02770u);
  EXPECT_EQ(lida->acl_padrao, AclDeEntrega()) << "read back as written, in the kernel's order";

  // The back office's writer: another user, umask 077.
  const std::string arquivo = pasta + "/tb_clientes.xml";
  const pid_t filho = ::fork();
  if (filho == 0) {
    ::umask(077);
    const gid_t grupos[] = {kOutroGrupo};
    if (::setgroups(1, grupos) != 0 || ::setgid(kOutroGrupo + 1) != 0 || ::setuid(kOutroUsuario + 1) != 0) ::_exit(2);
    const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(filho, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a member of the group writes into the folder";
  struct stat st {};
  ASSERT_EQ(::stat(arquivo.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kOutroGrupo) << "the folder's group, by setgid";
  EXPECT_TRUE(LegivelPor(arquivo, kOutroUsuario, kOutroUsuario)) << "the named user reads it despite umask 077";
  EXPECT_TRUE(LegivelPor(arquivo, kOutroUsuario + 2, kOutroGrupo)) << "so does another member of the group";
  EXPECT_FALSE(LegivelPor(arquivo, kOutroUsuario + 2, kOutroGrupo + 2)) << "nobody else";

  // Set again without a default ACL and another mode: the ACL goes, the mode is the one asked.
  plataforma::AjustarPasta(pasta, {0, 0, 0750, {}});
  const std::optional<plataforma::TPastaLida> de_novo = plataforma::LerPasta(pasta);
  ASSERT_TRUE(de_novo);
  EXPECT_EQ(de_novo->modo, 0750u);
  EXPECT_TRUE(de_novo->acl_padrao.empty());
}

// Nothing follows a link: a link where the folder should be is refused and read as no folder.
TEST(Permissoes, ALinkOrAFileWhereTheFolderShouldBeIsRefused) {
  teste::PastaTemporaria base;
  const std::string alvo = base.Caminho() + "alvo";
  fs::create_directory(alvo);
  const std::string link = base.Caminho() + "ENVIAR";
  fs::create_directory_symlink(alvo, link);
  try {
    plataforma::AjustarPasta(link, {::geteuid(), ::getegid(), 0700, {}});
    FAIL() << "a link was followed";
  } catch (const plataforma::ErroArquivo& e) {
    EXPECT_EQ(e.ErroSistema(), ENOTDIR) << e.what();
  }
  const std::optional<plataforma::TPastaLida> lida = plataforma::LerPasta(link);
  ASSERT_TRUE(lida);
  EXPECT_FALSE(lida->pasta);
  EXPECT_FALSE(plataforma::LerPasta(base.Caminho() + "nada")) << "nothing at the path";
}

// What a new file's creator mode and the default ACL leave to a named user and the owning group.
TEST(Permissoes, InheritedPermissionsFollowTheMaskAndTheCreationMode) {
  const std::vector<TEntradaAcl> so_grupo = {{T::DONO, 0, 7}, {T::GRUPO_DONO, 0, 5}, {T::OUTROS, 0, 0}};
  const std::vector<TEntradaAcl> mascara_r = {
      {T::DONO, 0, 7}, {T::USUARIO, 7, 7}, {T::GRUPO_DONO, 0, 7}, {T::MASCARA, 0, 4}, {T::OUTROS, 0, 0}};
  struct Caso {
    std::vector<TEntradaAcl> acl;
    mode_t criacao;
    unsigned usuario7, grupo;
  } casos[] = {
      {AclDeEntrega(), 0666, 0, 6},  // user 7 is not named here
      {mascara_r, 0666, 4, 4},       // the mask limits both
      {mascara_r, 0600, 0, 0},       // a creation mode without group bits leaves nothing
      {so_grupo, 0644, 0, 4},        // no mask: the group entry and the mode
      {{}, 0666, 0, 0},              // no default ACL
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(plataforma::PermissoesHerdadas(c.acl, 7, c.criacao), c.usuario7);
    EXPECT_EQ(plataforma::PermissoesHerdadasGrupoDono(c.acl, c.criacao), c.grupo);
  }
  EXPECT_EQ(plataforma::PermissoesHerdadas(AclDeEntrega(), kOutroUsuario, 0666), 6u);
}

}  // namespace
