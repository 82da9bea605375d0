// End-to-end tests of running the service as an installed Debian service: what it tells systemd,
// what reaches the journal and the terminal, --estado and --verificar. The real executable,
// copied into a temporary base folder, against a throwaway database on the local server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "backoffice/Encriptacao.h"
#include "backoffice/Orvendo.Receber.Operadores.h"
#include "base/DataHora.h"
#include "base/uTexto.h"
#include "support/Arquivos.h"
#include "support/BancoTeste.h"
#include "support/Processo.h"

namespace {

using teste::Ler;

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

// The installation's files are written as the package leaves them: for the owner alone.
void Escrever(const std::string& arquivo, const std::string& bytes, mode_t modo = 0600) {
  teste::Escrever(arquivo, bytes, modo);
}

bool Contem(const std::string& texto, const std::string& trecho) { return texto.find(trecho) != std::string::npos; }

// Whether the text is exactly one well-formed JSON value (RFC 8259), blanks around it allowed.
class ValidadorJson {
 public:
  static bool Valido(const std::string& t) {
    ValidadorJson v{t};
    v.Brancos();
    if (!v.Valor()) return false;
    v.Brancos();
    return v.FPos == t.size();
  }

 private:
  explicit ValidadorJson(const std::string& t) : FTexto(t) {}
  bool Fim() const { return FPos >= FTexto.size(); }
  char C() const { return Fim() ? '\0' : FTexto[FPos]; }
  void Brancos() {
    while (!Fim() && std::strchr(" \t\r\n", C()) != nullptr) ++FPos;
  }
  bool Literal(const char* l) {
    if (FTexto.compare(FPos, std::strlen(l), l) != 0) return false;
    FPos += std::strlen(l);
    return true;
  }
  bool Texto() {
    if (C() != '"') return false;
    for (++FPos; !Fim(); ++FPos) {
      const auto c = static_cast<unsigned char>(C());
      if (c == '"') {
        ++FPos;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++FPos;
        if (C() == 'u') {
          for (int i = 0; i < 4; ++i) {
            ++FPos;
            if (!std::isxdigit(static_cast<unsigned char>(C()))) return false;
          }
        } else if (std::strchr("\"\\/bfnrt", C()) == nullptr || Fim()) {
          return false;
        }
      }
    }
    return false;
  }
  bool Numero() {
    const size_t inicio = FPos;
    if (C() == '-') ++FPos;
    if (!std::isdigit(static_cast<unsigned char>(C()))) return false;
    while (std::isdigit(static_cast<unsigned char>(C()))) ++FPos;
    return FPos > inicio;
  }
  bool Valor() {
    switch (C()) {
      case '{':
        return Composto('}', true);
      case '[':
        return Composto(']', false);
      case '"':
        return Texto();
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        return Numero();
    }
  }
  bool Composto(char fim, bool objeto) {
    ++FPos;
    Brancos();
    if (C() == fim) {
      ++FPos;
      return true;
    }
    for (;;) {
      Brancos();
      if (objeto) {
        if (!Texto()) return false;
        Brancos();
        if (C() != ':') return false;
        ++FPos;
        Brancos();
      }
      if (!Valor()) return false;
      Brancos();
      if (C() == fim) {
        ++FPos;
        return true;
      }
      if (C() != ',') return false;
      ++FPos;
    }
  }

  const std::string& FTexto;
  size_t FPos = 0;
};

class Instalado : public ::testing::Test {
 protected:
  Instalado() {
    FExecutavel = FPasta.Caminho() + "orvendo-integracao-pafecf";
    fs::copy_file(ORV_BINARY_DIR "/orvendo-integracao-pafecf", FExecutavel);
    fs::create_directories(FPasta.Caminho() + "SCHEMAS");
    for (const auto& e : fs::directory_iterator(ORV_SOURCE_DIR "/schemas")) {
      fs::copy_file(e.path(), FPasta.Caminho() + "SCHEMAS/" + e.path().filename().string());
    }
    FEvento = "orvendo-teste-inst-" + std::to_string(::getpid());
    Configurar();
  }
  ~Instalado() override {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
  }

