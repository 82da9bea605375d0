// Fault injection against the real executable and the real server: the process killed at random
// instants inside each step of a cycle, its connections cut from the server's side, its disk full. Each scenario
// ends with a check of the whole state (every row, every file of ENVIAR and RECEBER, every mark):
// every record delivered once or still waiting, never lost, never doubled.
//
// The kill points come from a generator whose seed every failure names; ORVENDO_FALHAS_SEMENTE
// replays a run.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "app/FalhasCenario.h"
#include "app/FalhasPassos.h"

namespace {

using namespace falhas;

uint64_t Semente() {
  if (const char* s = std::getenv("ORVENDO_FALHAS_SEMENTE")) return std::strtoull(s, nullptr, 10);
  return std::random_device{}();
}

// ---------------------------------------------------------------------------------------------
// SIGKILL at random instants inside each step of cycles that import a large client file, a
// product file, stock, pre-sale and DAV files, and export coupons and every other kind.
//
// A first whole cycle, followed through its log, measures how long each step lasts, and each
// killed cycle measures again the steps it saw whole. Each kill aims at the busy step with the
// fewest kills so far: the test follows the log of the
// killed cycle until that step starts and kills the process at an instant drawn within the
// step's measured length. Where the kill landed is told afterwards from what the log holds, and
// only that counts: kill points are drawn until every busy step has its minimum.
//
// After each kill the back office takes every delivered file (the ledger of TCenario::Retirar);
// at the end every document is in the ledger, and a document taken twice must have stood in the
// window between its file's rename and its mark.

// Milliseconds since `desde`.
double Ms(Relogio::time_point desde) {
  return std::chrono::duration<double, std::milli>(Relogio::now() - desde).count();
}

// The table of kills per step, with each step's length as last measured.
std::string TabelaDeMortes(const std::map<TPasso, int>& mortes, const std::map<TPasso, double>& duracao, int minimo) {
  std::ostringstream t;
  t << "kills per step (at least " << minimo << " in each busy step):\n";
  for (TPasso p : TodosOsPassos()) {
    const auto m = mortes.find(p);
    const auto d = duracao.find(p);
    char linha[160];
    std::snprintf(linha, sizeof linha, "[ falhas   ]   %-28s %3d kill(s)   measured %6.0f ms%s\n", NomePasso(p),
                  m == mortes.end() ? 0 : m->second, d == duracao.end() ? 0.0 : d->second,
                  Ocupado(p) ? "" : "   (not aimed at)");
    t << linha;
  }
  return t.str();
}

TEST(Falhas, KilledAtAnyInstantNothingIsLostOrDoubled) {
  const uint64_t semente = Semente();
  // Kills each busy step must receive, and the most kill points drawn to get them.
  constexpr int kMinimoPorPasso = 3;
  constexpr int kPontosMax = 70;
  SCOPED_TRACE("seed " + std::to_string(semente) + " (ORVENDO_FALHAS_SEMENTE=" + std::to_string(semente) +
               " replays it)");
  std::cout << "[ falhas   ] seed " << semente << std::endl;
  TCenario c(semente);

  // Round 0 runs whole, followed through its log: how long each step lasts.
  c.Rodada(0);
  std::map<TPasso, double> duracao;  // ms
  {
    TAndamento andamento(PlanoDoCiclo(c));
    TLeitorLog leitor(c.Base() + "LOG/" + NomeLogDeHoje());
    TPasso atual = TPasso::Inicio;
    Relogio::time_point desde = Relogio::now();
    auto seguir = [&] {
      for (const std::string& l : leitor.Novas()) andamento.Anotar(l);
      if (andamento.Atual() == atual) return;
      duracao[atual] += Ms(desde);
      atual = andamento.Atual();
      desde = Relogio::now();
    };
    const pid_t pid = c.Lancar();
    const Relogio::time_point lancado = Relogio::now();
    while (Rodando(pid, lancado)) {
      seguir();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    seguir();
    duracao[atual] += Ms(desde);
    ASSERT_EQ(TCenario::Aguardar(pid), 0) << c.Saida() << c.Log();
    ASSERT_EQ(atual, TPasso::Fim) << "the log of a whole cycle shows every step ended\n" << c.Log();
  }
  {
    SCOPED_TRACE("after the whole first cycle");
    c.VerificarFinal();
  }
  c.Retirar();
  if (::testing::Test::HasFailure()) return;

  std::map<TPasso, int> mortes;  // where the kills landed
  auto faltando = [&] {
    for (TPasso p : TodosOsPassos())
      if (Ocupado(p) && mortes[p] < kMinimoPorPasso) return true;
    return false;
  };
  std::string pontos;
  int mortos = 0;
  for (int k = 1; k <= kPontosMax && faltando(); ++k) {
    // The busy step with the fewest kills, the earliest on a tie; the catalogues come again only
    // for a kill aimed at them.
    TPasso alvo = TPasso::Clientes;
    for (TPasso p : TodosOsPassos())
      if (Ocupado(p) && mortes[p] < mortes[alvo]) alvo = p;
    c.Rodada(k, alvo == TPasso::Clientes || alvo == TPasso::Produtos);
    const int espera =
        std::uniform_int_distribution<int>(0, std::max(0, static_cast<int>(duracao[alvo])))(c.gerador.aleatorio);
    std::string ponto = "kill point " + std::to_string(k) + ": aimed " + std::to_string(espera) + " ms into " +
                        NomePasso(alvo) + " (measured " + std::to_string(static_cast<int>(duracao[alvo])) + " ms)";
    TAndamento andamento(PlanoDoCiclo(c));
    TLeitorLog leitor(c.Base() + "LOG/" + NomeLogDeHoje());
    std::vector<std::string> parciais;
    int status;
    {
      TVigia vigia(c.Receber());
      const pid_t pid = c.Lancar();
      const Relogio::time_point lancado = Relogio::now();
      std::optional<Relogio::time_point> inicio;  // when the step aimed at was seen starting
      // The steps before it, seen from start to end, measure their length again: the next kill
      // aimed at one of them draws within what it lasts now, the first cycle's length being
      // no more than one sample on a machine whose load changes.
      TPasso visto = TPasso::Inicio;
      Relogio::time_point desde = Relogio::now();
      while (Rodando(pid, lancado)) {
        for (const std::string& l : leitor.Novas()) andamento.Anotar(l);
        const TPasso p = andamento.Atual();
        if (p != visto) {
          if (visto != TPasso::Inicio) duracao[visto] = Ms(desde);
          visto = p;
          desde = Relogio::now();
        }
        if (p == alvo && !inicio) inicio = Relogio::now();
        if (p > alvo) break;  // the step ended before it was seen: the kill goes at once
        if (inicio && Ms(*inicio) >= espera) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      ::kill(pid, SIGKILL);
      status = TCenario::Aguardar(pid);
      parciais = vigia.Parciais();
    }
    for (const std::string& l : leitor.Novas()) andamento.Anotar(l);
    const TPasso onde = andamento.Atual();
    if (status == 128 + SIGKILL) {
      ++mortos;
      ++mortes[onde];
      ponto += ", landed in " + std::string(NomePasso(onde));
    } else {
      ponto += " (the cycle had ended)";
    }
    SCOPED_TRACE(ponto);
    pontos += ponto + "\n";
    EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << "exit status " << status << "\n" << c.Saida() << c.Log();
    EXPECT_EQ(parciais, std::vector<std::string>{}) << "a partial file was visible in ARQUIVOS/RECEBER";
    c.VerificarInstante();
    // The back office takes what was delivered, as it does between cycles in a shop.
    c.Retirar();
    if (::testing::Test::HasFailure()) return;
  }
  const std::string tabela = TabelaDeMortes(mortes, duracao, kMinimoPorPasso);
  // Every line of the table begins like the suite's other lines, so that one grep of the test
  // log (Testing/Temporary/LastTest.log) finds them all.
  std::cout << "[ falhas   ] " << mortos << " kill(s) found the cycle running; " << tabela << std::flush;
  for (TPasso p : TodosOsPassos()) {
    ::testing::Test::RecordProperty(std::string("kills: ") + NomePasso(p), mortes[p]);
    if (Ocupado(p)) {
      EXPECT_GE(mortes[p], kMinimoPorPasso) << "too few kills in " << NomePasso(p) << "\n" << tabela << pontos;
    }
  }

  SCOPED_TRACE("the clean cycle after the kill points:\n" + pontos);
  ASSERT_EQ(c.Ciclo(), 0) << c.Saida() << c.Log();
  c.VerificarFinal();
  c.Retirar();
  c.VerificarLivro();
  std::cout << "[ falhas   ] " << c.repeticoes_na_janela
            << " document(s) delivered again from the window between a file's rename and its mark"
            << (c.repetidos.empty() ? "" : ": " + c.repetidos) << std::endl;
  ::testing::Test::RecordProperty("delivered again from the window", c.repeticoes_na_janela);
}

// ---------------------------------------------------------------------------------------------
// Direct mode: SIGKILL inside the back-office copy, at an instant drawn within its length as a
// first whole cycle measured it from the log (from the import phase's banner to its end). Each
// round the back office changes every product (a new description) and offers it again; after each
// kill every product marked as synchronized holds at the point of sale the description it was
// marked at, and the clean cycle at the end copies and marks every product.

TEST(Falhas, KilledInTheDirectCopyMarksNothingNotWritten) {
  constexpr int kProdutos = 100;
  constexpr int kMinimo = 3;  // kills inside the copy
  constexpr int kPontosMax = 10;
  const uint64_t semente = Semente();
  SCOPED_TRACE("seed " + std::to_string(semente) + " (ORVENDO_FALHAS_SEMENTE=" + std::to_string(semente) +
               " replays it)");
  teste::BancoTeste retaguarda(false, db::CharSet::ISO8859_1);
  EncherRetaguarda(retaguarda, kProdutos);
  TCenario c(semente);
  c.Configurar(retaguarda.Caminho());

  auto descricao = [](int64_t id, int v) { return "PRODUTO " + std::to_string(id) + " V" + std::to_string(v); };
  // Every product offered again under version v.
  auto nova_versao = [&](int v) {
    retaguarda.Conexao().Executar("UPDATE TBPRODUTO SET PROD_DESCRICAO = 'PRODUTO ' || PROD_IDPRODUTO || ' V" +
                                  std::to_string(v) + "', PROD_SINCRONIZADO = 'N'");
  };
  // A product marked in the back office is at the point of sale as version v has it; `final`:
  // every product is marked.
  auto verificar = [&](int v, bool final) {
    std::map<int64_t, std::string> pdv;
    for (db::Consulta q = c.Inspecao().Consultar("SELECT ID_PRODUTO, DESCRICAO FROM TB_PRODUTO"); !q.Eof(); q.Proximo())
      pdv[q.Inteiro("ID_PRODUTO")] = q.Texto("DESCRICAO");
    size_t marcados = 0, errados = 0;
    std::string primeiro;
    for (db::Consulta q =
             retaguarda.Conexao().Consultar("SELECT PROD_IDPRODUTO FROM TBPRODUTO WHERE PROD_SINCRONIZADO = 'S'");
         !q.Eof(); q.Proximo()) {
      ++marcados;
      const int64_t id = q.Inteiro("PROD_IDPRODUTO");
      if (pdv[id] != descricao(id, v) && errados++ == 0)
        primeiro = "product " + std::to_string(id) + ": \"" + pdv[id] + "\", marked at \"" + descricao(id, v) + "\"";
    }
    EXPECT_EQ(errados, 0u) << "marked in the back office, not written at the point of sale; first: " << primeiro;
    if (final) {
      EXPECT_EQ(marcados, static_cast<size_t>(kProdutos)) << "every product copied and marked";
    }
  };
  // Whether the lines of a run show the copy begun, and ended.
  struct TCopia {
    bool comecou = false, terminou = false;
    void Anotar(const std::string& l) {
      if (LerMarca(l).tipo == TMarcaLog::InicioImportacao) comecou = true;
      if (comecou && l.size() > 22 && l.compare(22, std::string::npos, ">>> TERMINADO") == 0) terminou = true;
    }
  };

  // Round 0 runs whole: the copy's length.
  nova_versao(0);
  double duracao = 0;
  {
    TLeitorLog leitor(c.Base() + "LOG/" + NomeLogDeHoje());
    TCopia copia;
    std::optional<Relogio::time_point> inicio;
    const pid_t pid = c.Lancar();
    const Relogio::time_point lancado = Relogio::now();
    while (Rodando(pid, lancado) && !copia.terminou) {
      for (const std::string& l : leitor.Novas()) copia.Anotar(l);
      if (copia.comecou && !inicio) inicio = Relogio::now();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (inicio) duracao = Ms(*inicio);
    ASSERT_EQ(TCenario::Aguardar(pid), 0) << c.Saida() << c.Log();
    ASSERT_TRUE(inicio) << "the log shows the copy\n" << c.Log();
    verificar(0, true);
  }

  int na_copia = 0, v = 0;
  std::string pontos;
  for (int k = 1; k <= kPontosMax && na_copia < kMinimo; ++k) {
    nova_versao(v = k);
    const int espera = std::uniform_int_distribution<int>(0, static_cast<int>(duracao))(c.gerador.aleatorio);
    TLeitorLog leitor(c.Base() + "LOG/" + NomeLogDeHoje());
    TCopia copia;
    std::optional<Relogio::time_point> inicio;
    const pid_t pid = c.Lancar();
    const Relogio::time_point lancado = Relogio::now();
    while (Rodando(pid, lancado) && !copia.terminou) {
      for (const std::string& l : leitor.Novas()) copia.Anotar(l);
      if (copia.comecou && !inicio) inicio = Relogio::now();
      if (inicio && Ms(*inicio) >= espera) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(pid, SIGKILL);
    const int status = TCenario::Aguardar(pid);
    for (const std::string& l : leitor.Novas()) copia.Anotar(l);
    const bool dentro = status == 128 + SIGKILL && copia.comecou && !copia.terminou;
    na_copia += dentro;
    const std::string ponto = "kill point " + std::to_string(k) + ": aimed " + std::to_string(espera) +
                              " ms into the copy, " + (dentro ? "landed in it" : "landed outside it");
    SCOPED_TRACE(ponto);
    pontos += ponto + "\n";
    EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << "exit status " << status << "\n" << c.Saida() << c.Log();
    verificar(v, false);
    if (::testing::Test::HasFailure()) return;
  }
  std::cout << "[ falhas   ] direct mode: " << na_copia << " kill(s) inside the back-office copy (measured "
            << static_cast<int>(duracao) << " ms), at least " << kMinimo << " required" << std::endl;
  ::testing::Test::RecordProperty("kills: direct copy", na_copia);
  EXPECT_GE(na_copia, kMinimo) << "too few kills inside the copy\n" << pontos;

  SCOPED_TRACE("the clean cycle after the kill points:\n" + pontos);
  ASSERT_EQ(c.Ciclo(), 0) << c.Saida() << c.Log();
  verificar(v, true);
}

// ---------------------------------------------------------------------------------------------
// The point-of-sale connection cut in the middle of a step, from the server's side: the attachment
// deleted from MON$ATTACHMENTS by another connection, or the database shut down with gfix. One
// ERRO line per step the cut reached, the next cycle completes, nothing lost or doubled.

// Counts the ERRO lines by routine: none may have more than one.
std::string RotinasRepetidas(const std::vector<std::string>& rotinas) {
  std::map<std::string, int> n;
  for (const auto& r : rotinas) ++n[r];
  std::string repetidas;
  for (const auto& [r, k] : n)
    if (k > 1) repetidas += r + " x" + std::to_string(k) + "\n";
  return repetidas;
}

TEST(Falhas, ConnectionCutMidStepOneErrorLinePerStepAndNothingLost) {
  const uint64_t semente = Semente();
  SCOPED_TRACE("seed " + std::to_string(semente));
  struct Caso {
    const char* nome;
    bool na_exportacao;  // else in the client import
    bool desligar;       // gfix -shut; else the attachment deleted
    const char* rotina;  // the step the cut reaches first
  };
  const Caso casos[] = {
      {"attachment deleted during the client import", false, false, "ATUALIZARTABELACLIENTES"},
      {"database shut down during the client import", false, true, "ATUALIZARTABELACLIENTES"},
      {"attachment deleted during the coupon export", true, false, "GRAVARCUPONSFISCAIS"},
      {"database shut down during the coupon export", true, true, "GRAVARCUPONSFISCAIS"},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    TCenario c(semente);
    if (k.na_exportacao) c.gerador.cupons_por_rodada = 150;
    c.Rodada(0);
    // Each write of the step slowed down, so the cut lands while it is still at work (a fast
    // machine otherwise finishes 150 coupons between two polls): some 7 ms per coupon's mark.
    if (k.na_exportacao)
      c.Retardar("TB_CUPOM", 100000);
    else
      c.Retardar("TB_CLIENTE");
    const std::string banco = "localhost:" + c.Banco().Caminho();

    const pid_t pid = c.Lancar();
    const bool no_meio = EsperarDurante(pid, [&] {
      return k.na_exportacao ? c.Numero("SELECT COUNT(*) FROM TB_CUPOM WHERE ENVIADO = 'S'") > 0
                             : c.Numero("SELECT COUNT(*) FROM TB_CLIENTE") > 0;
    });
    if (k.desligar) {
      const auto [status, saida] = Ferramenta({"gfix", "-shut", "full", "-force", "0", banco}, c.Base() + "gfix.txt");
      EXPECT_EQ(status, 0) << saida;
    } else {
      c.Sql("DELETE FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " + std::to_string(pid) +
            " AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    }
    const int status = TCenario::Aguardar(pid);
    if (k.desligar) {
      const auto [st, saida] = Ferramenta({"gfix", "-online", "normal", banco}, c.Base() + "gfix.txt");
      ASSERT_EQ(st, 0) << saida;
    }
    ASSERT_TRUE(no_meio) << "the step ended before the cut\n" << c.Log();
    EXPECT_EQ(status, 1) << "a cycle that logged errors\n" << c.Saida() << c.Log();
    const std::vector<std::string> rotinas = RotinasComErro(c.Log());
    EXPECT_EQ(std::count(rotinas.begin(), rotinas.end(), k.rotina), 1) << c.Log();
    EXPECT_EQ(RotinasRepetidas(rotinas), "") << "one ERRO line per step\n" << c.Log();
    // The phase stops at the step that lost its connection, with one line of its own: no later
    // step of it runs on the dead connection (each would add a line). Only the next phase, which
    // connects anew, may fail again while the database is shut down.
    const std::string fase = k.na_exportacao ? "THREADMONITORAR.ENVIARDADOS" : "THREADMONITORAR.RECEBERDADOS";
    EXPECT_EQ(std::count(rotinas.begin(), rotinas.end(), fase), 1) << c.Log();
    for (const std::string& r : rotinas) {
      EXPECT_TRUE(r == k.rotina || r == "THREADMONITORAR.RECEBERDADOS" || r == "THREADMONITORAR.ENVIARDADOS")
          << "a step after the cut ran: " << r << "\n"
          << c.Log();
    }
    c.VerificarInstante();

    const std::string antes = c.Log();
    EXPECT_EQ(c.Ciclo(), 0) << "the next cycle completes\n" << c.Saida() << c.Log().substr(antes.size());
    c.VerificarFinal();
  }
}

// ---------------------------------------------------------------------------------------------
// ARQUIVOS/RECEBER (or the whole of ARQUIVOS) and LOG on a full filesystem: the exports deliver
// nothing and mark nothing, the log never throws, and the next cycle with room delivers
// everything.
//
// The full disk is a small tmpfs of its own bound over each folder where the machine allows
// mounting; otherwise (a container without the privilege), or when ORVENDO_FALHAS_SEM_MONTAGEM=1,
// the library of DiscoCheio.cpp preloaded into the service makes the same folders a full disk of
// their own: a few bytes of room drawn from the seed, then ENOSPC.

// A small filesystem of its own (tmpfs) bound over a folder of the base, and a file that fills it.
class TDiscoPequeno {
 public:
  // Mounts; false when the machine does not allow it (no privilege to mount).
  bool Montar(const std::string& base, const std::string& pasta) {
    FDisco = base + ".disco-" + std::to_string(FMontados.size());
    fs::create_directories(FDisco);
    if (::mount("tmpfs", FDisco.c_str(), "tmpfs", 0, "size=2m") != 0) return false;
    FMontados.push_back(FDisco);
    fs::create_directories(FDisco + "/dados");
    const std::string alvo = base + pasta;
    fs::create_directories(alvo);
    if (::mount((FDisco + "/dados").c_str(), alvo.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    FMontados.push_back(alvo);
    FEnchimentos.push_back(FDisco + "/enchimento");
    return true;
  }
  // Fills every disk to its last byte.
  void Encher() {
    const std::string bloco(65536, 'x');
    for (const std::string& e : FEnchimentos) {
      const int fd = ::open(e.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      size_t n = bloco.size();
      while (n > 0) {
        if (::write(fd, bloco.data(), n) < 0) n /= 2;
      }
      ::close(fd);
      struct statvfs sv {};
      ::statvfs(e.c_str(), &sv);
      EXPECT_EQ(sv.f_bavail, 0u) << e;
    }
  }
  void Esvaziar() {
    for (const std::string& e : FEnchimentos) fs::remove(e);
  }
  ~TDiscoPequeno() {
    for (auto it = FMontados.rbegin(); it != FMontados.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
  }

 private:
  std::string FDisco;
  std::vector<std::string> FMontados;
  std::vector<std::string> FEnchimentos;
};

// The same folders made a full disk by the preloaded library: filled, the cycles the scenario
// starts run with it and the room given; emptied, they run without it.
class TDiscoSimulado {
 public:
  TDiscoSimulado(TCenario& c, const std::vector<std::string>& pastas, uint64_t bytes) : FC(c), FBytes(bytes) {
    for (const std::string& p : pastas) FPastas += (FPastas.empty() ? "" : ":") + c.Base() + p;
  }
  void Encher() {
    FC.ambiente = {{"LD_PRELOAD", Preload()},
                   {"ORVENDO_DISCO_CHEIO_PASTAS", FPastas},
                   {"ORVENDO_DISCO_CHEIO_BYTES", std::to_string(FBytes)}};
  }
  void Esvaziar() { FC.ambiente.clear(); }

  // The library, after the AddressSanitizer runtime when this build has one: the runtime must
  // come first among the libraries of a sanitized process, and it finds the library's functions
  // behind its own.
  static std::string Preload() {
    std::string r = ORV_DISCO_CHEIO;
    std::istringstream mapas(Ler("/proc/self/maps"));
    for (std::string l; std::getline(mapas, l);) {
      const size_t p = l.find('/');
      if (p != std::string::npos && l.find("/libasan.so", p) != std::string::npos) {
        r = l.substr(p) + ":" + r;
        break;
      }
    }
    if (const char* antes = std::getenv("LD_PRELOAD"); antes != nullptr && *antes != '\0')
      r += std::string(":") + antes;
    return r;
  }

 private:
  TCenario& FC;
  std::string FPastas;
  uint64_t FBytes;
};

bool SemMontagem() {
  const char* v = std::getenv("ORVENDO_FALHAS_SEM_MONTAGEM");
  return v != nullptr && std::string(v) == "1";
}

TEST(Falhas, FullDiskDeliversAndMarksNothingAndTheNextCycleDeliversEverything) {
  const uint64_t semente = Semente();
  SCOPED_TRACE("seed " + std::to_string(semente) + " (ORVENDO_FALHAS_SEMENTE=" + std::to_string(semente) +
               " replays it)");
  struct Caso {
    const char* nome;
    std::vector<std::string> pastas;
  };
  const Caso casos[] = {
      {"ARQUIVOS/RECEBER and LOG full, ARQUIVOS/TMP on another disk", {"ARQUIVOS/RECEBER", "LOG"}},
      {"the whole of ARQUIVOS and LOG full", {"ARQUIVOS", "LOG"}},
  };
  std::mt19937_64 aleatorio(semente);
  for (const Caso& k : casos) {
    TCenario c(semente);
    // The room left on the simulated disk: less than the smallest outgoing file, so that none can
    // be delivered whole, and enough, mostly, for a few log lines and a line cut short.
    const uint64_t folga = std::uniform_int_distribution<uint64_t>(0, 400)(aleatorio);
    std::optional<TDiscoPequeno> disco;
    std::optional<TDiscoSimulado> simulado;
    if (!SemMontagem()) {
      disco.emplace();
      for (const std::string& p : k.pastas) {
        if (!disco->Montar(c.Base(), p)) {
          disco.reset();
          break;
        }
      }
    }
    if (!disco) simulado.emplace(c, k.pastas, folga);
    const std::string meio =
        disco ? "a tmpfs of its own" : "the preloaded library, " + std::to_string(folga) + " bytes of room";
    SCOPED_TRACE(std::string(k.nome) + "; the full disk: " + meio);
    std::cout << "[ falhas   ] " << k.nome << ": the full disk is " << meio << std::endl;
    auto encher = [&] { disco ? disco->Encher() : simulado->Encher(); };
    auto esvaziar = [&] { disco ? disco->Esvaziar() : simulado->Esvaziar(); };

    for (const char* p : {"ARQUIVOS/ENVIAR", "ARQUIVOS/RECEBER", "ARQUIVOS/TMP"}) fs::create_directories(c.Base() + p);
    // A first round with room: the log and RECEBER hold something when the disk fills.
    c.Rodada(0);
    ASSERT_EQ(c.Ciclo(), 0) << c.Saida() << c.Log();
    const std::vector<std::string> entregues = Arquivos(c.Receber());
    const int64_t marcados = c.Numero("SELECT COUNT(*) FROM TB_CUPOM WHERE ENVIADO = 'S'");

    c.Fechar(1);
    encher();
    const std::string log_antes = c.Log();
    const size_t saida_antes = c.Saida().size();
    const int status = c.Ciclo();
    const std::string saida = c.Saida().substr(saida_antes);
    EXPECT_EQ(status, 1) << "the cycle ends, telling of its errors\n" << saida;
    if (simulado) {
      // The library was loaded and did refuse writes: its note on the first refusal, its count at the end.
      EXPECT_NE(saida.find("[disco cheio] first refusal: "), std::string::npos) << saida;
      EXPECT_NE(saida.find(" calls refused\n"), std::string::npos) << saida;
    }
    EXPECT_EQ(Arquivos(c.Receber()), entregues) << "nothing delivered on a full disk";
    EXPECT_EQ(c.Numero("SELECT COUNT(*) FROM TB_CUPOM WHERE ENVIADO = 'S'"), marcados) << "nothing marked";
    c.VerificarInstante();
    const std::string log = c.Log();
    EXPECT_EQ(LinhasMalFormadas(log), "") << "the log on a full disk keeps whole lines; it ends with:\n"
                                          << log.substr(log.size() > 300 ? log.size() - 300 : 0);
    EXPECT_EQ(log.compare(0, log_antes.size(), log_antes), 0) << "the log on a full disk keeps what it held";

    esvaziar();
    EXPECT_EQ(c.Ciclo(), 0) << "with room again\n" << c.Saida() << c.Log();
    c.VerificarFinal();
    EXPECT_EQ(LinhasMalFormadas(c.Log()), "") << c.Log();
  }
}

// ---------------------------------------------------------------------------------------------
// Direct mode: the back-office connection cut in the middle of the product step. Nothing is
// marked in the back office that was not written at the point of sale, and the next cycle takes
// the rest.

TEST(Falhas, BackOfficeCutMidProductsMarksNothingNotWritten) {
  constexpr int kProdutos = 1500;
  teste::BancoTeste retaguarda(false, db::CharSet::ISO8859_1);
  EncherRetaguarda(retaguarda, kProdutos);
  TCenario c(Semente());
  c.Configurar(retaguarda.Caminho());
  auto lista = [](db::Conexao& conexao, const std::string& sql) {
    std::set<std::string> r;
    for (db::Consulta q = conexao.Consultar(sql); !q.Eof(); q.Proximo()) r.insert(q.Texto(q.NomeColuna(0)));
    return r;
  };
  auto marcados = [&] {
    return lista(retaguarda.Conexao(), "SELECT PROD_IDPRODUTO FROM TBPRODUTO WHERE PROD_SINCRONIZADO = 'S'");
  };
  // Written at the point of sale: the product and its bar code.
  auto gravados = [&] {
    return lista(c.Inspecao(),
                 "SELECT P.ID_PRODUTO FROM TB_PRODUTO P JOIN TB_PRODUTO_EAN E ON E.ID_PRODUTO = "
                 "P.ID_PRODUTO AND E.EAN = '789' || LPAD(P.ID_PRODUTO, 10, '0')");
  };

  // Each product written at the point of sale slowed down, so the cut lands inside the copy
  // however fast the machine: the copy reads and writes many products per round trip.
  c.Retardar("TB_PRODUTO");
  const pid_t pid = c.Lancar();
  const bool no_meio = EsperarDurante(pid, [&] { return c.Numero("SELECT COUNT(*) FROM TB_PRODUTO") > 0; });
  retaguarda.Conexao().Executar("DELETE FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " + std::to_string(pid) +
                                " AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
  const int status = TCenario::Aguardar(pid);
  ASSERT_TRUE(no_meio) << "the product step ended before the cut\n" << c.Log();
  EXPECT_EQ(status, 1) << c.Saida() << c.Log();
  const std::set<std::string> m = marcados(), g = gravados();
  EXPECT_LT(m.size(), static_cast<size_t>(kProdutos)) << "the cut came before the last mark";
  std::vector<std::string> sem_gravar;
  std::set_difference(m.begin(), m.end(), g.begin(), g.end(), std::back_inserter(sem_gravar));
  EXPECT_EQ(sem_gravar, std::vector<std::string>{}) << "marked in the back office, not written at the point of sale";

  EXPECT_EQ(c.Ciclo(), 0) << c.Saida() << c.Log();
  EXPECT_EQ(marcados().size(), static_cast<size_t>(kProdutos));
  EXPECT_EQ(gravados().size(), static_cast<size_t>(kProdutos));
}

}  // namespace
