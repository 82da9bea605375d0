// What the fault-injection tests share: a base folder beside a copy of the real executable, a
// throwaway point-of-sale database, a seeded generator that drops exchange files of every kind and
// closes documents at the point of sale, and the checks of the whole state (every row, every file
// of ENVIAR and RECEBER, every mark) that must hold at any instant and after a clean cycle.
//
// Everything a failure needs to be replayed goes into the trace its caller sets (the seed, the
// kill point); the checks add what they found.
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Arquivos.h"
#include "support/BancoTeste.h"
#include "support/Processo.h"

namespace falhas {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

using teste::Escrever;
using teste::Ler;

// A back-office database with `n` products, each with one bar code.
inline void EncherRetaguarda(teste::BancoTeste& retaguarda, int n) {
  retaguarda.ExecutarScript(teste::LerArquivo(std::string(ORV_SOURCE_DIR) + "/sql/orvendo.sql"));
  retaguarda.Conexao().ExecutarTexto(
      "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + std::to_string(n) +
      ") DO BEGIN INSERT INTO TBPRODUTO (PROD_IDPRODUTO, PROD_DESCRICAO, PROD_TPTRIBUTACAO, PROD_IMPOSTO) "
      "VALUES (:I, 'PRODUTO ' || :I, 'T', 18); INSERT INTO TBEAN VALUES (:I, '789' || LPAD(:I, 10, '0'), 'UN', 1); "
      "I = I + 1; END END");
}

inline std::string Formatar(const char* formato, long long valor) {
  char buf[64];
  std::snprintf(buf, sizeof buf, formato, valor);
  return buf;
}

// The names in a folder, sorted; none when it does not exist.
inline std::vector<std::string> Arquivos(const std::string& pasta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(pasta, ec)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// The root element of a complete, well-formed XML file; nullopt for anything else (a file cut
// short, an empty one).
inline std::optional<std::string> RaizXML(const std::string& bytes) {
  if (bytes.empty()) return std::nullopt;
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return std::nullopt;
  std::optional<std::string> r;
  if (xmlNodePtr raiz = xmlDocGetRootElement(doc)) r = reinterpret_cast<const char*>(raiz->name);
  xmlFreeDoc(doc);
  return r;
}

// The root element an outgoing file of that name must have.
inline std::string RaizEsperada(const std::string& nome) {
  const std::string p = nome.substr(0, 3);
  if (p == "CP_") return "cupom";
  if (p == "RZ_") return "reducaoZ";
  if (p == "DV_") return "DAV";
  if (p == "PV_") return "pre_venda";
  if (p == "CT_") return "Cartao";
  if (p == "CC_") return "ContaCliente";
  return "?";
}

// Today's activity log name, as the service names it (local date).
inline std::string NomeLogDeHoje() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "LOG_%Y%m%d.TXT", &tm);
  return buf;
}

// The quoted routine name of each ERRO line of a log, in order ("ATUALIZARTABELACLIENTES").
inline std::vector<std::string> RotinasComErro(const std::string& log) {
  std::vector<std::string> r;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) {
    if (l.find(" ERRO       = ") == std::string::npos) continue;
    const size_t a = l.find('"');
    const size_t b = a == std::string::npos ? a : l.find('"', a + 1);
    r.push_back(b == std::string::npos ? l : l.substr(a + 1, b - a - 1));
  }
  return r;
}

