/*
 * Runs TArquivoVigiado through lock, write and unlock cycles on files in a temporary folder, and
 * checks how TUltimaEscrita recognises a file unchanged since a registered write. Travar opens or
 * creates the file, locks it and fills a TEstadoArquivo; reads, writes and truncation come between
 * it and Destravar. The size in that status serves as the offset for appending, and the whole
 * status is what Confere judges. Each test keeps one TArquivoVigiado across its cycles, so a later
 * Travar meets whatever happened to the name while it was unlocked.
 */
#include "platform/ArquivoVigiado.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/BancoTeste.h"

namespace {

namespace fs = std::filesystem;
using plataforma::TArquivoVigiado;
using plataforma::TEstadoArquivo;
using plataforma::TUltimaEscrita;

// Called between Travar and Destravar. It reads at most 256 bytes from offset 0, ample for the
// short contents used here. The check is EXPECT because gtest's ASSERT macros need a function that
// returns void.
std::string Ler(TArquivoVigiado& arquivo) {
  char bytes[256];
  size_t n = 0;
  EXPECT_EQ(0, arquivo.LerEm(bytes, sizeof bytes, 0, n));
  return std::string(bytes, n);
}

TEST(ArquivoVigiado, CreatesTheFileTellsAMissingFolderAndYieldsToAnotherProgramsLock) {
  teste::PastaTemporaria base;
  const std::string pasta = base.Caminho() + "LOG/";
  const std::string caminho = pasta + "dia.txt";
  TArquivoVigiado arquivo;
  TEstadoArquivo estado;

  EXPECT_EQ(ENOENT, arquivo.Travar(caminho, estado)) << "no folder: nothing created";
  EXPECT_FALSE(fs::exists(pasta));
  fs::create_directories(pasta);
  ASSERT_EQ(0, arquivo.Travar(caminho, estado));
  EXPECT_EQ(0u, estado.tamanho);
  ASSERT_EQ(0, arquivo.GravarEm("abc\r\n", 0));

  // Another program's lock (flock locks belong to an open file, so a second opening stands for it).
  const int outro = ::open(caminho.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(outro, 0);
  // LOCK_NB matters: the holder is this same thread, so a blocking flock would hang the test.
  EXPECT_NE(0, ::flock(outro, LOCK_EX | LOCK_NB)) << "ours is held from Travar to Destravar";
  arquivo.Destravar();
  ASSERT_EQ(0, ::flock(outro, LOCK_EX | LOCK_NB));
  // The second opening holds the lock now, and Travar has to answer at once; waiting would never
  // end, as the unlock comes two statements later.
  EXPECT_EQ(EWOULDBLOCK, arquivo.Travar(caminho, estado));
  ASSERT_EQ(0, ::flock(outro, LOCK_UN));
  ::close(outro);

  ASSERT_EQ(0, arquivo.Travar(caminho, estado));
  EXPECT_EQ(5u, estado.tamanho) << "the status is taken under the lock";
  // Cuts the "\r\n" from the five bytes, leaving "abc".
  ASSERT_EQ(0, arquivo.Truncar(3));
  EXPECT_EQ("abc", Ler(arquivo));
  arquivo.Destravar();
}

// Whatever happens to the name, Travar writes where the name leads now.
TEST(ArquivoVigiado, OpensTheNameAgainWhenItNoLongerLeadsToTheFileHeld) {
  struct Caso {
    const char* nome;
    // Runs between two cycles, while the file is unlocked.
    std::function<void(const std::string& caminho)> acao;
    std::string depois;  // what the name then leads to
  } casos[] = {
      {"nothing", [](const std::string&) {}, "antigo"},
      {"deleted", [](const std::string& c) { fs::remove(c); }, ""},
      {"renamed away", [](const std::string& c) { fs::rename(c, c + ".bak"); }, ""},
      {"replaced by a rename",
       [](const std::string& c) {
         // The temporary stream closes at the end of this statement, so "novo" is on the file
         // before the rename.
         std::ofstream(c + ".novo") << "novo";
         fs::rename(c + ".novo", c);
       },
       "novo"},
      {"folder taken away",
       [](const std::string& c) {
         const fs::path pasta = fs::path(c).parent_path();
         // The old file lives on inside the renamed folder, so only looking the path up again
         // shows that the name now leads nowhere.
         fs::rename(pasta, pasta.string() + "-velha");
         fs::create_directories(pasta);
       },
       ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::PastaTemporaria base;
    fs::create_directories(base.Caminho() + "LOG");
    const std::string caminho = base.Caminho() + "LOG/dia.txt";
    TArquivoVigiado arquivo;
    TEstadoArquivo estado;
    ASSERT_EQ(0, arquivo.Travar(caminho, estado));
    ASSERT_EQ(0, arquivo.GravarEm("antigo", 0));
    arquivo.Destravar();

    c.acao(caminho);
    ASSERT_EQ(0, arquivo.Travar(caminho, estado));
    EXPECT_EQ(c.depois, Ler(arquivo));
    EXPECT_EQ(c.depois.size(), estado.tamanho);
    // Appends: "antigo" gives offset 6 and then "antigox"; an empty new file gives offset 0 and
    // "x".
    ASSERT_EQ(0, arquivo.GravarEm("x", estado.tamanho));
    arquivo.Destravar();
    // Read by name, not through arquivo, so a write that went to the old file would show here.
    EXPECT_EQ(c.depois + "x", teste::LerArquivo(caminho));
  }
}

TEST(UltimaEscrita, TellsTheFileAsOurWriteLeftItFromAnyOtherChange) {
  teste::PastaTemporaria base;
  const std::string caminho = base.Caminho() + "dia.txt";
  TArquivoVigiado arquivo;
  TEstadoArquivo estado;
  TUltimaEscrita ultima;
  ASSERT_EQ(0, arquivo.Travar(caminho, estado));
  EXPECT_FALSE(ultima.Confere(estado)) << "nothing registered";

  // Taken before the write, so that the file's times cannot lie before the registered start.
  const int64_t inicio = TUltimaEscrita::Relogio();
  ASSERT_EQ(0, arquivo.GravarEm("linha\r\n", 0));
  // estado still describes the empty file from before the write; the size after it, 7 for
  // "linha\r\n", is passed separately.
  ultima.Registrar(estado, 7, inicio);
  arquivo.Destravar();
  ASSERT_EQ(0, arquivo.Travar(caminho, estado));
  EXPECT_TRUE(ultima.Confere(estado));
  arquivo.Destravar();

  std::ofstream(caminho, std::ios::app) << "outra\r\n";
  ASSERT_EQ(0, arquivo.Travar(caminho, estado));
  EXPECT_FALSE(ultima.Confere(estado)) << "appended by another program";
  arquivo.Destravar();

  // Set back to the size we left and to a modification time before our write.
  fs::resize_file(caminho, 7);
  // With 7 bytes again the size no longer gives the change away; only the times can.
  fs::last_write_time(caminho, fs::last_write_time(caminho) - std::chrono::hours(1));
  ASSERT_EQ(0, arquivo.Travar(caminho, estado));
  EXPECT_EQ(7u, estado.tamanho);
  EXPECT_FALSE(ultima.Confere(estado)) << "the same size, an older time";

  ultima.Registrar(estado, 7, TUltimaEscrita::Relogio());
  EXPECT_FALSE(ultima.Confere(estado)) << "the file's times lie before the write registered";
  ultima.Esquecer();
  EXPECT_FALSE(ultima.Confere(estado));
  arquivo.Destravar();
}

}  // namespace
