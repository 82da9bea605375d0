/*
 * Checks the text of the systemd unit, the writing and removal of the unit file, and the host that
 * turns signals into handler calls. The text tests start from one shared registration, change what
 * they need and search the text TextoUnidade builds. The folder tests point ORVENDO_PASTA_UNIDADES
 * at a temporary folder, so the unit file is written there. The host test runs ExecutarServico in
 * a second thread and sends real signals to its own process, which needs those signals blocked
 * before that thread starts.
 */
#include "platform/Servico.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/Arquivos.h"
#include "support/BancoTeste.h"

namespace {

using teste::Ler;

using plataforma::TRegistroServico;

// The base registration: only the executable varies here, and a test that needs another user or
// folder changes the returned copy.
TRegistroServico Registro(const std::string& executavel) {
  TRegistroServico r;
  r.nome = "Orvendo_IntegracaoPAFECF";
  r.descricao = "Orvendo integração Paf-ECF";
  r.executavel = executavel;
  r.dependencia = "firebird3.0.service";
  r.usuario = "orvendo";
  r.pasta = "/opt/orvendo";
  return r;
}

TEST(ServicoUnit, HoldsTheRegistrationOfTheService) {
  const std::string t = plataforma::TextoUnidade(Registro("/opt/orvendo/orvendo-integracao-pafecf"));
  // The closing newline in each expected text makes the value match to the end of its line, so
  // extra text after it fails the search.
  for (const char* linha :
       {"Description=Orvendo integração Paf-ECF\n", "Wants=firebird3.0.service\n", "After=network-online.target firebird3.0.service\n",
        "ExecStart=\"/opt/orvendo/orvendo-integracao-pafecf\"\n", "ExecReload=/bin/sh -c 'kill -HUP \"$$1\"' reload $MAINPID\n",
        "Restart=on-failure\n", "WantedBy=multi-user.target\n"}) {
    EXPECT_NE(t.find(linha), std::string::npos) << linha;
  }
  // Its own user, sandboxed, and it says when it is ready.
  for (const char* linha : {"\nType=notify\n", "\nUser=orvendo\n", "\nGroup=orvendo\n", "\nNoNewPrivileges=yes\n",
                            "\nProtectSystem=strict\n", "\nReadWritePaths=\"/opt/orvendo\"\n", "\nPrivateTmp=yes\n",
                            "\nProtectHome=yes\n", "\nRestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"}) {
    EXPECT_NE(t.find(linha), std::string::npos) << linha << t;
  }
  // First and last position are equal only when the text holds the key once; that it is there at
  // all was checked in the loop above.
  EXPECT_EQ(t.find("ReadWritePaths="), t.rfind("ReadWritePaths=")) << "the base folder is the only writable path";
  // The database is often on another machine: a missing local server's unit never stops the start.
  EXPECT_EQ(t.find("Requires="), std::string::npos) << t;
  // Never root, never without a user.
  for (const char* usuario : {"", "root", "orvendo\nUser=root", "0day"}) {
    // A fresh registration for each name. The one with a line break would otherwise write a second
    // User= line into the unit, turning the service into root's.
    TRegistroServico r = Registro("/opt/orvendo/app");
    r.usuario = usuario;
    EXPECT_THROW(plataforma::TextoUnidade(r), plataforma::ErroServico) << usuario;
  }
  // A stop waits for the cycle in progress however long it takes: no timeout ends in SIGKILL.
  EXPECT_NE(t.find("\nTimeoutStopSec=infinity\n"), std::string::npos) << t;
  // For a repeated setting of this kind systemd keeps the last one, so a second line could undo
  // the infinite wait.
  EXPECT_EQ(t.find("TimeoutStopSec="), t.rfind("TimeoutStopSec=")) << t;
  for (const char* corte : {"TimeoutSec=", "SendSIGKILL=", "FinalKillSignal=", "TimeoutAbortSec="}) {
    EXPECT_EQ(t.find(corte), std::string::npos) << corte;
  }
}

TEST(ServicoUnit, PathIsOneLiteralWord) {
  struct Caso {
    std::string caminho;
    std::string exec_start;
  };
  // systemd gives meaning to these characters inside ExecStart: % starts a specifier and $ a
  // variable, so both are doubled, and a quote or backslash takes a backslash. A folder named 100%
  // is therefore written 100%%, and the quotes around the path keep one with spaces as a single
  // word.
  const std::vector<Caso> casos = {
      {"/opt/minha loja/app", "ExecStart=\"/opt/minha loja/app\"\n"},
      {"/opt/100%/app", "ExecStart=\"/opt/100%%/app\"\n"},
      {"/opt/$HOME/app", "ExecStart=\"/opt/$$HOME/app\"\n"},
      {"/opt/a\"b\\c/app", "ExecStart=\"/opt/a\\\"b\\\\c/app\"\n"},
  };
  for (const auto& c : casos) {
    EXPECT_NE(plataforma::TextoUnidade(Registro(c.caminho)).find(c.exec_start), std::string::npos) << c.caminho;
  }
  EXPECT_THROW(plataforma::TextoUnidade(Registro("relativo/app")), plataforma::ErroServico);
  // A line break in the path would end ExecStart and begin a directive of its own, so it is
  // refused, not escaped.
  EXPECT_THROW(plataforma::TextoUnidade(Registro("/opt/a\nExecStartPre=/bin/rm")), plataforma::ErroServico);
}

class ServicoFolder : public ::testing::Test {
 protected:
  // Runs before each test, when FPasta already exists. TearDown clears the variable again so that
  // no later test sees a folder that is gone.
  void SetUp() override { ::setenv("ORVENDO_PASTA_UNIDADES", FPasta.Caminho().c_str(), 1); }
  void TearDown() override { ::unsetenv("ORVENDO_PASTA_UNIDADES"); }
  teste::PastaTemporaria FPasta;
};

TEST_F(ServicoFolder, InstallWritesAVerifiableUnitAndUninstallRemovesIt) {
  // The temporary folder's path ends in a slash and PastaUnidades gives none, which is why the
  // file name below is appended directly.
  EXPECT_EQ(plataforma::PastaUnidades() + "/", FPasta.Caminho());
  const std::string arquivo = FPasta.Caminho() + "Orvendo_IntegracaoPAFECF.service";
  std::ostringstream saida;
  // The running test binary serves as the executable, because systemd-analyze verify complains
  // about a command that does not exist.
  TRegistroServico r = Registro(std::filesystem::read_symlink("/proc/self/exe").string());
  r.pasta = std::filesystem::path(r.executavel).parent_path().string();
  plataforma::InstalarServico(r, false, saida);
  ASSERT_TRUE(std::filesystem::exists(arquivo));
  EXPECT_NE(saida.str().find(arquivo), std::string::npos);
  EXPECT_NE(Ler(arquivo).find("ExecStart=\"/"), std::string::npos);

  // The check by systemd itself runs only where the tool and the Firebird unit are present;
  // elsewhere the rest of the test still counts.
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") == 0 &&
      std::filesystem::exists("/lib/systemd/system/firebird3.0.service")) {
    const std::string cmd = "systemd-analyze verify '" + arquivo + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string relatorio;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) relatorio += buf;
    // pclose gives the command's exit status. Since the command sends its errors to standard
    // output, relatorio holds them too and explains a failure.
    EXPECT_EQ(::pclose(p), 0) << relatorio;
    EXPECT_EQ(relatorio.find("Orvendo_IntegracaoPAFECF"), std::string::npos) << relatorio;
  }

  // The same call is made twice: with true it removes the file and writes nothing, with false it
  // finds no file and reports that.
  std::ostringstream silencio;
  plataforma::DesinstalarServico("Orvendo_IntegracaoPAFECF", true, silencio);
  EXPECT_FALSE(std::filesystem::exists(arquivo));
  EXPECT_EQ(silencio.str(), "");
  // Removing what is not installed only says so.
  std::ostringstream de_novo;
  EXPECT_NO_THROW(plataforma::DesinstalarServico("Orvendo_IntegracaoPAFECF", false, de_novo));
  EXPECT_NE(de_novo.str().find("não estava instalado"), std::string::npos);
}

