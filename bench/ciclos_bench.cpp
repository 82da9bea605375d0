// Soak run: the real service (the executable of this build, without arguments) with an interval
// of 0, while a generator plays the back office and the point of sale: it keeps a file of every
// kind waiting in ARQUIVOS/ENVIAR (the five catalogues, stock adjustments, pre-sales and DAVs),
// closes coupons and one document of every other exported kind as soon as the last ones were sent,
// and collects what arrives in ARQUIVOS/RECEBER. Every 100 cycles it prints the service's resident
// memory, its open descriptors, its attachments on the server (the most seen since the previous
// line) and the size of the day's log; after the warm-up all four must stay flat. The run is a
// check: it ends with status 1 when, after the warm-up, the descriptors or the lines of the log
// that carry a message grew, when more attachments were seen at once than during the warm-up,
// when the day's log holds an ERRO line, or when the service did not stop cleanly; each reason is
// printed.
//
// The generator reuses its names and numbers (ES_0..ES_2, the same coupon numbers once the sent
// ones are cleared), so every log line recurs and, with IgnorarRepetidos on, the day's log keeps
// one line per distinct message: a log that grows here grows without bound in a shop. The one
// exception is the log's rule that keeps every line with an empty message (the blank line of
// each phase banner, with detailed logging on): those accumulate by design, so the table also
// counts the lines that carry a message, which must stay flat.
//
// Cycles are counted by the database: an ON CONNECT trigger bumps a sequence, and a first
// one-off cycle (--ciclo) tells how many attachments one cycle makes.
//
//   ciclos_bench [CYCLES]   (at least 200, so that two lines can be compared; default 2000; needs
//   ORVENDO_TEST_SYSDBA_PASSWORD; the database's forced writes are off unless ORV_BENCH_FORCED_WRITES=1)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/BancadaImportacao.h"
#include "support/BancoTeste.h"

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

void Escrever(const std::string& arquivo, const std::string& bytes) {
  std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string Ler(const std::string& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string NomeLogDeHoje() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "LOG_%Y%m%d.TXT", &tm);
  return buf;
}

long RssKb(pid_t pid) {
  std::istringstream in(Ler("/proc/" + std::to_string(pid) + "/status"));
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("VmRSS:", 0) == 0) return std::strtol(l.c_str() + 6, nullptr, 10);
  }
  return -1;
}

long Descritores(pid_t pid) {
  long n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// The lines of the log that carry a message (the blank banner lines left out).
long LinhasComMensagem(const std::string& arquivo) {
  std::istringstream in(Ler(arquivo));
  long n = 0;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.size() > 22) ++n;
  }
  return n;
}

