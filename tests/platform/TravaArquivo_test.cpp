/*
 * Checks the lock file that lets one holder in at a time. Travar gives an optional lock that is
 * released when the object is destroyed, so the tests control the holder through scopes and reset.
 * Waiting is tested with a second thread that asks for the same file while the first lock is held,
 * and EsperarAte bounds each wait for that thread. The last test puts other kinds of entries in
 * the file's place and compares the error text.
 */
#include "platform/TravaArquivo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "support/BancoTeste.h"

namespace {

namespace fs = std::filesystem;
using plataforma::ErroTrava;
using plataforma::TTravaArquivo;

// Waits until `condicao` holds; false after 30 s (a hang guard only).
template <typename F>
bool EsperarAte(F condicao) {
  // The steady clock keeps the limit right even if the system time is changed during the wait.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condicao()) {
    if (std::chrono::steady_clock::now() > limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class Trava : public ::testing::Test {
 protected:
  teste::PastaTemporaria FPasta;
  // Built from FPasta, so it must stay declared after it: members are initialised in the order of
  // declaration.
  const std::string FArquivo = FPasta.Caminho() + "ciclo.lock";
};

TEST_F(Trava, CreatesTheFileForItsOwnerAloneAndNeverDeletesIt) {
  {
    std::optional<TTravaArquivo> t = TTravaArquivo::Travar(FArquivo);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(FArquivo, t->Caminho());
    struct stat st {};
    // lstat looks at the entry itself, so a link in the file's place would not pass for a regular
    // file.
    ASSERT_EQ(0, ::lstat(FArquivo.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(::geteuid(), st.st_uid);
  }
  EXPECT_TRUE(fs::is_regular_file(FArquivo)) << "released, the file stays";
  // An existing file keeps its mode.
  fs::permissions(FArquivo, fs::perms(0644));
  { auto t = TTravaArquivo::Travar(FArquivo); }
  EXPECT_EQ(fs::perms(0644), fs::status(FArquivo).permissions());
}

TEST_F(Trava, ASecondHolderWaitsUntilTheFirstReleases) {
  // Without the second argument the wait has no way out; with one that keeps answering false it
  // could be abandoned but never is. Both must get the lock only after the release.
  for (const bool com_desistir : {false, true}) {
    SCOPED_TRACE(com_desistir ? "waiting by tries" : "waiting in the kernel");
    std::optional<TTravaArquivo> primeira = TTravaArquivo::Travar(FArquivo);
    ASSERT_TRUE(primeira.has_value());
    std::atomic<bool> segunda_travou{false};
    std::thread outro([&] {
      auto segunda =
          com_desistir ? TTravaArquivo::Travar(FArquivo, [] { return false; }) : TTravaArquivo::Travar(FArquivo);
      // The second lock is local to this function and is released when it returns, leaving the
      // file free for the next round.
      segunda_travou = segunda.has_value();
    });
    // Gives the other thread time to reach the lock. If it is slower than this, the check below
    // still passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(segunda_travou) << "the lock is held: the second must wait";
    // Destroying the first lock is what releases it and lets the second thread go on.
    primeira.reset();
    EXPECT_TRUE(EsperarAte([&] { return segunda_travou.load(); }));
    outro.join();
  }
}

TEST_F(Trava, GivingUpEndsTheWaitWithoutTheLock) {
  std::optional<TTravaArquivo> primeira = TTravaArquivo::Travar(FArquivo);
  std::atomic<bool> desistir{false};
  std::atomic<bool> fim{false};
  std::optional<TTravaArquivo> segunda;
  std::thread outro([&] {
    // The first lock is held to the end of the test, so only desistir can end this wait. The
    // result is read after the join.
    segunda = TTravaArquivo::Travar(FArquivo, [&] { return desistir.load(); });
    fim = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fim);
  desistir = true;
  EXPECT_TRUE(EsperarAte([&] { return fim.load(); }));
  outro.join();
  EXPECT_FALSE(segunda.has_value());
  EXPECT_TRUE(fs::exists(FArquivo));
}

// A link, a FIFO or a folder in the lock file's place is refused, naming it: the lock is never
// taken on (nor a file created at) another path, and a FIFO does not hold the caller.
TEST_F(Trava, ANameThatIsNotARegularFileIsRefused) {
  const std::string alvo = FPasta.Caminho() + "alvo";
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    const char* especie;
  };
  const Caso casos[] = {
      {"link to a file",
       [&] {
         std::ofstream(alvo) << "x";
         fs::create_symlink(alvo, FArquivo);
       },
       "link simbólico"},
      {"dangling link", [&] { fs::create_symlink(alvo, FArquivo); }, "link simbólico"},
      {"FIFO", [&] { ASSERT_EQ(0, ::mkfifo(FArquivo.c_str(), 0600)); }, "FIFO"},
      {"folder", [&] { fs::create_directory(FArquivo); }, "pasta"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    // Clears the entry left by the case before; remove_all deletes a link itself and not what it
    // points to.
    fs::remove_all(FArquivo);
    fs::remove_all(alvo);
    k.preparar();
    // For the dangling link this is false and must stay false: opening through the link with
    // creation allowed would make the target appear.
    const bool alvo_existia = fs::exists(alvo);
    std::atomic<bool> fim{false};
    std::string erro;
    // Runs in its own thread because opening a FIFO can block until the other end is opened; the
    // wait below then fails instead of hanging.
    std::thread t([&] {
      try {
        TTravaArquivo::Travar(FArquivo);
      } catch (const ErroTrava& e) {
        erro = e.what();
      }
      fim = true;
    });
    ASSERT_TRUE(EsperarAte([&] { return fim.load(); }));
    t.join();
    // If nothing was thrown, erro is still empty and the comparison fails.
    EXPECT_EQ("Arquivo de trava \"" + FArquivo + "\" não é um arquivo comum (" + k.especie + ")", erro);
    EXPECT_EQ(alvo_existia, fs::exists(alvo)) << "nothing is created through a link";
  }
  // A folder that cannot hold the file: the error names it.
  try {
    // The folder "nao" was never created, so the file cannot be opened or created there.
    TTravaArquivo::Travar(FPasta.Caminho() + "nao/existe.lock");
    ADD_FAILURE() << "no error";
  } catch (const ErroTrava& e) {
    EXPECT_NE(std::string(e.what()).find("Não foi possível abrir o arquivo de trava \"" + FPasta.Caminho() +
                                         "nao/existe.lock\""),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