// Every line of the log is whole: "hh:mm:ss " + category padded to 10 + " = ", CR LF after each.
inline std::string LinhasMalFormadas(const std::string& log) {
  std::string r;
  if (!log.empty() && log.size() >= 2 && log.compare(log.size() - 2, 2, "\r\n") != 0) r += "[no CR LF at the end]\n";
  size_t i = 0;
  while (i < log.size()) {
    size_t f = log.find("\r\n", i);
    if (f == std::string::npos) f = log.size();
    const std::string l = log.substr(i, f - i);
    const bool ok = l.size() >= 22 && std::isdigit(static_cast<unsigned char>(l[0])) && l[2] == ':' && l[5] == ':' &&
                    l[8] == ' ' && l.compare(19, 3, " = ") == 0 && l.find('\n') == std::string::npos &&
                    l.find('\r') == std::string::npos;
    if (!ok) r += "[" + l + "]\n";
    i = f + 2;
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// The generator: what the back office drops and what the point of sale closes, round by round.

struct TGerador {
  static constexpr int kClientes = 1000;
  static constexpr int kProdutos = 200;
  static constexpr int kEANsPorProduto = 2;
  static constexpr int kItens = 3;

  explicit TGerador(uint64_t semente) : aleatorio(semente) {}

  std::mt19937_64 aleatorio;
  int versao_clientes = 0;  // the version in ENVIAR, or the last one consumed
  int versao_produtos = 0;
  std::vector<int> estoques;     // the rounds whose ES file was dropped
  std::vector<int> documentos;   // the rounds whose PV and DV files were dropped
  std::vector<int> exportacoes;  // the rounds whose closed documents were put in the database
  int cupons_por_rodada = 3;

  static std::string NomeCliente(int i, int v) { return "CONCEIÇÃO " + std::to_string(i) + " V" + std::to_string(v); }
  static std::string Limite(int i, int v) { return std::to_string((i * 7) % 1000 + v) + ".25"; }
  static std::string NomeProduto(int i, int v) { return "PRODUTO " + std::to_string(i) + " V" + std::to_string(v); }
  static std::string Preco(int i, int v) { return std::to_string(i) + "." + Formatar("%02d", v % 100); }
  static std::string EAN(int i, int k) { return "789" + Formatar("%010d", i * 10 + k); }
  static int ProdutoDoEstoque(int r, int j) { return 100000 + r * 10 + j; }
  static int PreVendaRecebida(int r) { return 500000 + r; }
  static int DavRecebido(int r) { return 600000 + r; }

  static std::string ArquivoClientes(int v) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><clientes>";
    for (int i = 1; i <= kClientes; ++i) {
      x += "<cliente><codigo>" + std::to_string(i) + "</codigo><situacao>L</situacao><nome>" + NomeCliente(i, v) +
           "</nome><vl_limite>" + Limite(i, v) + "</vl_limite><tipo_pessoa>F</tipo_pessoa><cpf_cnpj>" +
           Formatar("%011d", i) + "</cpf_cnpj><cidade>CIDADE V" + std::to_string(v) + "</cidade><uf>SP</uf></cliente>";
    }
    return x + "</clientes>";
  }
  static std::string ArquivoProdutos(int v) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><produtos>";
    for (int i = 1; i <= kProdutos; ++i) {
      x += "<produto><codigo>" + std::to_string(i) + "</codigo><descricao>" + NomeProduto(i, v) +
           "</descricao><departamento>1</departamento><unidade>UN</unidade><vl_unitario>" + Preco(i, v) +
           "</vl_unitario><aliquota_tipo>T</aliquota_tipo><aliquota_valor>18</aliquota_valor><EANs>";
      for (int k = 0; k < kEANsPorProduto; ++k)
        x += "<EAN><codigo>" + EAN(i, k) + "</codigo><unidade>UN</unidade><multiplicador>" + std::to_string(v + k) +
             "</multiplicador></EAN>";
      x += "</EANs></produto>";
    }
    return x + "</produtos>";
  }
  static std::string ArquivoEstoque(int r) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ajustes>";
    for (int j = 0; j < kItens; ++j)
      x += "<ajuste><codigo_produto>" + std::to_string(ProdutoDoEstoque(r, j)) +
           "</codigo_produto><tipo>E</tipo>"
           "<quantidade>" +
           std::to_string(j + 1) + "</quantidade></ajuste>";
    return x + "</ajustes>";
  }
  // A pre-sale ("pre_venda") or a DAV ("DAV") of round r.
  static std::string ArquivoDocumento(const char* raiz, int id) {
    std::string x = std::string("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><") + raiz + "><id>" +
                    std::to_string(id) +
                    "</id><cancelado>N</cancelado><dt_cadastro>15/12/2026</dt_cadastro>"
                    "<id_cliente>1</id_cliente><id_vendedor>2</id_vendedor><itens>";
    for (int j = 1; j <= kItens; ++j)
      x += "<item><id>" + std::to_string(j) + "</id><id_produto>" + std::to_string(j) +
           "</id_produto><quantidade>1.500</quantidade><unidade>UN</unidade><vl_unitario>2.00</vl_unitario>"
           "<vl_desconto>0.00</vl_desconto><sit_tributaria>T</sit_tributaria><aliquota>18.00</aliquota>"
           "<cancelado>N</cancelado></item>";
    return x + "</itens></" + raiz + ">";
  }

  // The outgoing names of the documents closed in round r.
  std::vector<std::string> NomesExportados(int r) const {
    std::vector<std::string> n;
    for (int j = 0; j < cupons_por_rodada; ++j) n.push_back(Formatar("CP_001_%06d.XML", Coo(r, j)));
    n.push_back("RZ_001_" + DiaMovimento(r, "%04d%02d%02d") + ".XML");
    n.push_back(Formatar("DV_%010d.XML", 700000 + r));
    n.push_back(Formatar("PV_%010d.XML", 800000 + r));
    n.push_back("CT_001_" + std::to_string(100000 + r) + ".XML");
    n.push_back(Formatar("CC_%09d.XML", 900000 + r));
    return n;
  }
  int Coo(int r, int j) const { return r * 100 + j + 1; }
  // The day of round r's Z reduction: one day per round from 01/01/2026.
  static std::string DiaMovimento(int r, const char* formato) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 1 + r;
    tm.tm_hour = 12;
    std::mktime(&tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, formato, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
  }
};