  // config.ini for the test database; `extra` is appended, `chaves` replace the defaults.
  void Configurar(std::map<std::string, std::string> chaves = {}, const std::string& extra = "", mode_t modo = 0600) {
    std::map<std::string, std::string> c = {{"LogDetalhado", "1"},           {"IgnorarRepetidos", "0"},
                                            {"IntervaloMonitoracao", "300"}, {"Porta", "3050"},
                                            {"Caminho", FBanco.Caminho()},   {"Senha", teste::SenhaSysdba()}};
    for (auto& [k, v] : chaves) c[k] = v;
    Escrever(Config(),
             "[GERAL]\r\nLogDetalhado=" + c["LogDetalhado"] + "\r\nIgnorarRepetidos=" + c["IgnorarRepetidos"] +
                 "\r\nIntervaloMonitoracao=" + c["IntervaloMonitoracao"] +
                 "\r\nChaveSessao=abc123\r\n[BANCO_DADOS]\r\nIp=localhost\r\nPorta=" + c["Porta"] +
                 "\r\nCaminho=" + c["Caminho"] + "\r\nSenha=" + c["Senha"] + "\r\n" + extra,
             modo);
  }
  std::string Config() { return FPasta.Caminho() + "config.ini"; }

  // Runs the executable with standard output and error in files of their own, `ambiente` set
  // on top of the test's environment.
  pid_t Lancar(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& ambiente = {}) {
    teste::TProcesso p;
    p.programa = FExecutavel;
    p.argumentos = args;
    p.ambiente = {{"ORVENDO_EVENTO", FEvento}, {"ORVENDO_PASTA_UNIDADES", FPasta.Caminho()}};
    p.ambiente.insert(p.ambiente.end(), ambiente.begin(), ambiente.end());
    p.sem = {"JOURNAL_STREAM", "NOTIFY_SOCKET"};
    p.saida = FPasta.Caminho() + "stdout.txt";
    p.erro = FPasta.Caminho() + "stderr.txt";
    return teste::Iniciar(p);
  }
  static int Status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Rodar(const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& ambiente = {}) {
    return Status(Lancar(args, ambiente));
  }
  std::string Saida() { return Ler(FPasta.Caminho() + "stdout.txt"); }
  std::string Erro() { return Ler(FPasta.Caminho() + "stderr.txt"); }
  std::string Log() {
    return uTexto::De8Bits(Ler(FPasta.Caminho() + "LOG/LOG_" + DataHora::Agora().Formatar("yyyymmdd") + ".TXT"),
                           uTexto::TCharSet::WIN1252);
  }
  void Sql(const std::string& sql) { FBanco.Conexao().Executar(sql); }

  teste::BancoTeste FBanco{true};
  teste::PastaTemporaria FPasta;
  std::string FExecutavel;
  std::string FEvento;
  pid_t FPid = 0;
};

// A datagram socket standing in for systemd's notification socket.
class Notificacoes {
 public:
  explicit Notificacoes(const std::string& caminho) : FCaminho(caminho) {
    FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un e{};
    e.sun_family = AF_UNIX;
    std::strncpy(e.sun_path, caminho.c_str(), sizeof e.sun_path - 1);
    FOk = ::bind(FFd, reinterpret_cast<sockaddr*>(&e), sizeof e) == 0;
    timeval t{120, 0};  // a hang guard only
    ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  ~Notificacoes() { ::close(FFd); }
  bool Ok() const { return FOk; }
  const std::string& Caminho() const { return FCaminho; }
  // Notifications until one holds `trecho` (that one included); empty when none came.
  std::vector<std::string> Ate(const std::string& trecho) {
    std::vector<std::string> r;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
      if (n <= 0) return {};
      r.emplace_back(buf, static_cast<size_t>(n));
      if (Contem(r.back(), trecho)) return r;
    }
  }

