/*
 * Checks the file helpers of plataforma on a temporary folder: writing, listing by mask,
 * examining, creating, removing and giving away entries. Failures arrive in two ways: the atomic
 * and exclusive writes throw ErroArquivo carrying the system's error number, while the calls that
 * create a folder or a missing file, remove a file or change its owner return that number, with 0
 * for success. Outcomes are mostly confirmed through stat, std::filesystem or a separate read. The
 * umask belongs to the whole process, so tests that change it put it back before their checks, and
 * the one that gives up root does so in a forked child.
 */
#include "platform/Arquivos.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BancoTeste.h"

namespace {

namespace fs = std::filesystem;

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. It follows
// links. If stat fails, the zeroed structure gives 0, which matches none of the modes expected
// here.
mode_t Modo(const std::string& caminho) {
  struct stat st {};
  ::stat(caminho.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Arquivos, WholeAndAtomicWritesLeaveTheBytesAndTheModeAskedFor) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "a.txt";
  // Under this umask a plain creation with 0644 would end as 0600, so the check below passes only
  // if the mode is set regardless of it.
  const mode_t antes = ::umask(077);
  plataforma::GravarArquivo(arquivo, "um", 0644);
  ::umask(antes);
  EXPECT_EQ(teste::LerArquivo(arquivo), "um");
  EXPECT_EQ(Modo(arquivo), 0644u) << "the mode asked for, whatever the umask";

  // Replaces a two-byte file of mode 0644: both the content and the mode must come from this call,
  // with nothing kept from the old file.
  plataforma::GravarArquivoAtomico(arquivo, std::string(100000, 'x'), 0600);
  EXPECT_EQ(teste::LerArquivo(arquivo), std::string(100000, 'x'));
  EXPECT_EQ(Modo(arquivo), 0600u);
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(pasta.Caminho())) nomes.push_back(e.path().filename().string());
  EXPECT_EQ(nomes, std::vector<std::string>{"a.txt"}) << "no temporary file is left beside it";

  // A failure names the file and carries the failing call's error number; the target is untouched.
  try {
    plataforma::GravarArquivoAtomico(pasta.Caminho() + "falta/b.txt", "x");
    FAIL() << "a missing folder must fail";
  } catch (const plataforma::ErroArquivo& e) {
    EXPECT_EQ(e.ErroSistema(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("falta/"), std::string::npos) << e.what();
  }
}

TEST(Arquivos, ListingMatchesTheMaskWithoutRegardToCaseFilesAndFoldersAlike) {
  teste::PastaTemporaria pasta;
  for (const char* nome : {"PV_1.XML", "pv_2.xml", "PV_3.TXT", "XPV_4.XML"})
    plataforma::GravarArquivo(pasta.Caminho() + nome, "");
  fs::create_directory(pasta.Caminho() + "PV_PASTA.XML");
  // A leftover entry shows that the listing replaces the vector's contents instead of adding to
  // them.
  std::vector<std::string> lista{"sobra"};
  plataforma::ListarArquivos(pasta.Caminho() + "PV_*.XML", lista);
  // Directory order is unspecified. Sorting by bytes puts capitals first, hence "pv_2.xml" comes
  // last.
  std::sort(lista.begin(), lista.end());
  EXPECT_EQ(lista, (std::vector<std::string>{pasta.Caminho() + "PV_1.XML", pasta.Caminho() + "PV_PASTA.XML",
                                             pasta.Caminho() + "pv_2.xml"}));
  // The list still holds three names; a missing folder must empty it without raising an error.
  plataforma::ListarArquivos(pasta.Caminho() + "nao_existe/*.XML", lista);
  EXPECT_TRUE(lista.empty());
}

TEST(CorrespondeMascara, LikeWindows) {
  EXPECT_TRUE(plataforma::CorrespondeMascara("PV_0001.XML", "PV_*.XML"));
  EXPECT_TRUE(plataforma::CorrespondeMascara("pv_1.xml", "PV_*.XML"));
  EXPECT_TRUE(plataforma::CorrespondeMascara("PV_.XML", "PV_*.XML"));
  EXPECT_TRUE(plataforma::CorrespondeMascara("PV_A.B.XML", "PV_*.XML"));
  EXPECT_TRUE(plataforma::CorrespondeMascara("UP0012.SQL", "UP????.SQL"));
  EXPECT_FALSE(plataforma::CorrespondeMascara("PV_1.XML.bak", "PV_*.XML"));
  EXPECT_FALSE(plataforma::CorrespondeMascara("XPV_1.XML", "PV_*.XML"));
  EXPECT_FALSE(plataforma::CorrespondeMascara("DV_1.XML", "PV_*.XML"));
  EXPECT_FALSE(plataforma::CorrespondeMascara("UP12.SQL", "UP????.SQL"));
  // Brackets and backslashes are plain characters, as on a Windows share.
  EXPECT_TRUE(plataforma::CorrespondeMascara("[A].XML", "[A].XML"));
  // In a shell pattern "[A]" would be a set matching the single letter A; here the brackets must
  // be in the name itself.
  EXPECT_FALSE(plataforma::CorrespondeMascara("A.XML", "[A].XML"));
}

TEST(Arquivos, EntriesLookedAtRemovedAndMade) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "a.txt", sub = pasta.Caminho() + "sub", elo = pasta.Caminho() + "elo";
  plataforma::GravarArquivo(arquivo, "abc");
  fs::permissions(arquivo, static_cast<fs::perms>(0640));  // whatever the umask
  ASSERT_EQ(plataforma::CriarPasta(sub, 0750), 0);
  // An existing folder is reported, not taken as success, so a caller can tell whether it made the
  // folder.
  EXPECT_EQ(plataforma::CriarPasta(sub, 0750), EEXIST);
  fs::create_directory_symlink(sub, elo);