std::pair<int, std::string> Ferramenta(const std::vector<std::string>& args, const std::string& saida);

// Waits until `condicao` holds while the process runs; false when the process ended first or the
// wait passed `segundos`.
inline bool EsperarDurante(pid_t pid, const std::function<bool()>& condicao, int segundos = 120) {
  const auto fim = Relogio::now() + std::chrono::seconds(segundos);
  while (Relogio::now() < fim) {
    if (condicao()) return true;
    int status;
    if (::waitpid(pid, &status, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The scenario: a base folder, the database, the executable, the generator and the checks.

class TCenario {
 public:
  explicit TCenario(uint64_t semente) : gerador(semente) {
    FExecutavel = FPasta.Caminho() + "orvendo-integracao-pafecf";
    fs::copy_file(ORV_BINARY_DIR "/orvendo-integracao-pafecf", FExecutavel);
    fs::create_directories(FPasta.Caminho() + "SCHEMAS");
    for (const auto& e : fs::directory_iterator(ORV_SOURCE_DIR "/schemas"))
      fs::copy_file(e.path(), FPasta.Caminho() + "SCHEMAS/" + e.path().filename().string());
    fs::create_directories(FPasta.Caminho() + "SCRIPTS");
    Escrever(FPasta.Caminho() + "SCRIPTS/UP2088.SQL", "update tb_controle set versao_banco = 2088;\n");
    for (const char* p : {"ARQUIVOS/ENVIAR", "ARQUIVOS/RECEBER", "ARQUIVOS/TMP", "LOG"})
      fs::create_directories(FPasta.Caminho() + p);
    static std::atomic<int> serie{0};
    FEvento = "orvendo-teste-falhas-" + std::to_string(::getpid()) + "-" + std::to_string(++serie);
    Configurar();
    // The server's writes need not reach the disk before each commit returns: what is killed
    // here is the client, never the server, and a cycle of a thousand commits then takes seconds,
    // not minutes.
    const auto [status, saida] =
        Ferramenta({"gfix", "-write", "async", "localhost:" + FBanco.Caminho()}, Base() + "gfix.txt");
    EXPECT_EQ(status, 0) << saida;
    Sql("INSERT INTO TB_ECF (ID_ECF, NUMERO_SERIE) VALUES (1, 'BE0908')");
  }

  // config.ini: detailed logging, every line kept; with `retaguarda`, the direct mode on that
  // back-office database. The writing mode is the suite's (teste::ModoGravacao) unless `em_grupo`
  // says which.
  void Configurar(const std::string& retaguarda = "") {
    const std::string modo =
        em_grupo ? std::string("GravacaoEmGrupo=") + (*em_grupo ? "1" : "0") + "\r\n" : teste::ModoGravacao();
    std::string c = "[GERAL]\r\n" + modo +
                    "LogDetalhado=1\r\nIgnorarRepetidos=0\r\nIntervaloMonitoracao=0\r\nChaveSessao=abc123\r\n"
                    "[BANCO_DADOS]\r\nIp=localhost\r\nPorta=3050\r\nCaminho=" +
                    FBanco.Caminho() + "\r\nSenha=" + teste::SenhaSysdba() + "\r\n";
    if (!retaguarda.empty())
      c += "[ORVENDO]\r\nUtilizar=1\r\nIp=localhost\r\nPorta=3050\r\nCaminho=" + retaguarda +
           "\r\nSenha=" + teste::SenhaSysdba() + "\r\nChaveSenha=chave\r\n";
    Escrever(FPasta.Caminho() + "config.ini", c, 0600);  // it holds a password
  }

  const std::string& Base() const { return FPasta.Caminho(); }
  std::string Enviar() const { return Base() + "ARQUIVOS/ENVIAR/"; }
  std::string Receber() const { return Base() + "ARQUIVOS/RECEBER/"; }
  std::string Temporario() const { return Base() + "ARQUIVOS/TMP/"; }
  std::string Log() const { return Ler(Base() + "LOG/" + NomeLogDeHoje()); }
  std::string Saida() const { return Ler(Base() + "saida.txt"); }
  teste::BancoTeste& Banco() { return FBanco; }

  // Variables set in the environment of every process Lancar starts (a preloaded library and its
  // settings), on top of the test's own.
  std::vector<std::pair<std::string, std::string>> ambiente;

  // Starts one cycle of the real executable (--ciclo); its output goes to saida.txt.
  pid_t Lancar() {
    teste::TProcesso p;
    p.programa = FExecutavel;
    p.argumentos = {"--ciclo"};
    p.ambiente = {{"ORVENDO_EVENTO", FEvento}, {"ORVENDO_PASTA_UNIDADES", Base()}};
    p.ambiente.insert(p.ambiente.end(), ambiente.begin(), ambiente.end());
    p.saida = Base() + "saida.txt";
    p.acrescentar = true;
    return teste::Iniciar(p);
  }
  // What each thread of a process is doing, for a failure that says where a cycle hung: its
  // name, where the kernel holds it and the system call it is in, then gdb's backtraces when gdb
  // is installed.
  static std::string Retrato(pid_t pid) {
    namespace fs = std::filesystem;
    const std::string raiz = "/proc/" + std::to_string(pid) + "/task";
    std::string r = "threads of process " + std::to_string(pid) + " (name | wchan | syscall):\n";
    std::error_code erro;
    for (const auto& t : fs::directory_iterator(raiz, erro)) {
      auto linha = [&](const char* arquivo) {
        std::ifstream f(t.path() / arquivo);
        std::string x;
        std::getline(f, x);
        return x;
      };
      r += "  " + t.path().filename().string() + ": " + linha("comm") + " | " + linha("wchan") + " | " +
           linha("syscall") + "\n";
    }
    const std::string comando =
        "command -v gdb >/dev/null && gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt' 2>&1";
    if (FILE* p = ::popen(comando.c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.append(buf, n);
      ::pclose(p);
    }
    return r;
  }

  // Waits for the process; its exit status (128 + signal when killed), or -1 when it still runs
  // after `segundos` (then it is killed, after a failure with its portrait: a hang guard only).
  static int Aguardar(pid_t pid, int segundos = 300) {
    int status = 0;
    const auto fim = Relogio::now() + std::chrono::seconds(segundos);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Relogio::now() > fim) {
        ADD_FAILURE() << "a cycle still ran after " << segundos << " s\n" << Retrato(pid);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Ciclo() { return Aguardar(Lancar()); }

  // --- the database, seen from connections of the test's own -------------------------------

  // A connection of the test's own, opened again when the server or a test cut it.
  db::Conexao& Inspecao() {
    if (!FInspecao) FInspecao.emplace(FBanco.Parametros());
    if (!FInspecao->Aberta()) FInspecao->Abrir();
    return *FInspecao;
  }
  // Runs f on the connection of the test, once more on a new one when the server had cut it (a
  // database shut down cuts every attachment, the test's too).
  template <class F>
  auto ComReconexao(F f) -> decltype(f(std::declval<db::Conexao&>())) {
    try {
      return f(Inspecao());
    } catch (const db::Erro& e) {
      if (!e.DeConexao()) throw;
      FInspecao->Fechar();
      return f(Inspecao());
    }
  }
  void Sql(const std::string& sql) {
    ComReconexao([&](db::Conexao& c) { c.Executar(sql); });
  }
  // Makes every row written into `tabela` cost the server some milliseconds more (a trigger that
  // counts `voltas` times), so that a step of a few hundred rows lasts long enough for a test to act in its
  // middle, however fast the machine and however many rows one commit takes.
  void Retardar(const std::string& tabela, int voltas = 20000) {
    Sql("CREATE TRIGGER TR_LENTO_" + tabela + " FOR " + tabela +
        " BEFORE INSERT OR UPDATE POSITION 0 AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(voltas) +
        ") DO I = I + 1; END");
  }
  // The first column of every row, as text.
  std::vector<std::string> Coluna(const std::string& sql) {
    return ComReconexao([&](db::Conexao& c) {
      std::vector<std::string> r;
      for (db::Consulta q = c.Consultar(sql); !q.Eof(); q.Proximo()) r.push_back(q.Texto(q.NomeColuna(0)));
      return r;
    });
  }
  int64_t Numero(const std::string& sql) {
    return ComReconexao([&](db::Conexao& c) {
      db::Consulta q = c.Consultar(sql);
      return q.Inteiro(q.NomeColuna(0));
    });
  }

  // --- the generator's rounds ----------------------------------------------------------------

  // Drops the files of round r into ENVIAR (see Rodada), without closing any document.
  void DeixarArquivos(int r, bool catalogos = true) {
    if (catalogos && !fs::exists(Enviar() + "tb_clientes.xml")) {
      gerador.versao_clientes = r + 1;
      Escrever(Enviar() + "tb_clientes.xml", TGerador::ArquivoClientes(gerador.versao_clientes));
    }
    if (catalogos && !fs::exists(Enviar() + "tb_produtos.xml")) {
      gerador.versao_produtos = r + 1;
      Escrever(Enviar() + "tb_produtos.xml", TGerador::ArquivoProdutos(gerador.versao_produtos));
    }
    Escrever(Enviar() + "ES_" + std::to_string(r) + ".XML", TGerador::ArquivoEstoque(r));
    gerador.estoques.push_back(r);
    Escrever(Enviar() + "PV_" + std::to_string(r) + ".XML",
             TGerador::ArquivoDocumento("pre_venda", TGerador::PreVendaRecebida(r)));
    Escrever(Enviar() + "DV_" + std::to_string(r) + ".XML",
             TGerador::ArquivoDocumento("DAV", TGerador::DavRecebido(r)));
    gerador.documentos.push_back(r);
  }

  // Drops what a round brings: the catalogues again (a new version) once the last was consumed
  // (unless `catalogos` is false), a stock file, a pre-sale and a DAV; and closes at the point of
  // sale the documents of the round.
  void Rodada(int r, bool catalogos = true) {
    DeixarArquivos(r, catalogos);
    Fechar(r);
  }

  // Closes round r's documents at the point of sale: coupons with their item and payment, a Z
  // reduction, a DAV, a pre-sale, a card transaction and a customer account.
  void Fechar(int r) {
    for (int j = 0; j < gerador.cupons_por_rodada; ++j) {
      const int coo = gerador.Coo(r, j);
      // One emission time per coupon: its items and payments hang on it.
      const std::string emissao = "DATEADD(" + std::to_string(coo) + " SECOND TO TIMESTAMP '2026-12-15 00:00:00')";
      Sql("INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO, VL_TOTAL) VALUES (1, " + std::to_string(coo) +
          ", " + std::to_string(coo) + ", " + emissao + ", 'F', 10)");
      Sql("INSERT INTO TB_CUPOM_ITEM (ECF, DT_EMISSAO, ID_ITEM, ID_PRODUTO, QUANTIDADE, VL_TOTAL) VALUES (1, " +
          emissao + ", 1, 1, 1, 10)");
      Sql("INSERT INTO TB_CUPOM_FINALIZADORA (ECF, DT_EMISSAO, SEQUENCIA, ID_FINALIZADORA, VL_PAGO) VALUES (1, " +
          emissao + ", 1, 1, 10)");
    }
    const std::string dia = "'" + TGerador::DiaMovimento(r, "%04d-%02d-%02d") + "'";
    Sql("INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO, CRO) VALUES (1, " + std::to_string(r + 1) +
        ", CAST(" + dia + " || ' 23:00:00' AS TIMESTAMP), " + dia + ", 1)");
    Sql("INSERT INTO TB_DAV (ID_DAV, SITUACAO, ID_ECF) VALUES (" + std::to_string(700000 + r) + ", 'F', 1)");
    Sql("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (" + std::to_string(700000 + r) +
        ", 1, 1, 1)");
    Sql("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, ID_ECF, COO_CUPOM) VALUES (" + std::to_string(800000 + r) +
        ", 'F', 1, 1)");
    Sql("INSERT INTO TB_PREVENDA_ITEM (ID_PREVENDA, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (" +
        std::to_string(800000 + r) + ", 1, 1, 1)");
    const std::string nsu = "'" + std::to_string(100000 + r) + "'";
    Sql("INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO, DT_TRANSACAO, VL_PAGO) VALUES (1, " + nsu +
        ", '2026-12-15 10:00:00', 37)");
    Sql("INSERT INTO TB_CUPOM_CARTAO_PARCELA VALUES (1, " + nsu + ", '1', '2027-01-15', 37)");
    Sql("INSERT INTO TB_CONTA_CLIENTE (ID_CONTACLIENTE, SITUACAO) VALUES (" + std::to_string(900000 + r) + ", 'F')");
    Sql("INSERT INTO TB_CONTA_CLIENTE_ITEM (ID_CONTACLIENTE, ID_ITEM, ID_PRODUTO) VALUES (" +
        std::to_string(900000 + r) + ", 1, 1)");
    gerador.exportacoes.push_back(r);
  }

  // --- the checks --------------------------------------------------------------------------

  // What must hold at any instant, also right after the process was killed.
  void VerificarInstante() {
    VerificarReceber(false);
    VerificarMarcas(false);
    VerificarEstoque(false);
    VerificarDocumentos(false);
    if (!fs::exists(Enviar() + "tb_clientes.xml")) VerificarClientes();
    if (!fs::exists(Enviar() + "tb_produtos.xml")) VerificarProdutos();
  }

  // What must hold after a clean cycle: everything consumed, applied once, delivered and marked.
  void VerificarFinal() {
    EXPECT_EQ(Arquivos(Enviar()), std::vector<std::string>{}) << "everything in ENVIAR was consumed";
    EXPECT_EQ(Arquivos(Temporario()), std::vector<std::string>{}) << "nothing left in ARQUIVOS/TMP";
    VerificarReceber(true);
    VerificarMarcas(true);
    VerificarEstoque(true);
    VerificarDocumentos(true);
    VerificarClientes();
    VerificarProdutos();
  }

  // Every file in RECEBER is one of the expected names and complete; `final`: every expected
  // name is there or was taken by the back office (Retirar).
  void VerificarReceber(bool final) {
    std::set<std::string> esperados;
    for (int r : gerador.exportacoes)
      for (const auto& n : gerador.NomesExportados(r)) esperados.insert(n);
    for (const std::string& nome : Arquivos(Receber())) {
      EXPECT_TRUE(esperados.count(nome)) << "unexpected file in RECEBER: " << nome;
      const auto raiz = RaizXML(Ler(Receber() + nome));
      EXPECT_EQ(raiz.value_or("<incomplete>"), RaizEsperada(nome)) << "RECEBER/" << nome << " is not whole";
    }
    if (final) {
      for (const std::string& nome : esperados) EXPECT_TRUE(Entregue(nome)) << nome << " not delivered";
    }
  }

  // The back office takes every file out of RECEBER, as it does in a shop, into the ledger of what
  // it received. A file whose row is not marked as sent when it is taken stood in the one window
  // the hand-over allows (the process killed between the file's rename and its mark): that
  // document may come again. A name that comes again without having stood in that window was
  // delivered twice, and fails.
  void Retirar() {
    const std::map<std::string, bool> marcas = Marcas();
    for (const std::string& nome : Arquivos(Receber())) {
      const auto m = marcas.find(nome);
      const bool janela = m == marcas.end() || !m->second;
      std::vector<bool>& vezes = livro[nome];
      if (!vezes.empty()) {
        EXPECT_TRUE(vezes.back()) << "delivered twice though marked as sent the first time: " << nome;
        ++repeticoes_na_janela;
        repetidos += (repetidos.empty() ? "" : " ") + nome;
      }
      vezes.push_back(janela);
      fs::remove(Receber() + nome);
    }
  }
  // Once everything was taken: the ledger holds every document closed at the point of sale and
  // nothing else.
  void VerificarLivro() {
    std::set<std::string> esperados;
    for (int r : gerador.exportacoes)
      for (const auto& n : gerador.NomesExportados(r)) esperados.insert(n);
    for (const std::string& nome : esperados)
      EXPECT_TRUE(livro.count(nome)) << nome << " never reached the back office";
    for (const auto& [nome, vezes] : livro) EXPECT_TRUE(esperados.count(nome)) << "the back office took " << nome;
  }
  // Whether the document's file is in RECEBER or was taken from it.
  bool Entregue(const std::string& nome) const { return livro.count(nome) || fs::exists(Receber() + nome); }

  // What the back office took (file name -> for each time, whether it stood in the window
  // between its rename and its mark), and how many names came again from that window.
  std::map<std::string, std::vector<bool>> livro;
  int repeticoes_na_janela = 0;
  std::string repetidos;  // the names that came again, in the order they did

  // Each exported row's file name, and whether the row is marked as sent.
  std::map<std::string, bool> Marcas() {
    struct Tabela {
      const char* sql;
      std::function<std::string(const std::string&)> nome;
    };
    const Tabela tabelas[] = {
        {"SELECT COO || '|' || ENVIADO FROM TB_CUPOM",
         [](const std::string& k) { return Formatar("CP_001_%06d.XML", std::stoll(k)); }},
        {"SELECT (EXTRACT(YEAR FROM DT_MOVIMENTO) * 10000 + EXTRACT(MONTH FROM DT_MOVIMENTO) * 100 + "
         "EXTRACT(DAY FROM DT_MOVIMENTO)) || '|' || ENVIADO FROM TB_REDUCAOZ",
         [](const std::string& k) { return "RZ_001_" + k + ".XML"; }},
        {"SELECT ID_DAV || '|' || ENVIADO FROM TB_DAV WHERE SITUACAO = 'F'",
         [](const std::string& k) { return Formatar("DV_%010d.XML", std::stoll(k)); }},
        {"SELECT ID_PREVENDA || '|' || ENVIADO FROM TB_PREVENDA WHERE SITUACAO = 'F'",
         [](const std::string& k) { return Formatar("PV_%010d.XML", std::stoll(k)); }},
        {"SELECT TRIM(NSU_TRANSACAO) || '|' || ENVIADO FROM TB_CUPOM_CARTAO",
         [](const std::string& k) { return "CT_001_" + k + ".XML"; }},
        {"SELECT ID_CONTACLIENTE || '|' || ENVIADO FROM TB_CONTA_CLIENTE",
         [](const std::string& k) { return Formatar("CC_%09d.XML", std::stoll(k)); }},
    };
    std::map<std::string, bool> r;
    for (const Tabela& t : tabelas) {
      for (const std::string& linha : Coluna(t.sql)) {
        const std::string chave = linha.substr(0, linha.find('|'));
        r[t.nome(chave)] = linha.substr(linha.find('|') + 1) == "S";
      }
    }
    return r;
  }

  // Every row marked as sent has its file in RECEBER or taken from it; `final`: every row is
  // marked.
  void VerificarMarcas(bool final) {
    for (const auto& [nome, enviado] : Marcas()) {
      if (enviado) {
        EXPECT_TRUE(Entregue(nome)) << "marked as sent without its file: " << nome;
      }
      if (final) {
        EXPECT_TRUE(enviado) << "not marked as sent: " << nome;
      }
    }
  }

  // Each stock file is applied whole or not at all, never twice; a file gone from ENVIAR was
  // applied; `final`: every file was applied, once.
  void VerificarEstoque(bool final) {
    std::map<int, int> movimentos;  // product -> rows
    for (const std::string& l :
         Coluna("SELECT ID_PRODUTO || '|' || CAST(QUANTIDADE AS INTEGER) FROM TB_PRODUTO_MOVIMENTO")) {
      const int produto = std::stoi(l.substr(0, l.find('|')));
      ++movimentos[produto];
      const int quantidade = std::stoi(l.substr(l.find('|') + 1));
      EXPECT_EQ(quantidade, (produto % 10) + 1) << "movement of product " << produto;
    }
    for (int r : gerador.estoques) {
      int aplicados = 0;
      for (int j = 0; j < TGerador::kItens; ++j) {
        const int n = movimentos[TGerador::ProdutoDoEstoque(r, j)];
        EXPECT_LE(n, 1) << "ES_" << r << ".XML applied more than once";
        aplicados += n;
      }
      EXPECT_TRUE(aplicados == 0 || aplicados == TGerador::kItens)
          << "ES_" << r << ".XML applied in part: " << aplicados;
      if (final || !fs::exists(Enviar() + "ES_" + std::to_string(r) + ".XML")) {
        EXPECT_EQ(aplicados, TGerador::kItens) << "ES_" << r << ".XML gone from ENVIAR but not applied";
      }
    }
    if (final) {
      EXPECT_EQ(Numero("SELECT COUNT(*) FROM TB_ESTOQUE_ARQUIVO"), static_cast<int64_t>(gerador.estoques.size()))
          << "one record per stock file applied";
    }
  }

  // Each pre-sale and DAV received is absent or whole (header and every item); one gone from
  // ENVIAR is there, whole.
  void VerificarDocumentos(bool final) {
    for (int r : gerador.documentos) {
      struct Doc {
        std::string tabela, itens, chave, arquivo;
        int id;
      };
      const Doc docs[] = {
          {"TB_PREVENDA", "TB_PREVENDA_ITEM", "ID_PREVENDA", "PV_" + std::to_string(r) + ".XML",
           TGerador::PreVendaRecebida(r)},
          {"TB_DAV", "TB_DAV_ITEM", "ID_DAV", "DV_" + std::to_string(r) + ".XML", TGerador::DavRecebido(r)}};
      for (const Doc& d : docs) {
        const std::string id = std::to_string(d.id);
        const int64_t cabecalho = Numero("SELECT COUNT(*) FROM " + d.tabela + " WHERE " + d.chave + " = " + id);
        const int64_t itens = Numero("SELECT COUNT(*) FROM " + d.itens + " WHERE " + d.chave + " = " + id +
                                     " AND QUANTIDADE = 1.5 AND ID_PRODUTO = ID_ITEM");
        EXPECT_TRUE((cabecalho == 0 && itens == 0) || (cabecalho == 1 && itens == TGerador::kItens))
            << d.arquivo << " written in part: header " << cabecalho << ", items " << itens;
        if (final || !fs::exists(Enviar() + d.arquivo)) {
          EXPECT_EQ(cabecalho * 10 + itens, 10 + TGerador::kItens) << d.arquivo << " gone from ENVIAR but not whole";
        }
      }
    }
  }

  // Every client of the last version consumed, equal to the file's.
  void VerificarClientes() {
    const int v = gerador.versao_clientes;
    if (v == 0) return;
    const std::vector<std::string> linhas = Coluna(
        "SELECT ID_CLIENTE || '|' || NOME || '|' || CAST(VL_LIMITE AS VARCHAR(20)) || '|' || CIDADE || '|' || CPF_CNPJ "
        "FROM TB_CLIENTE ORDER BY ID_CLIENTE");
    ASSERT_EQ(linhas.size(), static_cast<size_t>(TGerador::kClientes)) << "clients of version " << v;
    int diferentes = 0;
    std::string primeira;
    for (int i = 1; i <= TGerador::kClientes; ++i) {
      const std::string esperada = std::to_string(i) + "|" + TGerador::NomeCliente(i, v) + "|" +
                                   TGerador::Limite(i, v) + "|CIDADE V" + std::to_string(v) + "|" +
                                   Formatar("%011d", i);
      if (linhas[static_cast<size_t>(i - 1)] != esperada && diferentes++ == 0)
        primeira = "expected " + esperada + ", found " + linhas[static_cast<size_t>(i - 1)];
    }
    EXPECT_EQ(diferentes, 0) << "clients not equal to version " << v << " of the file; first: " << primeira;
  }

  // Every product and bar code of the last version consumed, equal to the file's.
  void VerificarProdutos() {
    const int v = gerador.versao_produtos;
    if (v == 0) return;
    const std::vector<std::string> produtos = Coluna(
        "SELECT ID_PRODUTO || '|' || DESCRICAO || '|' || CAST(VL_UNITARIO AS VARCHAR(20)) || '|' || ALIQUOTA_TIPO "
        "FROM TB_PRODUTO ORDER BY ID_PRODUTO");
    ASSERT_EQ(produtos.size(), static_cast<size_t>(TGerador::kProdutos)) << "products of version " << v;
    const std::vector<std::string> eans =
        Coluna("SELECT ID_PRODUTO || '|' || EAN || '|' || MULTIPLICADOR FROM TB_PRODUTO_EAN ORDER BY ID_PRODUTO, EAN");
    ASSERT_EQ(eans.size(), static_cast<size_t>(TGerador::kProdutos * TGerador::kEANsPorProduto));
    int diferentes = 0;
    std::string primeira;
    for (int i = 1; i <= TGerador::kProdutos; ++i) {
      std::vector<std::string> esperadas{std::to_string(i) + "|" + TGerador::NomeProduto(i, v) + "|" +
                                         TGerador::Preco(i, v) + "|T "};
      std::vector<std::string> achadas{produtos[static_cast<size_t>(i - 1)]};
      for (int k = 0; k < TGerador::kEANsPorProduto; ++k) {
        esperadas.push_back(std::to_string(i) + "|" + TGerador::EAN(i, k) + "|" + std::to_string(v + k));
        achadas.push_back(eans[static_cast<size_t>((i - 1) * TGerador::kEANsPorProduto + k)]);
      }
      if (esperadas != achadas && diferentes++ == 0) primeira = "expected " + esperadas[0] + ", found " + achadas[0];
    }
    EXPECT_EQ(diferentes, 0) << "products not equal to version " << v << " of the file; first: " << primeira;
  }

  TGerador gerador;
  std::optional<bool> em_grupo;  // see Configurar

 private:
  teste::BancoTeste FBanco{true};
  teste::PastaTemporaria FPasta;
  std::optional<db::Conexao> FInspecao;
  std::string FExecutavel;
  std::string FEvento;
};

// Watches ARQUIVOS/RECEBER while a cycle runs: every file that appears must be whole the moment
// it can be seen. Reports each one that was not.
class TVigia {
 public:
  explicit TVigia(std::string pasta) : FPasta(std::move(pasta)), FThread([this] { Vigiar(); }) {}
  ~TVigia() {
    FParar = true;
    FThread.join();
  }
  std::vector<std::string> Parciais() {
    std::lock_guard<std::mutex> l(FMutex);
    return FParciais;
  }

 private:
  void Vigiar() {
    std::map<std::string, std::string> vistos;  // name -> bytes last seen whole
    while (!FParar) {
      for (const std::string& nome : Arquivos(FPasta)) {
        if (nome.size() < 4 || nome.compare(nome.size() - 4, 4, ".XML") != 0) continue;
        const std::string bytes = Ler(FPasta + nome);
        if (vistos[nome] == bytes) continue;
        // A file deleted between the listing and the read reads empty: only what exists counts.
        if (bytes.empty() && !fs::exists(FPasta + nome)) continue;
        if (!RaizXML(bytes)) {
          std::lock_guard<std::mutex> l(FMutex);
          FParciais.push_back(nome + " (" + std::to_string(bytes.size()) + " bytes)");
        }
        vistos[nome] = bytes;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::string FPasta;
  std::atomic<bool> FParar{false};
  std::mutex FMutex;
  std::vector<std::string> FParciais;
  std::thread FThread;
};

// Runs a Firebird command-line tool (gfix) against a database as sysdba; the password travels in
// the environment, never on the command line. Returns its exit status and output.
inline std::pair<int, std::string> Ferramenta(const std::vector<std::string>& args, const std::string& saida) {
  teste::TProcesso p;
  p.programa = args.at(0);
  p.argumentos.assign(args.begin() + 1, args.end());
  p.ambiente = {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", teste::SenhaSysdba()}};
  p.saida = saida;
  const pid_t pid = teste::Iniciar(p);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), Ler(saida)};
}

}  // namespace falhas