 private:
  std::string FCaminho;
  int FFd = -1;
  bool FOk = false;
};

// Under systemd the service says READY once started and, after every cycle, a STATUS line with
// the cycle's figures; --estado then finds it running and healthy, with the same cycle.
TEST_F(Instalado, TellsSystemdReadyAndTheFiguresOfEveryCycle) {
  // One file to receive, one DAV to send.
  fs::create_directories(FPasta.Caminho() + "ARQUIVOS/ENVIAR");
  Escrever(FPasta.Caminho() + "ARQUIVOS/ENVIAR/tb_operadores.xml", "<?xml version=\"1.0\"?><usuarios/>");
  Sql("INSERT INTO TB_ECF (ID_ECF, NUMERO_SERIE) VALUES (1, 'BE0908')");
  Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO, ID_ECF) VALUES (10, 'F', 1)");
  Sql("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (10, 1, 100, 0.75)");

  Notificacoes n(FPasta.Caminho() + "notify");
  ASSERT_TRUE(n.Ok());
  FPid = Lancar({}, {{"NOTIFY_SOCKET", n.Caminho()}});
  const std::vector<std::string> ate_status = n.Ate("STATUS=");
  ASSERT_FALSE(ate_status.empty()) << Log();
  EXPECT_EQ(ate_status.front(), "READY=1");
  const std::string& status = ate_status.back();
  EXPECT_TRUE(Contem(status, "STATUS=último ciclo ")) << status;
  EXPECT_TRUE(Contem(status, ", 0 erros, 1 arquivos recebidos, 1 documentos enviados")) << status << "\n" << Log();
  EXPECT_EQ(status.size(),
            std::string("STATUS=último ciclo 12:00:31, 0 erros, 1 arquivos recebidos, 1 documentos enviados").size())
      << status;

  // The next cycle, woken by --sinalizar, sends its own line: nothing left to do.
  EXPECT_EQ(Rodar({"--sinalizar"}), 0) << Erro();
  const std::vector<std::string> segundo = n.Ate("STATUS=");
  ASSERT_FALSE(segundo.empty());
  EXPECT_TRUE(Contem(segundo.back(), ", 0 erros, 0 arquivos recebidos, 0 documentos enviados")) << segundo.back();

  EXPECT_EQ(Rodar({"--estado"}), 0) << Saida();
  const std::string estado = Saida();
  EXPECT_TRUE(Contem(estado, "Serviço: em execução (processo " + std::to_string(FPid) + ")")) << estado;
  EXPECT_TRUE(Contem(estado, "sem erros, 0 arquivos recebidos, 0 documentos enviados")) << estado;
  EXPECT_TRUE(Contem(estado, "Arquivos aguardando em ARQUIVOS/ENVIAR: 0\n")) << estado;
  EXPECT_TRUE(Contem(estado, "responde, versão do esquema")) << estado;
  EXPECT_TRUE(Contem(estado, "  DAVs: 0\n")) << estado;
  EXPECT_TRUE(Contem(estado, "Situação: saudável")) << estado;

  // A second service on the same base folder refuses to start.
  EXPECT_EQ(Rodar({}), 1);
  EXPECT_TRUE(Contem(Erro(), "já está em execução")) << Erro();

  ::kill(FPid, SIGTERM);
  EXPECT_TRUE(Contem(n.Ate("STOPPING=1").back(), "STOPPING=1"));
  EXPECT_EQ(Status(FPid), 0);
  FPid = 0;
}

