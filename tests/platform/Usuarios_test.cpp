#include "platform/Usuarios.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/BancoTeste.h"

namespace {

namespace fs = std::filesystem;

// A user is found by name with its ids, a name nobody has is no user, and the process finds
// itself again under the name it is given; a user without an entry is named by its id.
TEST(Usuarios, UsersAreLookedUpByNameAndTheProcessByItsIds) {
  const std::optional<plataforma::TUsuarioSistema> root = plataforma::UsuarioPorNome("root");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->nome, "root");
  EXPECT_EQ(root->uid, 0u);
  EXPECT_EQ(root->gid, 0u);
  for (const char* nome : {"orvendo-teste-ninguem", ""}) EXPECT_FALSE(plataforma::UsuarioPorNome(nome)) << nome;

  const plataforma::TUsuarioSistema eu = plataforma::UsuarioDoProcesso();
  EXPECT_EQ(eu.uid, ::geteuid());
  EXPECT_EQ(eu.gid, ::getegid());
  const std::optional<plataforma::TUsuarioSistema> de_novo = plataforma::UsuarioPorNome(eu.nome);
  ASSERT_TRUE(de_novo) << eu.nome;
  EXPECT_EQ(de_novo->uid, eu.uid);

  if (::geteuid() != 0) return;
  const pid_t filho = ::fork();
  if (filho == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(54322) != 0 || ::setuid(54321) != 0) ::_exit(2);
    const plataforma::TUsuarioSistema sem_nome = plataforma::UsuarioDoProcesso();
    ::_exit(sem_nome.nome == "54321" && sem_nome.uid == 54321 && sem_nome.gid == 54322 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(filho, &status, 0), filho);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a user without an entry, status " << status;
}

// Root asks as another user, in a child that takes that user's identity: each folder answers as
// its owner, group and mode say for that user, past the few folders one child answers for.
TEST(Usuarios, FoldersAreAskedAsTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "asking as another user takes root";
  const std::optional<plataforma::TUsuarioSistema> nobody = plataforma::UsuarioPorNome("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  teste::PastaTemporaria base;
  fs::permissions(base.Caminho(), fs::perms(0755));
  struct Caso {
    const char* nome;
    unsigned modo;
    bool do_usuario;        // owned by the user (else by root)
    bool grupo_do_usuario;  // of the user's primary group (else root's)
    bool gravavel;
  } casos[] = {
      {"alheia", 0755, false, false, false},
      {"propria_sem_escrita", 0500, true, false, false},
      {"sem_busca", 0666, true, false, false},  // writing takes searching too
      {"fechada", 0700, false, false, false},
      {"fechada/aberta", 0777, false, false, false},  // behind a folder the user cannot enter
      {"falta", 0, false, false, false},
      {"propria", 0700, true, false, true},
      {"do_grupo", 0770, false, true, true},
      {"aberta", 0777, false, false, true},  // answered by a second child
  };
  std::vector<std::string> pastas;
  std::vector<bool> esperado, existe;
  for (const Caso& c : casos) {
    const std::string pasta = base.Caminho() + c.nome;
    pastas.push_back(pasta);
    esperado.push_back(c.gravavel);
    existe.push_back(c.modo != 0);
    if (c.modo == 0) continue;
    fs::create_directory(pasta);
    ASSERT_EQ(::chown(pasta.c_str(), c.do_usuario ? nobody->uid : 0, c.grupo_do_usuario ? nobody->gid : 0), 0);
    fs::permissions(pasta, static_cast<fs::perms>(c.modo));
  }
  EXPECT_EQ(plataforma::PodeGravarNasPastas(*nobody, pastas), esperado);
  // Root itself may write in every folder that exists.
  EXPECT_EQ(plataforma::PodeGravarNasPastas(plataforma::UsuarioDoProcesso(), pastas), existe);
}

}  // namespace
