// End-to-end tests: the real executable, copied alone into a temporary base folder, against a
// throwaway database on the local server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "base/DataHora.h"
#include "base/uTexto.h"
#include "support/Arquivos.h"
#include "support/BancoTeste.h"
#include "support/Processo.h"

extern char** environ;

namespace {

using teste::Contar;
using teste::Escrever;
using teste::Ler;

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

bool EsperarAte(const std::function<bool()>& condicao, int segundos = 60) {
  const auto fim = Relogio::now() + std::chrono::seconds(segundos);
  while (Relogio::now() < fim) {
    if (condicao()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condicao();
}

struct Config {
  int intervalo = 30;
  bool ignorar_repetidos = false;
  int porta = 3050;
};

// A base folder holding a copy of the executable and a config.ini for the test database.
class Base : public ::testing::Test {
 protected:
  Base() {
    FExecutavel = FPasta.Caminho() + "orvendo-integracao-pafecf";
    fs::copy_file(ORV_BINARY_DIR "/orvendo-integracao-pafecf", FExecutavel);
    FEvento = "orvendo-teste-app-" + std::to_string(::getpid());
    Configurar({});
  }
  ~Base() override {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
  }

  void Configurar(const Config& c) {
    Escrever(FPasta.Caminho() + "config.ini",
             "[GERAL]\r\n" + teste::ModoGravacao() +
                 "LogDetalhado=1\r\nIgnorarRepetidos=" + std::to_string(c.ignorar_repetidos ? 1 : 0) +
                 "\r\nIntervaloMonitoracao=" + std::to_string(c.intervalo) +
                 "\r\nChaveSessao=abc123\r\n[BANCO_DADOS]\r\nIp=localhost\r\nPorta=" + std::to_string(c.porta) +
                 "\r\nCaminho=" + FBanco.Caminho() + "\r\nSenha=" + teste::SenhaSysdba() + "\r\n");
    // It holds a password: readable by its owner alone, or every start says so.
    ::chmod((FPasta.Caminho() + "config.ini").c_str(), 0600);
  }
  void Script(const std::string& nome, const std::string& texto) {
    fs::create_directories(FPasta.Caminho() + "SCRIPTS");
    Escrever(FPasta.Caminho() + "SCRIPTS/" + nome, texto);
  }

  pid_t Lancar(const std::vector<std::string>& args) {
    teste::TProcesso p;
    p.programa = FExecutavel;
    p.argumentos = args;
    p.ambiente = {{"ORVENDO_EVENTO", FEvento}, {"ORVENDO_PASTA_UNIDADES", FPasta.Caminho()}};
    p.saida = FPasta.Caminho() + "saida.txt";
    return teste::Iniciar(p);
  }
  // Runs to the end; returns the exit status.
  int Rodar(const std::vector<std::string>& args) {
    const pid_t pid = Lancar(args);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Saida() { return Ler(FPasta.Caminho() + "saida.txt"); }
  // Waits for a launched process to end; its exit status, or nullopt (and the process killed)
  // when it is still running after `segundos` (a hang guard only).
  static std::optional<int> Aguardar(pid_t pid, int segundos = 120) {
    int status = 0;
    const auto fim = Relogio::now() + std::chrono::seconds(segundos);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Relogio::now() > fim) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  static bool Rodando(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
  // Whether the process, once it runs the executable (before that it may still hold what the
  // test process had open), has the file open.
  bool TemAberto(pid_t pid, const std::string& arquivo) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) != fs::path(FExecutavel)) return false;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      std::error_code ec2;
      if (fs::read_symlink(fd.path(), ec2) == fs::path(arquivo)) return true;
    }
    return false;
  }
  // The banner lines of the log, in order, each as its message.
  std::vector<std::string> Banners() {
    std::vector<std::string> r;
    std::istringstream linhas(Log());
    std::string linha;
    while (std::getline(linhas, linha)) {
      for (const char* b : {">>> INICIANDO ATUALIZAÇÃO", ">>> INICIANDO GERAÇÃO DE LOGS", ">>> TERMINADO"}) {
        if (linha.find(b) != std::string::npos) r.push_back(b);
      }
    }
    return r;
  }

  void IniciarServico() {
    FPid = Lancar({});
    ASSERT_GT(FPid, 0);
  }
  // Sends the signal and waits for the service to end; returns its exit status.
  int Terminar(int sinal = SIGTERM) {
    ::kill(FPid, sinal);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool Vivo() { return FPid > 0 && ::waitpid(FPid, nullptr, WNOHANG) == 0; }

  std::string Log() {
    return uTexto::De8Bits(Ler(FPasta.Caminho() + "LOG/LOG_" + DataHora::Agora().Formatar("yyyymmdd") + ".TXT"),
                           uTexto::TCharSet::WIN1252);
  }
  // Export phases finished: each cycle that reached its end wrote one end banner after it.
  size_t CiclosCompletos() { return Contar(Log(), ">>> INICIANDO GERAÇÃO DE LOGS"); }

  // Attachments of the service process to the test database, seen from a new connection.
  int64_t ConexoesDoServico() {
    db::Conexao c(FBanco.Parametros());
    c.Abrir();
    db::Consulta q = c.Consultar(
        "select count(*) as n from mon$attachments where mon$remote_pid = :pid and "
        "mon$attachment_id <> current_connection",
        {{"PID", db::Valor(int64_t{FPid})}});
    return q.Inteiro("N");
  }
  int Versao() {
    db::Consulta q = FBanco.Conexao().Consultar("select versao_banco from tb_controle");
    return static_cast<int>(q.Inteiro("VERSAO_BANCO"));
  }
  // The version, or -1 before the first upgrade has made the version table.
  int VersaoOuNenhuma() {
    try {
      return Versao();
    } catch (const std::exception&) {
      return -1;
    }
  }

  teste::BancoTeste FBanco{true};
  teste::PastaTemporaria FPasta;
  std::string FExecutavel;
  std::string FEvento;
  pid_t FPid = 0;
};

TEST_F(Base, OneCycleInAFolderHoldingOnlyTheExecutableAndItsConfig) {
  Script("UP2088.SQL", "update tb_controle set versao_banco = 2088;\n");
  EXPECT_EQ(Rodar({"--ciclo"}), 0) << Saida();
  EXPECT_EQ(Versao(), 2088);
  const std::string log = Log();
  EXPECT_NE(log.find(">>> INICIANDO ATUALIZAÇÃO"), std::string::npos) << log;
  EXPECT_NE(log.find(">>> INICIANDO GERAÇÃO DE LOGS"), std::string::npos) << log;
  EXPECT_EQ(Contar(log, ">>> TERMINADO"), 2u) << "one end banner per phase\n" << log;
  EXPECT_EQ(log.find("ERRO"), std::string::npos) << log;
  EXPECT_EQ(log.find("NÃO SUPORTADA"), std::string::npos) << log;
  for (const char* pasta : {"LOG", "ARQUIVOS/ENVIAR", "ARQUIVOS/RECEBER"}) {
    EXPECT_TRUE(fs::is_directory(FPasta.Caminho() + pasta)) << pasta;
  }
  EXPECT_TRUE(fs::exists(FPasta.Caminho() + "LOG/ATUBD_" + DataHora::Agora().Formatar("yyyymmdd") + ".LOG"));
}

TEST_F(Base, MalformedScriptNameEndsTheCycleBeforeTheImports) {
  Script("UPDATE.SQL", "update tb_controle set versao_banco = 2088;\n");
  EXPECT_EQ(Rodar({"--ciclo"}), 1);
  const std::string log = Log();
  EXPECT_NE(log.find(">>> ERRO \"THREADMONITORAR.EXECUTEUPDATE\": 'DATE'"), std::string::npos) << log;
  EXPECT_EQ(log.find("INICIANDO ATUALIZAÇÃO"), std::string::npos) << log;
  EXPECT_EQ(log.find("INICIANDO GERAÇÃO"), std::string::npos) << log;
}

TEST_F(Base, DatabaseDownGivesOneErrorLinePerCycle) {
  Configurar({.intervalo = 1, .ignorar_repetidos = false, .porta = 1});
  EXPECT_EQ(Rodar({"--ciclo"}), 1);
  fs::remove_all(FPasta.Caminho() + "LOG");

  IniciarServico();
  const std::string erro = ">>> ERRO \"THREADMONITORAR.EXECUTEUPDATE\": ";
  ASSERT_TRUE(EsperarAte([&] { return Contar(Log(), erro) >= 3; })) << Log();
  // Nothing but that line: the cycle ends at the upgrade.
  std::istringstream linhas(Log());
  std::string linha;
  while (std::getline(linhas, linha)) EXPECT_NE(linha.find(erro), std::string::npos) << linha;

  // Read at each write: with repeats replaced in place the file stops growing.
  Configurar({.intervalo = 1, .ignorar_repetidos = true, .porta = 1});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const size_t linhas_agora = Contar(Log(), "\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  EXPECT_EQ(Contar(Log(), "\r\n"), linhas_agora);
  EXPECT_TRUE(Vivo());
  EXPECT_EQ(Terminar(), 0);
}

TEST_F(Base, WakeUpEventHangupAndStop) {
  Configurar({.intervalo = 300});
  IniciarServico();
  ASSERT_TRUE(EsperarAte([&] { return CiclosCompletos() == 1 && Contar(Log(), ">>> TERMINADO") == 2; })) << Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(CiclosCompletos(), 1u) << "the next cycle waits for the interval";
  EXPECT_EQ(ConexoesDoServico(), 0) << "no connection stays open between cycles";

  // --sinalizar during the long wait starts a cycle at once.
  EXPECT_EQ(Rodar({"--sinalizar"}), 0) << Saida();
  EXPECT_TRUE(EsperarAte([&] { return CiclosCompletos() == 2; }, 30)) << Log();

  // SIGHUP: a fresh monitor that reads the changed interval.
  Configurar({.intervalo = 1});
  ::kill(FPid, SIGHUP);
  ASSERT_TRUE(EsperarAte([&] { return CiclosCompletos() >= 3; }, 30)) << Log();
  const size_t antes = CiclosCompletos();
  const auto t = Relogio::now();
  ASSERT_TRUE(EsperarAte([&] { return CiclosCompletos() >= antes + 3; }, 60)) << Log();
  // Three one-second waits at least; the upper bound is only a hang guard.
  EXPECT_GE(std::chrono::duration<double>(Relogio::now() - t).count(), 2.0);

  // Paused: the machinery is down and holds no connection.
  ::kill(FPid, SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const size_t pausado = CiclosCompletos();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(CiclosCompletos(), pausado);
  EXPECT_EQ(ConexoesDoServico(), 0);
  EXPECT_EQ(Rodar({"--sinalizar"}), 1) << "paused: the event is gone with the monitor";
  ::kill(FPid, SIGUSR2);
  EXPECT_TRUE(EsperarAte([&] { return CiclosCompletos() > pausado; }, 30));

  EXPECT_EQ(Terminar(), 0);
  EXPECT_EQ(Rodar({"--sinalizar"}), 1);
  EXPECT_NE(Saida().find("nenhum serviço em execução"), std::string::npos) << Saida();
}

TEST_F(Base, StopDuringALongCycleLetsItFinishAndLeavesNoConnection) {
  Configurar({.intervalo = 300});
  Script("UP0001.SQL",
         "SET TERM ^ ;\n"
         "execute block as declare i integer = 0; begin while (i < 15000000) do i = i + 1; end^\n"
         "SET TERM ; ^\n"
         "create table marca_fim (i integer);\n"
         "update tb_controle set versao_banco = 1;\n");
  IniciarServico();
  ASSERT_TRUE(EsperarAte([&] { return ConexoesDoServico() > 0; }, 60)) << "the upgrade is running";
  EXPECT_EQ(Terminar(), 0);
  EXPECT_EQ(Versao(), 1) << "the script ran to its end";
  EXPECT_NE(Log().find(">>> INICIANDO GERAÇÃO DE LOGS"), std::string::npos) << "the whole cycle ran\n" << Log();
  db::Conexao c(FBanco.Parametros());
  c.Abrir();
  db::Consulta q = c.Consultar(
      "select count(*) as n from mon$attachments where mon$attachment_id <> current_connection "
      "and mon$system_flag = 0 and mon$remote_pid <> :eu",
      {{"EU", db::Valor(int64_t{::getpid()})}});
  EXPECT_EQ(q.Inteiro("N"), 0);
}

TEST_F(Base, ConfigRemovedWhileRunningGivesDefaultsAndNoCrash) {
  Configurar({.intervalo = 1});
  IniciarServico();
  ASSERT_TRUE(EsperarAte([&] { return CiclosCompletos() >= 1; })) << Log();
  fs::remove(FPasta.Caminho() + "config.ini");
  ::kill(FPid, SIGHUP);
  // The default database (c:\orvendo_pafecf\orvendo.fdb on localhost) does not exist here.
  ASSERT_TRUE(EsperarAte([&] { return Log().find("ERRO") != std::string::npos; })) << Log();
  EXPECT_TRUE(Vivo());
  EXPECT_EQ(Terminar(), 0);
}

// The cycle lock reaches across processes: while another process holds the lock file of the
// base folder, a one-off cycle waits before its first step, and runs once the lock is released.
TEST_F(Base, ACycleWaitsWhileAnotherProcessHoldsTheCycleLock) {
  Script("UP2088.SQL", "update tb_controle set versao_banco = 2088;\n");
  const int versao = VersaoOuNenhuma();
  ASSERT_NE(versao, 2088);
  const std::string trava = FPasta.Caminho() + "ciclo.lock";
  const int fd = ::open(trava.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX));

  const pid_t pid = Lancar({"--ciclo"});
  ASSERT_TRUE(EsperarAte([&] { return TemAberto(pid, trava); })) << "the cycle reaches the lock";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(Rodando(pid)) << "the cycle waits for the lock";
  EXPECT_EQ(VersaoOuNenhuma(), versao) << "no upgrade while another process holds the lock";
  EXPECT_EQ(Log().find(">>> INICIANDO"), std::string::npos) << Log();

  ::close(fd);  // releases the lock
  EXPECT_EQ(Aguardar(pid), 0) << Saida() << Log();
  EXPECT_EQ(Versao(), 2088);
  EXPECT_EQ(Banners(), (std::vector<std::string>{">>> INICIANDO ATUALIZAÇÃO", ">>> TERMINADO",
                                                 ">>> INICIANDO GERAÇÃO DE LOGS", ">>> TERMINADO"}))
      << Log();
  EXPECT_TRUE(fs::is_regular_file(trava)) << "the lock file is never deleted";
}

// A stop that comes while the service waits for another process's cycle ends the service at once;
// the waiting cycle does not run.
TEST_F(Base, AStopWhileWaitingForTheCycleLockEndsTheService) {
  Script("UP2088.SQL", "update tb_controle set versao_banco = 2088;\n");
  const int versao = VersaoOuNenhuma();
  const std::string trava = FPasta.Caminho() + "ciclo.lock";
  const int fd = ::open(trava.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX));
  IniciarServico();
  ASSERT_TRUE(EsperarAte([&] { return TemAberto(FPid, trava); })) << "the cycle reaches the lock";
  ::kill(FPid, SIGTERM);
  EXPECT_EQ(Aguardar(FPid), 0) << "the stop does not wait for the other process";
  FPid = 0;
  ::close(fd);
  EXPECT_EQ(VersaoOuNenhuma(), versao);
  EXPECT_EQ(Log().find(">>> INICIANDO"), std::string::npos) << Log();
}

// Two one-off cycles started together on one base folder run one after the other: the banners of
// their phases never interleave, and the upgrade runs once.
TEST_F(Base, TwoCyclesStartedTogetherRunOneAfterTheOther) {
  // A slow upgrade, so that the two cycles would overlap without the lock.
  Script("UP0001.SQL",
         "SET TERM ^ ;\n"
         "execute block as declare i integer = 0; begin while (i < 3000000) do i = i + 1; end^\n"
         "SET TERM ; ^\n"
         "update tb_controle set versao_banco = 1;\n");
  const pid_t a = Lancar({"--ciclo"});
  const pid_t b = Lancar({"--ciclo"});
  EXPECT_EQ(Aguardar(a), 0) << Log();
  EXPECT_EQ(Aguardar(b), 0) << Log();
  EXPECT_EQ(Versao(), 1);
  const std::vector<std::string> ciclo = {">>> INICIANDO ATUALIZAÇÃO", ">>> TERMINADO", ">>> INICIANDO GERAÇÃO DE LOGS",
                                          ">>> TERMINADO"};
  std::vector<std::string> dois = ciclo;
  dois.insert(dois.end(), ciclo.begin(), ciclo.end());
  EXPECT_EQ(Banners(), dois) << Log();
}

// A lock file that cannot be used is one ERRO line naming it, and the cycle does not run: never
// a cycle without the lock. Nothing is done through a link, and a FIFO does not hold the cycle.
TEST_F(Base, ALockFileThatCannotBeUsedStopsTheCycleWithOneErrorLine) {
  Script("UP2088.SQL", "update tb_controle set versao_banco = 2088;\n");
  const int versao = VersaoOuNenhuma();
  const std::string trava = FPasta.Caminho() + "ciclo.lock";
  const std::string config = Ler(FPasta.Caminho() + "config.ini");
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    const char* especie;
  };
  const Caso casos[] = {
      {"link", [&] { fs::create_symlink(FPasta.Caminho() + "config.ini", trava); }, "(LINK SIMBÓLICO)"},
      {"FIFO", [&] { ASSERT_EQ(0, ::mkfifo(trava.c_str(), 0600)); }, "(FIFO)"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    fs::remove_all(FPasta.Caminho() + "LOG");
    fs::remove(trava);
    k.preparar();
    EXPECT_EQ(Aguardar(Lancar({"--ciclo"})), 1) << Saida();
    const std::string log = Log();
    EXPECT_EQ(Contar(log, "\r\n"), 1u) << log;
    EXPECT_NE(log.find(">>> ERRO \"THREADMONITORAR.EXECUTEUPDATE\": ARQUIVO DE TRAVA \""), std::string::npos) << log;
    EXPECT_NE(log.find("CICLO.LOCK\" NÃO É UM ARQUIVO COMUM " + std::string(k.especie)), std::string::npos) << log;
    EXPECT_EQ(log.find(">>> INICIANDO"), std::string::npos) << log;
    EXPECT_EQ(VersaoOuNenhuma(), versao);
    EXPECT_EQ(Ler(FPasta.Caminho() + "config.ini"), config);
  }
}

// A config.ini that cannot be read gets its own ERRO line naming it and saying what is wrong,
// besides the database's error that its defaults lead to; repeated every cycle, the log keeps
// one line of it. A FIFO in its place does not hold the process.
TEST_F(Base, AnUnreadableConfigIniIsSaidInItsOwnErrorLine) {
  const std::string config = FPasta.Caminho() + "config.ini";
  const std::string texto = Ler(config);
  std::string utf16 = "\xFF\xFE";
  for (char c : texto) utf16 += std::string{c, '\0'};
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    const char* problema;
  };
  const Caso casos[] = {
      {"missing", [] {}, "\" NÃO ENCONTRADO; VALEM OS VALORES PADRÃO"},
      {"FIFO", [&] { ASSERT_EQ(0, ::mkfifo(config.c_str(), 0600)); }, "\" NÃO É UM ARQUIVO COMUM (FIFO)"},
      {"UTF-16", [&] { Escrever(config, utf16); }, "\" ESTÁ EM UTF-16 (COM BOM)"},
      {"link",
       [&] {
         Escrever(FPasta.Caminho() + "outro.ini", texto);
         fs::create_symlink(FPasta.Caminho() + "outro.ini", config);
       },
       "\" NÃO É UM ARQUIVO COMUM (LINK SIMBÓLICO)"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    fs::remove_all(FPasta.Caminho() + "LOG");
    fs::remove(config);
    k.preparar();
    for (int ciclo = 0; ciclo < 2; ++ciclo) EXPECT_EQ(Aguardar(Lancar({"--ciclo"})), 1) << Saida();
    const std::string log = Log();
    EXPECT_EQ(Contar(log, ">>> ERRO \"CONFIGINI\": "), 1u) << log;
    EXPECT_NE(log.find("CONFIG.INI" + std::string(k.problema)), std::string::npos) << log;
    EXPECT_NE(log.find("THREADMONITORAR.EXECUTEUPDATE"), std::string::npos) << "the cycle runs on\n" << log;
    EXPECT_LT(log.find("CONFIGINI"), log.find("THREADMONITORAR.EXECUTEUPDATE")) << log;
  }
  fs::remove(config);
  Escrever(config, texto);
}

TEST_F(Base, CommandLine) {
  EXPECT_EQ(Rodar({"--version"}), 0);
  EXPECT_NE(Saida().find("orvendo-integracao-pafecf "), std::string::npos);
  EXPECT_EQ(Rodar({"--help"}), 0);
  EXPECT_NE(Saida().find("--sinalizar"), std::string::npos);
  EXPECT_EQ(Rodar({"--nada"}), 2);

  const std::string unidade = FPasta.Caminho() + "Orvendo_IntegracaoPAFECF.service";
  EXPECT_EQ(Rodar({"-install", "/Silent"}), 0) << Saida();
  EXPECT_EQ(Saida(), "");
  EXPECT_NE(Ler(unidade).find("ExecStart=\"" + FExecutavel + "\""), std::string::npos) << Ler(unidade);
  EXPECT_EQ(Rodar({"/UNINSTALL"}), 0) << Saida();
  EXPECT_NE(Saida().find("removido"), std::string::npos) << Saida();
  EXPECT_FALSE(fs::exists(unidade));
}

}  // namespace