// What --estado reports with the service stopped: each figure, and exit status 1.
TEST_F(Instalado, StateOfAStoppedServiceWithWorkWaiting) {
  EXPECT_EQ(Rodar({"--estado"}), 1);
  EXPECT_TRUE(Contem(Saida(), "Serviço: parado")) << Saida();
  EXPECT_TRUE(Contem(Saida(), "Último ciclo: nenhum registrado")) << Saida();

  // Waiting work: two files, one coupon, one Z reduction; a pre-sale without its coupon is not
  // exported and does not count.
  fs::create_directories(FPasta.Caminho() + "ARQUIVOS/ENVIAR");
  Escrever(FPasta.Caminho() + "ARQUIVOS/ENVIAR/PV_1.XML", "<x/>");
  Escrever(FPasta.Caminho() + "ARQUIVOS/ENVIAR/PV_2.XML", "<x/>");
  Sql("INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO) VALUES (1, 123, 45, '2026-12-15 09:41:27', 'F')");
  Sql("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, COO_CUPOM) VALUES (21, 'F', 0)");
  EXPECT_EQ(Rodar({"--estado"}), 1);
  const std::string e = Saida();
  EXPECT_TRUE(Contem(e, "Arquivos aguardando em ARQUIVOS/ENVIAR: 2 (o mais antigo há ")) << e;
  EXPECT_TRUE(Contem(e, "  cupons fiscais: 1\n")) << e;
  EXPECT_TRUE(Contem(e, "  pré-vendas: 0\n")) << e;
  EXPECT_TRUE(Contem(e, "o serviço não está em execução")) << e;

  // A cycle that failed is told as such.
  Configurar({{"Porta", "1"}});
  EXPECT_EQ(Rodar({"--ciclo"}), 1);
  EXPECT_EQ(Rodar({"--estado"}), 1);
  EXPECT_TRUE(Contem(Saida(), ", 1 erros, ")) << Saida();
  EXPECT_TRUE(Contem(Saida(), "Banco [BANCO_DADOS] localhost/1:")) << Saida();
  EXPECT_TRUE(Contem(Saida(), ": não responde (Não foi possível conectar ao banco do PDV [BANCO_DADOS] (localhost/1:"))
      << Saida();
  EXPECT_TRUE(Contem(Saida(), "o banco [BANCO_DADOS] não responde")) << Saida();
  EXPECT_FALSE(Contem(Saida(), "Configuração:")) << "config.ini is fine";

  // config.ini missing, or not a file that can be read: said, and not healthy.
  fs::remove(Config());
  EXPECT_EQ(Rodar({"--estado"}), 1);
  EXPECT_TRUE(Contem(
      Saida(), "Configuração: Arquivo de configuração \"" + Config() + "\" não encontrado; valem os valores padrão\n"))
      << Saida();
  EXPECT_TRUE(Contem(Saida(), "\n  - Arquivo de configuração \"" + Config() + "\" não encontrado")) << Saida();
  fs::create_directories(FPasta.Caminho() + "alvo");
  fs::create_symlink(FPasta.Caminho() + "alvo", Config());
  EXPECT_EQ(Rodar({"--estado"}), 1);
  EXPECT_TRUE(Contem(Saida(), "Configuração: ")) << Saida();
  EXPECT_EQ(Rodar({"--estado", "--json"}), 1);
  EXPECT_TRUE(Contem(Saida(), "\"configuracao\": \"Arquivo ")) << Saida();
  fs::remove(Config());
  Configurar({{"Porta", "1"}});

  // The same facts for a monitoring agent: one JSON object, the same exit status; the server's
  // error text travels escaped.
  EXPECT_EQ(Rodar({"--estado", "--json"}), 1);
  const std::string j = Saida();
  EXPECT_TRUE(ValidadorJson::Valido(j)) << j;
  for (const char* campo :
       {"\"saudavel\": false", "\"servico\": {\"em_execucao\": false, \"pid\": null}", "\"erros\": 1,",
        "\"arquivos_aguardando\": {\"quantidade\": 2, \"idade_mais_antigo_segundos\": ",
        "\"secao\": \"BANCO_DADOS\", \"conexao\": \"localhost/1:", "\"responde\": false, \"erro\": \"",
        "\"documentos_aguardando\": null", "\"o banco [BANCO_DADOS] não responde\""}) {
    EXPECT_TRUE(Contem(j, campo)) << campo << "\n" << j;
  }
  EXPECT_TRUE(Contem(j, "\"inicio\": \"" + DataHora::Agora().Formatar("yyyy-mm-dd"))) << j;
  EXPECT_TRUE(Contem(j, "\"configuracao\": null,")) << j;

  // With the database answering: every kind counted, the schema version read.
  Configurar();
  EXPECT_EQ(Rodar({"--estado", "--json"}), 1);
  const std::string k = Saida();
  EXPECT_TRUE(ValidadorJson::Valido(k)) << k;
  for (const char* campo : {"\"responde\": true, \"erro\": null, \"versao_esquema\": ",
                            "\"documentos_aguardando\": {\"cupons_fiscais\": 1, \"davs\": ", "\"pre_vendas\": 0, ",
                            "\"reducoes_z\": ", "\"transacoes_cartao\": ", "\"contas_cliente\": "}) {
    EXPECT_TRUE(Contem(k, campo)) << campo << "\n" << k;
  }
  EXPECT_EQ(Rodar({"--estado", "--outra"}), 2) << "an unknown option is refused";
}