  using TTipo = plataforma::TEntrada::TTipo;
  const plataforma::TEntrada e = plataforma::ExaminarEntrada(arquivo);
  EXPECT_EQ(e.erro, 0);
  EXPECT_EQ(e.tipo, TTipo::Regular);
  EXPECT_EQ(e.tamanho, 3);
  EXPECT_EQ(e.modo, 0640u);
  EXPECT_NE(e.inode, 0u);
  EXPECT_EQ(plataforma::ExaminarEntrada(sub).tipo, TTipo::Pasta);
  EXPECT_EQ(plataforma::ExaminarEntrada(elo).tipo, TTipo::Outro) << "a link is not followed";
  // The second argument makes the examination follow the link, giving the type of the folder
  // behind it.
  EXPECT_EQ(plataforma::ExaminarEntrada(elo, true).tipo, TTipo::Pasta);
  // A missing entry comes back as a value, with the error in erro and the type Nenhum; nothing is
  // thrown.
  const plataforma::TEntrada nada = plataforma::ExaminarEntrada(pasta.Caminho() + "nada");
  EXPECT_EQ(nada.erro, ENOENT);
  EXPECT_EQ(nada.tipo, TTipo::Nenhum);

  EXPECT_EQ(plataforma::RemoverArquivo(elo), 0);
  EXPECT_TRUE(fs::is_directory(sub)) << "removing the link leaves its folder";
  EXPECT_EQ(plataforma::RemoverArquivo(arquivo), 0);
  // Removing a name that is already gone is an error the caller sees, not a silent success.
  EXPECT_EQ(plataforma::RemoverArquivo(arquivo), ENOENT);
}

