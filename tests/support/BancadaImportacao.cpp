/*
 * Drives an import benchmark from setup to printed figures. Redes builds the list of networks,
 * RodarLados walks rounds, networks and sides over it, calling back to the benchmark for the
 * actual writing, and each result is added to that network's Placar. The scoreboard keeps raw sums
 * per round and derives rates and ratios only when asked. Forced writes and the writing mode are
 * settings outside the process's memory, so they have to be set before the runs they should
 * affect. Failures seen here end the process with status 1 instead of reaching the caller.
 */
#include "support/BancadaImportacao.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "service/uConfigIni.h"
#include "service/uDiretorios.h"
#include "service/uFuncoes.h"
#include "support/Rodadas.h"

using namespace Firebird;

namespace teste {

double Segundos(std::chrono::steady_clock::time_point inicio) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

// Only the error bit ends the run; a status holding just warnings passes.
void Checar(IStatus* s, const char* onde) {
  if (s->getState() & IStatus::STATE_ERRORS) {
    char buf[1024];
    fb_get_master_interface()->getUtilInterface()->formatStatus(buf, sizeof buf, s);
    std::fprintf(stderr, "%s: %s\n", onde, buf);
    std::exit(1);
  }
}

IAttachment* Anexar(IMaster* master, IStatus* s, const db::ParametrosConexao& p, std::optional<bool> forced_writes,
                    const char* charset) {
  // The wrapper writes into `s`, so Checar on `s` below sees what attachDatabase reported through
  // `st`.
  CheckStatusWrapper st(s);
  IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&st, isc_dpb_user_name, p.usuario.c_str());
  dpb->insertString(&st, isc_dpb_password, p.senha.c_str());
  dpb->insertString(&st, isc_dpb_lc_ctype, charset);
  dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
  // Three states: unset leaves the database's setting alone, while true and false both write it.
  if (forced_writes) dpb->insertInt(&st, isc_dpb_force_write, *forced_writes ? 1 : 0);
  const std::string cs = p.StringConexao();
  IAttachment* att =
      master->getDispatcher()->attachDatabase(&st, cs.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
  Checar(s, "attach");
  // The builder owns the buffer given to attachDatabase, so it is released only after that call.
  dpb->dispose();
  return att;
}

ITransaction* IniciarTransacao(IMaster* master, IAttachment* att, CheckStatusWrapper& st, bool autocommit) {
  IXpbBuilder* tpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
  tpb->insertTag(&st, isc_tpb_read_committed);
  // With rec_version, reads take the latest committed version of a row instead of stopping at one
  // another transaction is changing; wait makes conflicting writes block rather than fail at once.
  tpb->insertTag(&st, isc_tpb_rec_version);
  tpb->insertTag(&st, isc_tpb_wait);
  tpb->insertTag(&st, isc_tpb_write);
  if (autocommit) tpb->insertTag(&st, isc_tpb_autocommit);
  ITransaction* t = att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
  Checar(&st, "transaction");
  tpb->dispose();
  return t;
}

bool AjustarForcedWrites(const db::ParametrosConexao& p, bool ligadas_por_padrao) {
  const char* fw = std::getenv("ORV_BENCH_FORCED_WRITES");
  const std::string escolha = fw != nullptr ? fw : "";
  // Only the exact texts "1" and "0" override the default; unset, empty or something like "yes"
  // falls back to `ligadas_por_padrao`.
  const bool ligadas = escolha == "1" || (escolha != "0" && ligadas_por_padrao);
  DefinirForcedWrites(p, ligadas);
  return ligadas;
}

void DefinirForcedWrites(const db::ParametrosConexao& p, bool ligadas) {
  IMaster* master = fb_get_master_interface();
  IStatus* s = master->getStatus();
  CheckStatusWrapper st(s);
  // Attaching with the option is what changes the setting, so the attachment is dropped straight
  // away. Anexar ends the process on an error, so detach is not reached after a failed attach.
  Anexar(master, s, p, ligadas)->detach(&st);
  Checar(s, "forced writes");
  s->dispose();
}

void DefinirGravacaoEmGrupo(bool em_grupo) {
  const std::string arquivo = uDiretorios::DiretorioAplicacao() + "config.ini";
  {
    // Truncating replaces the whole config.ini, so other settings in it are lost. The block closes
    // the stream, putting the text in the file before the configuration is recreated and read
    // back.
    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    out << "[GERAL]\r\nGravacaoEmGrupo=" << (em_grupo ? 1 : 0) << "\r\n";
  }
  uConfigIni::RecriarConfigIni();
  if (uConfigIni::ConfigIni().GravacaoEmGrupo() != em_grupo) {
    std::fprintf(stderr, "%s: GravacaoEmGrupo does not read back as %d\n", arquivo.c_str(), em_grupo ? 1 : 0);
    std::exit(1);
  }
}

double Importar(void (*importar)(db::Conexao&), db::Conexao& conexao, const std::string& arquivo) {
  const auto t0 = std::chrono::steady_clock::now();
  importar(conexao);
  const double s = Segundos(t0);
  // `importar` returns nothing, so the file's disappearance is the only sign of success; it must
  // be in place before the call. The check comes after the clock is read and is not timed.
  if (std::filesystem::exists(arquivo)) {
    std::fprintf(stderr, "the import failed; see %s\n", uDiretorios::DiretorioLog().c_str());
    std::exit(1);
  }
  return s;
}

// The peak never goes down, so a later reading also covers whatever ran earlier in the process.
long PicoMemoriaKb() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

// In round 1, places 0 to 3 give Agrupado, PorComando, Limite, Piso. The turns even out when the
// number of rounds is a multiple of 4.
Lado LadoDaVez(int rodada, int k) { return kLados[static_cast<size_t>(rodada + k) % kLados.size()]; }

bool PorComando(Lado lado) { return lado == Lado::Piso || lado == Lado::PorComando; }

Placar::Placar(int rodadas) {
  for (auto& r : FRodadas) r.resize(static_cast<size_t>(rodadas));
}

uint64_t TRede::Turnos() const { return retardador ? retardador->Turnos() : 0; }

std::vector<TRede> Redes(const db::ParametrosConexao& p) {
  std::vector<TRede> r;
  r.push_back({"localhost", nullptr, p});
  const char* env = std::getenv("ORV_BENCH_ATRASO_US");
  // atol gives 0 for text that is not a number, which leaves the forwarder out just as an explicit
  // 0 does.
  const long atraso = env ? std::atol(env) : 500;
  if (atraso > 0) {
    TRede rede;
    rede.retardador = std::make_unique<TRetardador>(std::chrono::microseconds(atraso));
    rede.parametros = p;
    rede.parametros.host = "127.0.0.1";
    rede.parametros.porta = rede.retardador->Porta();
    // Microseconds are cut, not rounded, to tenths of a millisecond: 1370 prints as 1.3.
    const long ida_e_volta = static_cast<long>(rede.retardador->MedirIdaEVolta().count());
    rede.nome = "through the forwarder, " + std::to_string(atraso) + " us each way (round trip measured " +
                std::to_string(ida_e_volta / 1000) + "." + std::to_string(ida_e_volta % 1000 / 100) + " ms)";
    r.push_back(std::move(rede));
  }
  return r;
}

std::vector<Placar> RodarLados(
    const std::vector<TRede>& redes, int rodadas, long registros, long por_comando, double linhas_por_registro,
    const std::function<double(size_t rede, Lado lado, long primeiro, long quantos)>& escrever) {
  std::vector<Placar> placares(redes.size(), Placar(rodadas));
  for (int r = 0; r < rodadas; ++r) {
    for (size_t n = 0; n < redes.size(); ++n) {
      // Index 0 is taken to be localhost, the order Redes returns. With `por_comando` 400 and 4
      // rounds, a batch is 50 records there and 100 / 4 / 2 = 12 on another network.
      const long deste = n == 0 ? por_comando : std::max(1L, por_comando / 4);
      const long parte = std::max(1L, registros / rodadas / 2);
      const long parte_por_comando = std::max(1L, deste / rodadas / 2);
      for (int k = 0; k < 4; ++k) {
        const Lado lado = LadoDaVez(r, k);
        const long quantos = PorComando(lado) ? parte_por_comando : parte;
        // Codes step by 10,000,000 per side, 1,000,000 per network and the larger batch per round:
        // round 2, network 1, Agrupado with batches of 500 starts at 11,001,001. Ranges stay apart
        // while one side's rounds fit in 1,000,000 codes and there are at most ten networks.
        const long primeiro = 1 + static_cast<long>(n) * 1000000L + static_cast<long>(lado) * 10000000L +
                              r * std::max(parte, parte_por_comando);
        // The forwarder's counter runs on across sides, so each batch is charged the difference
        // between the readings before and after it.
        const uint64_t turnos = redes[n].Turnos();
        const double s = escrever(n, lado, primeiro, quantos);
        placares[n].Somar(lado, r, linhas_por_registro * quantos, s, redes[n].Turnos() - turnos);
      }
    }
  }
  return placares;
}

// Adds to the cell, so several batches may share a round. `rodada` is not range-checked and must
// be below the count given to the constructor.
void Placar::Somar(Lado lado, int rodada, double linhas, double segundos, uint64_t turnos) {
  Rodada& r = FRodadas[static_cast<size_t>(lado)][static_cast<size_t>(rodada)];
  r.linhas += linhas;
  r.segundos += segundos;
  r.turnos += turnos;
}

double Placar::Linhas(Lado lado) const {
  double n = 0;
  for (const Rodada& r : FRodadas[static_cast<size_t>(lado)]) n += r.linhas;
  return n;
}

// Total rows over total seconds, not the mean of the rounds' rates: 100 rows in 1 s and 100 in 3 s
// give 50, not 66.7. Without time recorded it gives 0.
double Placar::LinhasPorSegundo(Lado lado) const {
  double s = 0;
  for (const Rodada& r : FRodadas[static_cast<size_t>(lado)]) s += r.segundos;
  return s > 0 ? Linhas(lado) / s : 0;
}

// A round without time still gets an entry of 0, so position i is round i for every side.
std::vector<double> Placar::PorRodada(Lado lado) const {
  std::vector<double> r;
  for (const Rodada& rodada : FRodadas[static_cast<size_t>(lado)])
    r.push_back(rodada.segundos > 0 ? rodada.linhas / rodada.segundos : 0);
  return r;
}

void Placar::Imprimir(bool forced_writes, const std::string& rede, double alvo_limite) const {
  // Indexed by the value of Lado, so the names must keep the enum's order.
  static const char* const kNomes[] = {"per-statement floor (OO API, autocommit)", "ours grouped (GravacaoEmGrupo=1)",
                                       "ours per statement (GravacaoEmGrupo=0)",
                                       "one-transaction limit (OO API, one commit)"};
  std::printf("rows per second, side by side, %s (forced writes %s):\n", rede.c_str(), forced_writes ? "on" : "off");
  for (Lado lado : kLados) {
    uint64_t turnos = 0;
    for (const Rodada& r : FRodadas[static_cast<size_t>(lado)]) turnos += r.turnos;
    std::printf("  %-44s %10.0f rows/s  (%.0f rows", kNomes[static_cast<size_t>(lado)], LinhasPorSegundo(lado),
                Linhas(lado));
    // Localhost counts no turns, so the figure is left out there; 50 turns over 20,000 rows print
    // as 2.5.
    if (turnos > 0)
      std::printf(", %.1f round trips per 1000 rows", 1000.0 * static_cast<double>(turnos) / Linhas(lado));
    std::printf(")\n");
  }
  const double agrupado = LinhasPorSegundo(Lado::Agrupado);
  const double piso = LinhasPorSegundo(Lado::Piso), limite = LinhasPorSegundo(Lado::Limite);
  const char* nota = forced_writes ? "" : "; the targets are for forced writes on";
  std::printf("ours grouped / floor: %.2f (target 4 or more%s)\n", piso > 0 ? agrupado / piso : 0, nota);
  std::printf("  %s\n", ResumoRodadas(PorRodada(Lado::Piso), PorRodada(Lado::Agrupado)).c_str());
  std::printf("ours grouped / limit: %.2f (target %.1f or more%s)\n", limite > 0 ? agrupado / limite : 0, alvo_limite,
              nota);
  std::printf("  %s\n", ResumoRodadas(PorRodada(Lado::Limite), PorRodada(Lado::Agrupado)).c_str());
}

void ImprimirRedes(const Placar& local, const Placar& atraves) {
  // Compares rates, not times, so the networks may have written different numbers of rows: 30,000
  // rows/s against 60,000 gives 0.50.
  const double l = local.LinhasPorSegundo(Lado::Agrupado), a = atraves.LinhasPorSegundo(Lado::Agrupado);
  std::printf("ours grouped across the forwarder / ours grouped on localhost: %.2f (target 0.5 or more)\n",
              l > 0 ? a / l : 0);
}

}  // namespace teste