// --verificar: one line per check; each bad input fails its own check with a line that says what
// to do, and nothing prints the password.
TEST_F(Instalado, VerifyNamesEveryBadInput) {
  ASSERT_EQ(Rodar({"--verificar"}), 0) << Saida();
  for (const char* ok :
       {"OK    config.ini encontrado", "OK    config.ini legível só pelo dono", "OK    seções e chaves conhecidas",
        "OK    IntervaloMonitoracao: 300 segundos", "OK    pastas de trabalho graváveis", "OK    schemas dos 8 tipos",
        "responde ao usuário sysdba"}) {
    EXPECT_TRUE(Contem(Saida(), ok)) << ok << "\n" << Saida();
  }
  EXPECT_FALSE(Contem(Saida(), "FALHA")) << Saida();

  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    std::string falha;
  };
  const std::string senha = teste::SenhaSysdba();
  const Caso casos[] = {
      {"missing", [&] { fs::remove(Config()); }, "não encontrado; valem os valores padrão -> crie o config.ini"},
      {"empty", [&] { Escrever(Config(), ""); }, "está vazio -> preencha"},
      {"binary",
       [&] {
         Escrever(Config(), std::string("\x7f"
                                        "ELF\x02\x01\x01\0\0\0",
                                        10));
       },
       "não é um arquivo de texto"},
      {"world-readable", [&] { Configurar({}, "", 0644); },
       "contém senha e pode ser lido por outros usuários (modo 0644): chmod 600"},
      {"unknown key", [&] { Configurar({}, "[ORVENDO]\r\nUtilizr=1\r\n"); },
       "FALHA chave Utilizr desconhecida em [ORVENDO] (linha 12) -> confira a grafia"},
      {"interval",
       [&] {
         Configurar({{"IntervaloMonitoracao", "0"}});
       },
       "FALHA IntervaloMonitoracao 0 fora de 1 a 86400"},
      {"interval text",
       [&] {
         Configurar({{"IntervaloMonitoracao", "trinta"}});
       },
       "não é um número inteiro"},
      {"database path",
       [&] {
         Configurar({{"Caminho", FPasta.Caminho() + "nao-existe.fdb"}});
       },
       "-> confira Caminho em [BANCO_DADOS]"},
      {"password refused",
       [&] {
         Configurar({{"Senha", "errada"}});
       },
       "-> confira Senha em [BANCO_DADOS]"},
      {"no password",
       [&] {
         Configurar({{"Senha", ""}});
       },
       "Senha ausente"},
      {"server down",
       [&] {
         Configurar({{"Porta", "1"}});
       },
       "-> confira Ip e Porta em [BANCO_DADOS]"},
      {"server down, named",
       [&] {
         Configurar({{"Porta", "1"}});
       },
       "não responde: Não foi possível conectar ao banco do PDV [BANCO_DADOS] (localhost/1:"},
      {"schema missing", [&] { fs::remove(FPasta.Caminho() + "SCHEMAS/DAV.xsd"); }, "FALHA schema DAV.xsd ausente"},
      {"schema broken", [&] { Escrever(FPasta.Caminho() + "SCHEMAS/PreVenda.xsd", "<xs:schema"); }, "não carrega"},
      {"folder", [&] { Escrever(FPasta.Caminho() + "LOG", "x"); }, "LOG/ não pode ser gravada"},
      {"past the reading limit",
       [&] {
         // Its keys come after 8 MiB of comment: the service would read none of them.
         const std::string texto = Ler(Config());
         Escrever(Config(), "; " + std::string(9u << 20, 'x') + "\r\n" + texto);
       },
       "grande demais ("},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    c.preparar();
    EXPECT_EQ(Rodar({"--verificar"}), 1) << Saida();
    EXPECT_TRUE(Contem(Saida(), c.falha)) << Saida();
    EXPECT_FALSE(Contem(Saida() + Erro(), senha)) << "the password is never printed";
    EXPECT_EQ(Erro().find("ERROR: AddressSanitizer"), std::string::npos) << Erro();
    // Back to the good installation.
    fs::remove(FPasta.Caminho() + "LOG");
    fs::remove(FPasta.Caminho() + "SCHEMAS/PreVenda.xsd");
    for (const char* s : {"DAV.xsd", "PreVenda.xsd"}) {
      fs::copy_file(std::string(ORV_SOURCE_DIR "/schemas/") + s, FPasta.Caminho() + "SCHEMAS/" + s,
                    fs::copy_options::skip_existing);
    }
    Configurar();
  }
}

