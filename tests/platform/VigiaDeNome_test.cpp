#include "platform/VigiaDeNome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/BancoTeste.h"

namespace {

namespace fs = std::filesystem;
using plataforma::TVigiaDeNome;

void Escrever(const std::string& caminho, const std::string& texto) { std::ofstream(caminho, std::ios::app) << texto; }

struct Caso {
  const char* nome;
  std::function<void(const std::string& pasta)> acao;  // done in the folder holding "alvo.ini"
  bool mudou_com_conteudo;                              // watching the content as well
  bool mudou_so_nome;                                   // watching the name only
};

// What each change under the folder tells a watch on "alvo.ini", watching its content or only
// where the name leads.
TEST(VigiaDeNome, TellsWhatHappenedUnderTheNameAndNothingElse) {
  const Caso casos[] = {
      {"nothing", [](const std::string&) {}, false, false},
      {"written", [](const std::string& p) { Escrever(p + "alvo.ini", "x=1\n"); }, true, false},
      {"mode changed", [](const std::string& p) { fs::permissions(p + "alvo.ini", fs::perms::owner_read); }, true,
       false},
      {"another file written", [](const std::string& p) { Escrever(p + "outro.ini", "y"); }, false, false},
      {"another file deleted", [](const std::string& p) { fs::remove(p + "vizinho.txt"); }, false, false},
      {"a subfolder's file written", [](const std::string& p) { Escrever(p + "sub/alvo.ini", "z"); }, false, false},
      {"deleted", [](const std::string& p) { fs::remove(p + "alvo.ini"); }, true, true},
      {"renamed away", [](const std::string& p) { fs::rename(p + "alvo.ini", p + "alvo.bak"); }, true, true},
      {"replaced by a rename",
       [](const std::string& p) {
         Escrever(p + "novo.ini", "x=2\n");
         fs::rename(p + "novo.ini", p + "alvo.ini");
       },
       true, true},
      {"folder renamed", [](const std::string& p) { fs::rename(p, p.substr(0, p.size() - 1) + "-velha"); }, true, true},
      {"folder deleted", [](const std::string& p) { fs::remove_all(p); }, true, true},
  };
  for (const Caso& c : casos) {
    for (const bool conteudo : {true, false}) {
      SCOPED_TRACE(std::string(c.nome) + (conteudo ? ", content watched" : ", name only"));
      teste::PastaTemporaria base;
      const std::string pasta = base.Caminho() + "app/";
      fs::create_directories(pasta + "sub");
      Escrever(pasta + "alvo.ini", "x=0\n");
      Escrever(pasta + "vizinho.txt", "v");
      TVigiaDeNome vigia;
      ASSERT_TRUE(vigia.Vigiar(pasta + "alvo.ini", conteudo));
      c.acao(pasta);
      const bool esperado = conteudo ? c.mudou_com_conteudo : c.mudou_so_nome;
      EXPECT_EQ(esperado, vigia.Mudou());
      EXPECT_EQ(esperado, vigia.Mudou()) << "asked twice";
    }
  }
}

TEST(VigiaDeNome, OnceChangedStaysChangedUntilWatchedAgain) {
  teste::PastaTemporaria base;
  const std::string alvo = base.Caminho() + "alvo.ini";
  Escrever(alvo, "a");
  TVigiaDeNome vigia;
  ASSERT_TRUE(vigia.Vigiar(alvo, true));
  Escrever(alvo, "b");
  EXPECT_TRUE(vigia.Mudou());
  EXPECT_TRUE(vigia.Mudou());
  // Watching again drops what was heard before: the caller looks at the file right after.
  ASSERT_TRUE(vigia.Vigiar(alvo, true));
  EXPECT_FALSE(vigia.Mudou());
  // Watching another name in another folder hears that name only.
  fs::create_directories(base.Caminho() + "outra");
  const std::string outro = base.Caminho() + "outra/alvo.ini";
  Escrever(outro, "c");
  ASSERT_TRUE(vigia.Vigiar(outro, true));
  Escrever(alvo, "d");
  EXPECT_FALSE(vigia.Mudou());
  Escrever(outro, "e");
  EXPECT_TRUE(vigia.Mudou());
}

// Where the kernel does not see every change (here /proc, as on a network share) nothing is
// watched and every question is answered "changed"; and a quiet watch is trusted for a bounded
// time only, so that a folder above being renamed is caught by the caller's look.
TEST(VigiaDeNome, AnswersChangedWhereItCannotWatchAndOnceItsTrustRunsOut) {
  TVigiaDeNome vigia;
  EXPECT_TRUE(vigia.Mudou()) << "nothing watched yet";
  EXPECT_FALSE(vigia.Vigiar("/proc/self/status", true));
  EXPECT_TRUE(vigia.Mudou());

  teste::PastaTemporaria base;
  const std::string alvo = base.Caminho() + "alvo.ini";
  Escrever(alvo, "a");
  EXPECT_FALSE(vigia.Vigiar(base.Caminho() + "falta/alvo.ini", true)) << "a missing folder cannot be watched";
  EXPECT_TRUE(vigia.Mudou());
  fs::create_directories(base.Caminho() + "falta");
  EXPECT_TRUE(vigia.Vigiar(base.Caminho() + "falta/alvo.ini", true)) << "but it can as soon as it is there";
  ASSERT_TRUE(vigia.Vigiar(alvo, true));
  EXPECT_FALSE(vigia.Mudou());
  std::this_thread::sleep_for(std::chrono::nanoseconds(TVigiaDeNome::kConfiancaNs) + std::chrono::milliseconds(50));
  EXPECT_TRUE(vigia.Mudou());
}

}  // namespace