// The two creations an installation makes where anything may already hold the name: the
// exclusive one writes only where nothing is, the other keeps what is there; neither follows a
// link, dangling or not.
TEST(Arquivos, ExclusiveAndIfMissingCreationsNeverFollowALink) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "arquivo", alvo = pasta.Caminho() + "alvo",
                    fora = pasta.Caminho() + "fora";
  plataforma::GravarArquivo(arquivo, "antes");
  plataforma::GravarArquivo(alvo, "do alvo");
  fs::create_symlink(alvo, pasta.Caminho() + "elo");
  fs::create_symlink(fora, pasta.Caminho() + "elo_pendente");
  fs::create_directory(pasta.Caminho() + "sub");
  struct Caso {
    const char* nome;
    // An existing regular file counts as success; a link gives ELOOP whether or not its target
    // exists, and a folder gives EISDIR.
    int se_faltar;  // what CriarArquivoSeFaltar answers
  } casos[] = {{"arquivo", 0}, {"elo", ELOOP}, {"elo_pendente", ELOOP}, {"sub", EISDIR}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string caminho = pasta.Caminho() + c.nome;
    try {
      // All four names are taken, so each must fail with EEXIST, the dangling link included: the
      // link itself occupies the name.
      plataforma::GravarArquivoExclusivo(caminho, "novo", 0600);
      ADD_FAILURE() << "written over an existing entry";
    } catch (const plataforma::ErroArquivo& e) {
      EXPECT_EQ(e.ErroSistema(), EEXIST);
      // rfind with position 0 looks only at the start, so this tests that the message begins with
      // this text; the detail after the parenthesis is left open.
      EXPECT_EQ(std::string(e.what()).rfind("Não foi possível criar \"" + caminho + "\": (", 0), 0u) << e.what();
    }
    EXPECT_EQ(plataforma::CriarArquivoSeFaltar(caminho, 0600), c.se_faltar);
  }
  EXPECT_EQ(teste::LerArquivo(arquivo), "antes") << "kept, not emptied";
  EXPECT_EQ(teste::LerArquivo(alvo), "do alvo");
  EXPECT_FALSE(fs::exists(fs::symlink_status(fora))) << "a dangling link creates nothing where it leads";

  // Where nothing is, both create: the exclusive one with the mode asked, whatever the umask.
  const mode_t antes = ::umask(0277);
  // The umask 0277 would reduce 0600 to 0400, taking even the owner's write permission, so the
  // 0600 checked below shows that the mode is set explicitly.
  plataforma::GravarArquivoExclusivo(pasta.Caminho() + "novo", "novo", 0600);
  const int criado = plataforma::CriarArquivoSeFaltar(pasta.Caminho() + "vazio", 0600);
  ::umask(antes);
  EXPECT_EQ(teste::LerArquivo(pasta.Caminho() + "novo"), "novo");
  EXPECT_EQ(Modo(pasta.Caminho() + "novo"), 0600u);
  EXPECT_EQ(criado, 0);
  EXPECT_EQ(fs::file_size(pasta.Caminho() + "vazio"), 0u);
}

// A file is given away as it is created, or afterwards by name, a link itself and never what it
// leads to; a creation whose owner cannot be given leaves nothing behind.
TEST(Arquivos, FilesAreGivenToTheirOwnerAndAFailedGiftLeavesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
  // Plain numbers are enough: the kernel does not ask that an account with these ids exist.
  constexpr uint32_t kUsuario = 54321, kGrupo = 54322;
  teste::PastaTemporaria pasta;
  // Lets the child below create its file after it has given up root; otherwise it would fail at
  // the creation and never reach the change of owner.
  fs::permissions(pasta.Caminho(), fs::perms(0777));
  const std::string novo = pasta.Caminho() + "novo", alvo = pasta.Caminho() + "alvo", elo = pasta.Caminho() + "elo";
  plataforma::GravarArquivoExclusivo(novo, "x", 0640, plataforma::TDono{kUsuario, kGrupo});
  struct stat st {};
  ASSERT_EQ(::stat(novo.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUsuario);
  EXPECT_EQ(st.st_gid, kGrupo);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  plataforma::GravarArquivo(alvo, "");
  fs::create_symlink(alvo, elo);
  EXPECT_EQ(plataforma::EntregarArquivo(elo, {kUsuario, kGrupo}), 0);
  // lstat reads the link's own owner, while the stat on alvo shows that the target still belongs
  // to root.
  ASSERT_EQ(::lstat(elo.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUsuario) << "the link is given";
  ASSERT_EQ(::stat(alvo.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "what it leads to is not";
  EXPECT_EQ(plataforma::EntregarArquivo(pasta.Caminho() + "nada", {kUsuario, kGrupo}), ENOENT);

  // Another user may create the file but not give it to root.
  const std::string recusado = pasta.Caminho() + "recusado";
  // Giving up root cannot be undone in a process, so a child does it. Its exit status tells the
  // outcome: 0 as expected, 2 root not given up, 3 another error or message, 4 no exception.
  const pid_t filho = ::fork();
  if (filho == 0) {
    // The order matters: once setuid has dropped root, the process may no longer change its
    // groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kGrupo) != 0 || ::setuid(kUsuario) != 0) ::_exit(2);
    try {
      plataforma::GravarArquivoExclusivo(recusado, "x", 0600, plataforma::TDono{0, 0});
    } catch (const plataforma::ErroArquivo& e) {
      // "gravar" instead of "criar" in the message shows that the file had been created and a
      // later step failed; with EPERM, that step is the change of owner.
      const bool gravar = std::string(e.what()).rfind("Não foi possível gravar \"" + recusado + "\": (", 0) == 0;
      ::_exit(e.ErroSistema() == EPERM && gravar ? 0 : 3);
    }
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(filho, &status, 0), filho);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // symlink_status examines the name itself, so even a link left there would count as something
  // left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(recusado))) << "the file is removed";
}

}  // namespace