// In direct mode, --verificar unscrambles the back office's passwords with ChaveSenha and says
// whether the key fits, never showing a password or the key.
TEST_F(Instalado, VerifyTellsWhetherChaveSenhaFitsTheBackOfficePasswords) {
  teste::BancoTeste retaguarda(false, db::CharSet::ISO8859_1);
  retaguarda.ExecutarScript(teste::LerArquivo(std::string(ORV_SOURCE_DIR) + "/sql/orvendo.sql"));
  const std::string chave = "OrvendoRetaguarda2024-ChaveDeSenhaçPDVIntegraAbcXyzQwe";
  std::string errada = chave;
  errada[0] = 'o';  // the first letter in lower case
  // Scrambled with the right key; under the wrong one the first unscrambles to a control character
  // (the start value is random: scrambled again until it does).
  std::string cifrada;
  do {
    cifrada = Encriptacao::Encriptar(Encriptacao::kEncriptar, "1234", chave);
  } while (
      Orvendo::Receber::Operadores::SenhaLegivel(Encriptacao::Encriptar(Encriptacao::kDecriptar, cifrada, errada)));
  db::Comando usuario = retaguarda.Conexao().Preparar(
      "INSERT INTO TBUSUARIO (USU_IDUSUARIO, USU_APELIDO, USU_SENHA) VALUES (:ID, 'CAIXA', :SENHA)");
  for (const auto& [id, senha] : {std::pair<int64_t, std::string>{1, cifrada}, {2, ""}}) {
    usuario.Inteiro("ID", id);
    usuario.Texto("SENHA", senha);
    usuario.Executar();
  }
  auto orvendo = [&](const std::string& k) {
    return "[ORVENDO]\r\nUtilizar=1\r\nIp=localhost\r\nPorta=3050\r\nCaminho=" + retaguarda.Caminho() +
           "\r\nSenha=" + teste::SenhaSysdba() + "\r\nChaveSenha=" + k + "\r\n";
  };

  Configurar({}, orvendo(chave));
  EXPECT_EQ(Rodar({"--verificar"}), 0) << Saida();
  EXPECT_TRUE(Contem(Saida(), "OK    ChaveSenha decifra as senhas dos 2 usuários da retaguarda")) << Saida();

  Configurar({}, orvendo(errada));
  EXPECT_EQ(Rodar({"--verificar"}), 1) << Saida();
  EXPECT_TRUE(
      Contem(Saida(),
             "FALHA ChaveSenha da seção [ORVENDO] do config.ini não é a chave da retaguarda: a senha do usuário "
             "1 decifrada com ela tem caracteres de controle"))
      << Saida();
  EXPECT_TRUE(Contem(Saida(), "-> escreva em [ORVENDO] ChaveSenha=")) << Saida();
  EXPECT_FALSE(Contem(Saida(), errada) || Contem(Saida(), "1234")) << "neither the key nor a password is shown";
}