// Replaces the folder set by SetUp with one that does not exist; TearDown clears the variable
// whichever value it holds.
TEST_F(ServicoFolder, InstallIntoAFolderThatCannotBeWrittenFails) {
  ::setenv("ORVENDO_PASTA_UNIDADES", (FPasta.Caminho() + "nao-existe").c_str(), 1);
  std::ostringstream saida;
  EXPECT_THROW(plataforma::InstalarServico(Registro("/opt/x/app"), true, saida), plataforma::ErroServico);
}

// The host answers each signal in its own thread with the matching handler, in order.
TEST(ServicoHost, SignalsBecomeRequestsInOrder) {
  // Guards chamadas, which the host's thread fills while this thread waits on its size.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> chamadas;
  auto anotar = [&](const char* nome) {
    // The name is captured by value because the parameter is gone once anotar returns, while the
    // handler runs much later.
    return [&, nome] {
      std::lock_guard<std::mutex> l(m);
      chamadas.push_back(nome);
      cv.notify_all();
    };
  };
  plataforma::TManipuladoresServico h;
  h.Criar = anotar("criar");
  h.Iniciar = anotar("iniciar");
  h.Parar = anotar("parar");
  h.Pausar = anotar("pausar");
  h.Continuar = [&] {
    anotar("continuar")();
    throw std::runtime_error("a handler's error never ends the host");
  };
  // As in the process, no other thread may take the signals: block them here too.
  sigset_t sinais, anterior;
  sigemptyset(&sinais);
  // A new thread inherits the signal mask, so this must come before the host's thread is created.
  // Left unblocked, SIGTERM could end the whole test process.
  for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP}) sigaddset(&sinais, s);
  ::pthread_sigmask(SIG_BLOCK, &sinais, &anterior);
  int resultado = -1;
  std::thread host([&] { resultado = plataforma::ExecutarServico(h); });
  auto esperar = [&](size_t n) {
    std::unique_lock<std::mutex> l(m);
    // The condition is tested before sleeping, so a call recorded earlier is not missed.
    return cv.wait_for(l, std::chrono::seconds(30), [&] { return chamadas.size() >= n; });
  };
  // Creation and start need no signal, so two calls are expected before the first one is sent.
  ASSERT_TRUE(esperar(2));
  struct Passo {
    int sinal;
    size_t total;  // handler calls expected once the signal is answered
  };
  // A continue while running and a pause while paused are no requests.
  const Passo passos[] = {{SIGUSR2, 2}, {SIGUSR1, 3}, {SIGUSR1, 3}, {SIGUSR2, 4}, {SIGHUP, 6}, {SIGTERM, 7}};
  // The total stays at 2 for the continue while running, then pausing gives 3, the repeated pause
  // adds nothing, continuing gives 4, SIGHUP adds a pause and a continue for 6, and SIGTERM ends
  // with 7.
  for (const Passo& p : passos) {
    ::kill(::getpid(), p.sinal);
    // The total is already 2, so esperar would return at once. Without this pause SIGUSR1 could be
    // pending together with SIGUSR2 and be taken first, and the continue would then count as a
    // request.
    if (p.sinal == SIGUSR2 && p.total == 2) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(esperar(p.total)) << "signal " << p.sinal;
  }
  host.join();
  ::pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
  // Read only after the join, since the host's thread writes it without the mutex.
  EXPECT_EQ(resultado, 0);
  // The waits above ask for at least a number of calls; comparing the whole list also catches a
  // call too many.
  EXPECT_EQ(chamadas,
            (std::vector<std::string>{"criar", "iniciar", "pausar", "continuar", "pausar", "continuar", "parar"}));
}

}  // namespace