long Tamanho(const std::string& arquivo) {
  struct stat st {};
  return ::stat(arquivo.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The files of every incoming kind, small, always the same bytes for the same name.
struct TArquivo {
  std::string nome;
  std::string bytes;
};

std::vector<TArquivo> Arquivos() {
  std::vector<TArquivo> r;
  std::string clientes = "<clientes>";
  for (int i = 1; i <= 50; ++i)
    clientes += "<cliente><codigo>" + std::to_string(i) + "</codigo><nome>CLIENTE " + std::to_string(i) +
                "</nome><vl_limite>100.50</vl_limite></cliente>";
  r.push_back({"tb_clientes.xml", clientes + "</clientes>"});
  std::string produtos = "<produtos>";
  for (int i = 1; i <= 30; ++i)
    produtos += "<produto><codigo>" + std::to_string(i) + "</codigo><descricao>PRODUTO " + std::to_string(i) +
                "</descricao><departamento>1</departamento><vl_unitario>2.50</vl_unitario><aliquota_tipo>T"
                "</aliquota_tipo><aliquota_valor>18</aliquota_valor><EANs><EAN><codigo>789" +
                std::to_string(1000000000 + i) + "</codigo><multiplicador>1</multiplicador></EAN></EANs></produto>";
  r.push_back({"tb_produtos.xml", produtos + "</produtos>"});
  r.push_back({"tb_operadores.xml",
               "<usuarios><usuario><codigo>2</codigo><tipo>O</tipo><nome>MARIA</nome>"
               "<senha>x</senha></usuario></usuarios>"});
  r.push_back({"tb_finalizadoras.xml",
               "<formas_pagamento><forma_pagamento><codigo>5</codigo><tipo>1</tipo>"
               "<descricao>DINHEIRO</descricao></forma_pagamento></formas_pagamento>"});
  r.push_back({"tb_parcelamentos.xml",
               "<parcelamentos><parcelamento><codigo>4</codigo><descricao>3X</descricao>"
               "<parcelas_quantidade>3</parcelas_quantidade><parcelas_intervalo>30"
               "</parcelas_intervalo></parcelamento></parcelamentos>"});
  for (int n = 0; n < 3; ++n) {
    r.push_back({"ES_" + std::to_string(n) + ".XML",
                 "<ajustes><ajuste><codigo_produto>" + std::to_string(n + 1) +
                     "</codigo_produto><tipo>E</tipo><quantidade>1</quantidade></ajuste></ajustes>"});
    for (const char* raiz : {"pre_venda", "DAV"}) {
      const bool pv = std::string(raiz) == "pre_venda";
      r.push_back({std::string(pv ? "PV_" : "DV_") + std::to_string(n) + ".XML",
                   std::string("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><") + raiz + "><id>" +
                       std::to_string((pv ? 500000 : 600000) + n) +
                       "</id><cancelado>N</cancelado><dt_cadastro>15/12/2026</dt_cadastro><id_cliente>1</id_cliente>"
                       "<id_vendedor>2</id_vendedor><itens><item><id>1</id><id_produto>1</id_produto><quantidade>1"
                       "</quantidade></item></itens></" +
                       raiz + ">"});
    }
  }
  return r;
}

class TSoak {
 public:
  TSoak() {
    FExecutavel = FPasta.Caminho() + "orvendo-integracao-pafecf";
    fs::copy_file(ORV_BINARY_DIR "/orvendo-integracao-pafecf", FExecutavel);
    fs::create_directories(FPasta.Caminho() + "SCHEMAS");
    for (const auto& e : fs::directory_iterator(ORV_SOURCE_DIR "/schemas"))
      fs::copy_file(e.path(), FPasta.Caminho() + "SCHEMAS/" + e.path().filename().string());
    fs::create_directories(FPasta.Caminho() + "SCRIPTS");
    Escrever(FPasta.Caminho() + "SCRIPTS/UP2088.SQL", "update tb_controle set versao_banco = 2088;\n");
    for (const char* p : {"ARQUIVOS/ENVIAR", "ARQUIVOS/RECEBER"}) fs::create_directories(FPasta.Caminho() + p);
    Escrever(FPasta.Caminho() + "config.ini",
             "[GERAL]\r\nLogDetalhado=1\r\nIgnorarRepetidos=1\r\nIntervaloMonitoracao=0\r\nChaveSessao=abc123\r\n"
             "[BANCO_DADOS]\r\nIp=localhost\r\nPorta=3050\r\nCaminho=" +
                 FBanco.Caminho() + "\r\nSenha=" + teste::SenhaSysdba() + "\r\n");
    // It holds a password: readable by its owner only, as the service asks.
    ::chmod((FPasta.Caminho() + "config.ini").c_str(), 0600);
    FEvento = "orvendo-soak-" + std::to_string(::getpid());
    // What is measured is memory, descriptors, attachments and the log, not the disk's flushes:
    // without forced writes the 2,000 cycles take minutes instead of hours.
    FForcedWrites = teste::AjustarForcedWrites(FBanco.Parametros());
    db::Conexao& c = FBanco.Conexao();
    c.ExecutarTexto("CREATE SEQUENCE SOAK_CONEXOES");
    c.ExecutarTexto(
        "CREATE TRIGGER SOAK_AO_CONECTAR ON CONNECT AS DECLARE N BIGINT; "
        "BEGIN N = GEN_ID(SOAK_CONEXOES, 1); END");
    c.Executar("INSERT INTO TB_ECF (ID_ECF, NUMERO_SERIE) VALUES (1, 'BE0908')");
    FArquivos = Arquivos();
  }

  pid_t Lancar(bool ciclo) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open((FPasta.Caminho() + "saida.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::setenv("ORVENDO_EVENTO", FEvento.c_str(), 1);
      std::string arg = "--ciclo";
      char* argv[] = {FExecutavel.data(), ciclo ? arg.data() : nullptr, nullptr};
      ::execv(FExecutavel.c_str(), argv);
      ::_exit(127);
    }
    return pid;
  }

  int64_t Conexoes() {
    db::Consulta q = FBanco.Conexao().Consultar("SELECT GEN_ID(SOAK_CONEXOES, 0) AS N FROM RDB$DATABASE");
    return q.Inteiro("N");
  }
  // The service's attachments now. The server takes its monitoring snapshot once per transaction
  // and keeps it while the transaction lives, so each count runs in a transaction of its own.
  int64_t Anexos(pid_t pid) {
    db::Transacao t(FBanco.Conexao());
    int64_t n;
    {
      db::Consulta q = FBanco.Conexao().Consultar("SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " +
                                                  std::to_string(pid));
      n = q.Inteiro("N");
    }
    t.Confirmar();
    return n;
  }

  // The back office's side: every kind of file waiting in ENVIAR (dropped whole, by a rename),
  // and what arrived in RECEBER collected.
  void Abastecer() {
    const std::string enviar = FPasta.Caminho() + "ARQUIVOS/ENVIAR/";
    for (const TArquivo& a : FArquivos) {
      if (fs::exists(enviar + a.nome)) continue;
      const std::string tmp = FPasta.Caminho() + "ARQUIVOS/soak.tmp";
      Escrever(tmp, a.bytes);
      fs::rename(tmp, enviar + a.nome);
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(FPasta.Caminho() + "ARQUIVOS/RECEBER", ec)) fs::remove(e.path(), ec);
  }

  // The point of sale's side: once everything closed was sent, the same documents close again
  // (the sent rows cleared, the same numbers and dates; only once every kind was sent, so that no
  // row goes while the service may still be exporting it), so their log lines recur.
  void Fechar() {
    db::Conexao& c = FBanco.Conexao();
    {
      db::Consulta q = c.Consultar(
          "SELECT (SELECT COUNT(*) FROM TB_CUPOM WHERE ENVIADO = 'N') + (SELECT COUNT(*) FROM TB_REDUCAOZ WHERE "
          "ENVIADO = 'N') + (SELECT COUNT(*) FROM TB_DAV WHERE SITUACAO = 'F' AND ENVIADO = 'N') + (SELECT COUNT(*) "
          "FROM TB_PREVENDA WHERE SITUACAO = 'F' AND ENVIADO = 'N') + (SELECT COUNT(*) FROM TB_CUPOM_CARTAO WHERE "
          "ENVIADO = 'N') + (SELECT COUNT(*) FROM TB_CONTA_CLIENTE WHERE ENVIADO = 'N') AS N FROM RDB$DATABASE");
      if (q.Inteiro("N") > 0) return;
    }
    // Only the point of sale's own documents: the pre-sales and DAVs the service imports every
    // cycle (ids 500000 and 600000 on) are its rows, which it may be writing now.
    for (const char* t : {"TB_CUPOM_ITEM", "TB_CUPOM_FINALIZADORA", "TB_CUPOM", "TB_REDUCAOZ",
                          "TB_CUPOM_CARTAO_PARCELA", "TB_CUPOM_CARTAO", "TB_CONTA_CLIENTE_ITEM", "TB_CONTA_CLIENTE"})
      c.Executar(std::string("DELETE FROM ") + t);
    c.Executar("DELETE FROM TB_DAV_ITEM WHERE ID_DAV >= 700000 AND ID_DAV < 800000");
    c.Executar("DELETE FROM TB_PREVENDA_ITEM WHERE ID_PREVENDA >= 800000");
    c.Executar("DELETE FROM TB_DAV WHERE ID_DAV >= 700000 AND ID_DAV < 800000");
    c.Executar("DELETE FROM TB_PREVENDA WHERE ID_PREVENDA >= 800000");
    for (int coo = 1; coo <= 5; ++coo) {
      const std::string emissao = "DATEADD(" + std::to_string(coo) + " SECOND TO TIMESTAMP '2026-12-15 09:00:00')";
      c.Executar("INSERT INTO TB_CUPOM (ECF, COO, CCF, DT_EMISSAO, SITUACAO, VL_TOTAL) VALUES (1, " +
                 std::to_string(coo) + ", " + std::to_string(coo) + ", " + emissao + ", 'F', 10)");
      c.Executar("INSERT INTO TB_CUPOM_ITEM (ECF, DT_EMISSAO, ID_ITEM, ID_PRODUTO, QUANTIDADE, VL_TOTAL) VALUES (1, " +
                 emissao + ", 1, 1, 1, 10)");
      c.Executar(
          "INSERT INTO TB_CUPOM_FINALIZADORA (ECF, DT_EMISSAO, SEQUENCIA, ID_FINALIZADORA, VL_PAGO) VALUES (1, " +
          emissao + ", 1, 1, 10)");
    }
    c.Executar(
        "INSERT INTO TB_REDUCAOZ (ECF, CRZ, DT_EMISSAO, DT_MOVIMENTO, CRO) VALUES (1, 1, "
        "'2026-12-14 23:00:00', '2026-12-14', 1)");
    c.Executar("INSERT INTO TB_DAV (ID_DAV, SITUACAO, ID_ECF) VALUES (700000, 'F', 1)");
    c.Executar("INSERT INTO TB_DAV_ITEM (ID_DAV, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (700000, 1, 1, 1)");
    c.Executar("INSERT INTO TB_PREVENDA (ID_PREVENDA, SITUACAO, ID_ECF, COO_CUPOM) VALUES (800000, 'F', 1, 1)");
    c.Executar("INSERT INTO TB_PREVENDA_ITEM (ID_PREVENDA, ID_ITEM, ID_PRODUTO, QUANTIDADE) VALUES (800000, 1, 1, 1)");
    c.Executar(
        "INSERT INTO TB_CUPOM_CARTAO (ECF, NSU_TRANSACAO, DT_TRANSACAO, VL_PAGO) VALUES (1, '778899', "
        "'2026-12-15 10:00:00', 37)");
    c.Executar("INSERT INTO TB_CUPOM_CARTAO_PARCELA VALUES (1, '778899', '1', '2027-01-15', 37)");
    c.Executar("INSERT INTO TB_CONTA_CLIENTE (ID_CONTACLIENTE, SITUACAO) VALUES (4711, 'F')");
    c.Executar("INSERT INTO TB_CONTA_CLIENTE_ITEM (ID_CONTACLIENTE, ID_ITEM, ID_PRODUTO) VALUES (4711, 1, 1)");
  }

  int Rodar(int ciclos) {
    Abastecer();
    Fechar();
    // One one-off cycle: how many attachments a cycle makes.
    const int64_t antes = Conexoes();
    const pid_t um = Lancar(true);
    int status = 0;
    ::waitpid(um, &status, 0);
    const int64_t por_ciclo = Conexoes() - antes;
    if (por_ciclo <= 0) {
      std::fprintf(stderr, "the one-off cycle made no attachment; see %ssaida.txt\n", FPasta.Caminho().c_str());
      return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("ciclos_bench: %d cycles of the service at interval 0, %lld attachments per cycle, forced writes %s\n",
                ciclos, static_cast<long long>(por_ciclo), FForcedWrites ? "on" : "off");
    std::printf("%8s %9s %10s %12s %12s %12s %14s\n", "cycles", "seconds", "RSS KiB", "descriptors", "attachments",
                "log bytes", "message lines");

    const std::string log = FPasta.Caminho() + "LOG/" + NomeLogDeHoje();
    const pid_t pid = Lancar(false);
    const int64_t base = Conexoes();
    const auto inicio = Relogio::now();
    std::vector<long> rss, fds, tamanhos, mensagens;
    std::vector<int64_t> anexos;  // the most seen at once since the previous line
    int64_t anexos_max = 0, anexos_todos = 0;
    int64_t proxima = 100;
    int64_t conflitos = 0;
    for (;;) {
      Abastecer();
      try {
        Fechar();
      } catch (const db::Erro& e) {
        // A lock met while the service works: the documents close again at the next pass (what
        // Fechar wrote before stays, and it starts over once everything was sent).
        ++conflitos;
      }
      anexos_max = std::max(anexos_max, Anexos(pid));
      const int64_t feitos = (Conexoes() - base) / por_ciclo;
      if (feitos >= proxima) {
        const double s = std::chrono::duration<double>(Relogio::now() - inicio).count();
        rss.push_back(RssKb(pid));
        fds.push_back(Descritores(pid));
        tamanhos.push_back(Tamanho(log));
        mensagens.push_back(LinhasComMensagem(log));
        std::printf("%8lld %9.1f %10ld %12ld %12lld %12ld %14ld\n", static_cast<long long>(proxima), s, rss.back(),
                    fds.back(), static_cast<long long>(anexos_max), tamanhos.back(), mensagens.back());
        std::fflush(stdout);
        anexos.push_back(anexos_max);
        anexos_todos = std::max(anexos_todos, anexos_max);
        anexos_max = 0;
        proxima += 100;
        if (proxima > ciclos) break;
      }
      int st;
      if (::waitpid(pid, &st, WNOHANG) != 0) {
        std::fprintf(stderr, "the service ended on its own; see %ssaida.txt\n", FPasta.Caminho().c_str());
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);

    // Flat after the warm-up (the first two lines): the last line against the third; a run of two
    // or three lines compares its last line with its first.
    const size_t w = rss.size() > 3 ? 2 : 0;
    std::printf(
        "after warm-up (line %zu to the last): RSS %+ld KiB, descriptors %+ld, log %+ld bytes, message lines "
        "%+ld; at most %lld attachments at once; the service %s\n",
        w + 1, rss.back() - rss[w], fds.back() - fds[w], tamanhos.back() - tamanhos[w], mensagens.back() - mensagens[w],
        static_cast<long long>(anexos_todos),
        WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "stopped cleanly" : "did not stop cleanly");
    const std::string erros = Ler(log);
    const size_t n_erros = [&] {
      size_t n = 0;
      for (size_t p = erros.find(" ERRO       = "); p != std::string::npos; p = erros.find(" ERRO       = ", p + 1))
        ++n;
      return n;
    }();
    std::printf("ERRO lines in the day's log: %zu; the generator met %lld lock conflicts\n", n_erros,
                static_cast<long long>(conflitos));
    if (n_erros > 0) std::printf("%s", erros.c_str());

    // The verdict: every figure that must stay flat, and a clean run.
    std::vector<std::string> falhas;
    if (fds.back() > fds[w])
      falhas.push_back("open descriptors grew from " + std::to_string(fds[w]) + " to " + std::to_string(fds.back()));
    if (mensagens.back() > mensagens[w])
      falhas.push_back("lines carrying a message grew from " + std::to_string(mensagens[w]) + " to " +
                       std::to_string(mensagens.back()));
    const int64_t anexos_aquecimento = *std::max_element(anexos.begin(), anexos.begin() + static_cast<long>(w) + 1);
    const int64_t anexos_depois = *std::max_element(anexos.begin() + static_cast<long>(w), anexos.end());
    if (anexos_depois > anexos_aquecimento)
      falhas.push_back("attachments at once grew from " + std::to_string(anexos_aquecimento) + " to " +
                       std::to_string(anexos_depois));
    if (n_erros > 0) falhas.push_back(std::to_string(n_erros) + " ERRO line(s) in the day's log");
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) falhas.push_back("the service did not stop cleanly");
    for (const std::string& f : falhas) std::printf("FAILED: %s\n", f.c_str());
    if (!falhas.empty()) return 1;
    std::printf("ciclos_bench: flat and clean\n");
    return 0;
  }

 private:
  teste::BancoTeste FBanco{true};
  teste::PastaTemporaria FPasta;
  std::string FExecutavel;
  std::string FEvento;
  std::vector<TArquivo> FArquivos;
  bool FForcedWrites = true;
};

}  // namespace

int main(int argc, char** argv) {
  const int ciclos = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (ciclos < 200) {
    std::fprintf(stderr, "uso: ciclos_bench [CICLOS >= 200]\n");
    return 2;
  }
  TSoak soak;
  return soak.Rodar(ciclos);
}