// Each bad input gives the service a clear ERRO line and does not stop it; a password that other
// users may read is said at every start.
TEST_F(Instalado, TheServiceSaysWhatIsWrongAndRunsOn) {
  Configurar({{"IntervaloMonitoracao", "1"}, {"Senha", "errada"}}, "", 0644);
  FPid = Lancar({});
  const auto fim = Relogio::now() + std::chrono::seconds(120);
  while (Relogio::now() < fim && !Contem(Log(), "PASSWORD"))
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string log = Log();
  EXPECT_TRUE(Contem(log, ">>> ERRO \"CONFIGINI\": ARQUIVO DE CONFIGURAÇÃO \"" + uTexto::Maiusculas(Config()) +
                              "\" CONTÉM SENHA E PODE SER LIDO POR OUTROS USUÁRIOS (MODO 0644)"))
      << log;
  EXPECT_TRUE(Contem(log,
                     ">>> ERRO \"THREADMONITORAR.EXECUTEUPDATE\": NÃO FOI POSSÍVEL CONECTAR AO BANCO DO PDV "
                     "[BANCO_DADOS] (LOCALHOST/3050:" +
                         uTexto::Maiusculas(FBanco.Caminho()) + "): YOUR USER NAME AND PASSWORD"))
      << log;
  EXPECT_EQ(::waitpid(FPid, nullptr, WNOHANG), 0) << "still running";
  ::kill(FPid, SIGTERM);
  EXPECT_EQ(Status(FPid), 0);
  FPid = 0;
}

