#include "platform/Arquivos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/BancoTeste.h"

namespace {

namespace fs = std::filesystem;

mode_t Modo(const std::string& caminho) {
  struct stat st {};
  ::stat(caminho.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Arquivos, WholeAndAtomicWritesLeaveTheBytesAndTheModeAskedFor) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "a.txt";
  const mode_t antes = ::umask(077);
  plataforma::GravarArquivo(arquivo, "um", 0644);
  ::umask(antes);
  EXPECT_EQ(teste::LerArquivo(arquivo), "um");
  EXPECT_EQ(Modo(arquivo), 0644u) << "the mode asked for, whatever the umask";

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
  std::vector<std::string> lista{"sobra"};
  plataforma::ListarArquivos(pasta.Caminho() + "PV_*.XML", lista);
  std::sort(lista.begin(), lista.end());
  EXPECT_EQ(lista, (std::vector<std::string>{pasta.Caminho() + "PV_1.XML", pasta.Caminho() + "PV_PASTA.XML",
                                             pasta.Caminho() + "pv_2.xml"}));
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
  EXPECT_FALSE(plataforma::CorrespondeMascara("A.XML", "[A].XML"));
}

TEST(Arquivos, EntriesLookedAtRemovedAndMade) {
  teste::PastaTemporaria pasta;
  const std::string arquivo = pasta.Caminho() + "a.txt", sub = pasta.Caminho() + "sub", elo = pasta.Caminho() + "elo";
  plataforma::GravarArquivo(arquivo, "abc");
  fs::permissions(arquivo, static_cast<fs::perms>(0640));  // whatever the umask
  ASSERT_EQ(plataforma::CriarPasta(sub, 0750), 0);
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
  EXPECT_EQ(plataforma::ExaminarEntrada(elo, true).tipo, TTipo::Pasta);
  const plataforma::TEntrada nada = plataforma::ExaminarEntrada(pasta.Caminho() + "nada");
  EXPECT_EQ(nada.erro, ENOENT);
  EXPECT_EQ(nada.tipo, TTipo::Nenhum);

  EXPECT_EQ(plataforma::RemoverArquivo(elo), 0);
  EXPECT_TRUE(fs::is_directory(sub)) << "removing the link leaves its folder";
  EXPECT_EQ(plataforma::RemoverArquivo(arquivo), 0);
  EXPECT_EQ(plataforma::RemoverArquivo(arquivo), ENOENT);
}

}  // namespace