// Under the journal every ERRO line also goes to standard error with the error priority; the
// log file is unchanged. When the log cannot be written, the lines go to standard error instead.
TEST_F(Instalado, ErrorLinesReachTheJournalAndALogThatCannotBeWrittenFallsBackToIt) {
  Configurar({{"Porta", "1"}});
  // The executable's standard error stands for the journal's stream: JOURNAL_STREAM names the
  // device and inode of its file, made here first (the child empties it, the inode stays).
  auto journal = [&] {
    const std::string erro = FPasta.Caminho() + "stderr.txt";
    ::close(::open(erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    struct stat st {};
    ::stat(erro.c_str(), &st);
    return std::vector<std::pair<std::string, std::string>>{
        {"JOURNAL_STREAM", std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)}};
  };
  EXPECT_EQ(Rodar({"--ciclo"}, journal()), 1);
  const std::string linha = ">>> ERRO \"THREADMONITORAR.EXECUTEUPDATE\": ";
  EXPECT_TRUE(Contem(Erro(), "<3>")) << Erro();
  EXPECT_TRUE(Contem(Erro().substr(Erro().find("<3>")), "ERRO       = " + linha)) << Erro();
  EXPECT_TRUE(Contem(Log(), "ERRO       = " + linha)) << "the file keeps its lines";
  EXPECT_FALSE(Contem(Log(), "<3>"));
  // Outside the journal standard error stays quiet.
  EXPECT_EQ(Rodar({"--ciclo"}), 1);
  EXPECT_FALSE(Contem(Erro(), linha)) << Erro();

  // Under IgnorarRepetidos the journal follows the file: an error the day's file already holds
  // is not sent again; a changed message is.
  Configurar({{"Porta", "1"}, {"IgnorarRepetidos", "1"}});
  EXPECT_EQ(Rodar({"--ciclo"}, journal()), 1);
  EXPECT_FALSE(Contem(Erro(), linha)) << "already in the day's file\n" << Erro();
  EXPECT_TRUE(Contem(Log(), "ERRO       = " + linha)) << Log();
  fs::remove_all(FPasta.Caminho() + "LOG");
  EXPECT_EQ(Rodar({"--ciclo"}, journal()), 1);
  EXPECT_TRUE(Contem(Erro(), "<3>")) << "a new day's file takes it as new\n" << Erro();
  EXPECT_EQ(Rodar({"--ciclo"}, journal()), 1);
  EXPECT_FALSE(Contem(Erro(), "<3>")) << Erro();
  Configurar({{"Caminho", FPasta.Caminho() + "nao-existe.fdb"}, {"IgnorarRepetidos", "1"}});
  EXPECT_EQ(Rodar({"--ciclo"}, journal()), 1);
  EXPECT_TRUE(Contem(Erro(), "<3>")) << "the message changed\n" << Erro();

  // LOG cannot be a folder: every line of the cycle goes to standard error, with its priority
  // under the journal.
  fs::remove_all(FPasta.Caminho() + "LOG");
  Escrever(FPasta.Caminho() + "LOG", "não é uma pasta");
  Configurar();
  EXPECT_EQ(Rodar({"--ciclo"}), 0) << Erro();
  EXPECT_TRUE(Contem(Erro(), "NORMAL     = >>> INICIANDO ATUALIZAÇÃO")) << Erro();
  EXPECT_TRUE(Contem(Erro(), "NORMAL     = >>> TERMINADO")) << Erro();
  Configurar({{"Porta", "1"}});
  EXPECT_EQ(Rodar({"--ciclo"}, journal()), 1);
  EXPECT_TRUE(Contem(Erro(), "<3>")) << Erro();
  EXPECT_EQ(Erro().find(linha), Erro().rfind(linha)) << "one copy, not two\n" << Erro();
}

// --ciclo from a terminal shows the log's lines as they are written; into a pipe or a file it
// does not.
TEST_F(Instalado, OneCycleFromATerminalShowsTheLog) {
  int mestre = -1;
  const pid_t pid = ::forkpty(&mestre, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("ORVENDO_EVENTO", FEvento.c_str(), 1);
    ::execl(FExecutavel.c_str(), FExecutavel.c_str(), "--ciclo", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string tela;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(mestre, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
    tela.append(buf, static_cast<size_t>(n));
  }
  ::close(mestre);
  EXPECT_EQ(Status(pid), 0) << tela;
  EXPECT_TRUE(Contem(tela, "NORMAL     = >>> INICIANDO ATUALIZAÇÃO")) << tela;
  EXPECT_TRUE(Contem(tela, "NORMAL     = >>> INICIANDO GERAÇÃO DE LOGS")) << tela;

  EXPECT_EQ(Rodar({"--ciclo"}), 0);
  EXPECT_FALSE(Contem(Saida(), "INICIANDO")) << Saida();
}

// /INSTALL writes the sandboxed unit for the service user and, when there is none, a config.ini
// that only its owner may read.
TEST_F(Instalado, InstallWritesTheUnitAndAPrivateConfig) {
  fs::remove(Config());
  Escrever(FPasta.Caminho() + "config.ini.exemplo", "; exemplo\r\n[BANCO_DADOS]\r\nSenha=\r\n", 0644);
  EXPECT_EQ(Rodar({"/INSTALL"}), 0) << Erro();
  struct stat st {};
  ASSERT_EQ(0, ::stat(Config().c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Ler(Config()), "; exemplo\r\n[BANCO_DADOS]\r\nSenha=\r\n");
  const std::string unidade = Ler(FPasta.Caminho() + "Orvendo_IntegracaoPAFECF.service");
  for (const char* linha : {"\nType=notify\n", "\nUser=orvendo\n", "\nProtectSystem=strict\n"}) {
    EXPECT_TRUE(Contem(unidade, linha)) << unidade;
  }
  // An existing config.ini is never touched.
  Escrever(Config(), "[GERAL]\r\n", 0640);
  EXPECT_EQ(Rodar({"/INSTALL", "/SILENT"}), 0);
  EXPECT_EQ(Ler(Config()), "[GERAL]\r\n");
}

}  // namespace
