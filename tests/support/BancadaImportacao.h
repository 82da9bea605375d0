// What the import benchmarks share: their OO API attachments and transactions, the forced-writes
// setting of the run, the writing mode of our imports (config.ini), the timing of one import of a
// file, and the scoreboard of the four sides each of them measures in one run:
//
//   - the per-statement floor: the import's statements and values on the Firebird OO API, in one
//     transaction with the autocommit option (a commit per statement), as the imports wrote
//     before they grouped their statements;
//   - ours grouped: our import with GravacaoEmGrupo=1 (short transactions of many statements);
//   - ours per statement: our import with GravacaoEmGrupo=0, for information;
//   - the one-transaction limit: the same statements and values on the OO API, all in one
//     explicit transaction committed at the end.
#pragma once

#include <firebird/Interface.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/Firebird.h"
#include "support/Retardador.h"

namespace teste {

// Seconds since `inicio`.
double Segundos(std::chrono::steady_clock::time_point inicio);

// Ends the benchmark with the status's text when it holds an error (`onde` names the step).
void Checar(Firebird::IStatus* s, const char* onde);

// An attachment in `charset`, dialect 3. With `forced_writes`, the database's forced writes are
// set to it on the way (the server keeps the setting in the database).
Firebird::IAttachment* Anexar(Firebird::IMaster* master, Firebird::IStatus* s, const db::ParametrosConexao& p,
                              std::optional<bool> forced_writes = std::nullopt, const char* charset = "WIN1252");

// A read-committed, waiting, writing transaction, as our access layer starts them; with
// `autocommit`, the server commits after every statement.
Firebird::ITransaction* IniciarTransacao(Firebird::IMaster* master, Firebird::IAttachment* att,
                                         Firebird::CheckStatusWrapper& st, bool autocommit);

// Sets the database's forced writes for the run and says whether they are on.
// ORV_BENCH_FORCED_WRITES=1 turns them on, 0 turns them off; without it, `ligadas_por_padrao`
// decides. On, every commit waits for the disk, as in the shops: that is where a writer that
// commits less often shows what it gains. Off, the figures measure the software rather than the
// disk's flush latency, which varies too much between runs to compare two layers.
bool AjustarForcedWrites(const db::ParametrosConexao& p, bool ligadas_por_padrao = false);
// Sets the database's forced writes on or off, whatever the environment says.
void DefinirForcedWrites(const db::ParametrosConexao& p, bool ligadas);

// Writes the config.ini of the application folder (uDiretorios::DiretorioAplicacao) with the
// writing mode of our imports, GERAL/GravacaoEmGrupo; the benchmark ends when the setting does
// not read back as written.
void DefinirGravacaoEmGrupo(bool em_grupo);

// Runs `importar` on the file `arquivo` waiting in ARQUIVOS/ENVIAR; returns the seconds taken.
// A file left behind means the import failed: the benchmark ends, pointing at the log.
double Importar(void (*importar)(db::Conexao&), db::Conexao& conexao, const std::string& arquivo);

// The process's high-water resident set, in KiB.
long PicoMemoriaKb();

// The four sides of an import benchmark, in the order they are printed.
enum class Lado { Piso, Agrupado, PorComando, Limite };
constexpr std::array<Lado, 4> kLados = {Lado::Piso, Lado::Agrupado, Lado::PorComando, Lado::Limite};

// The side that runs in place `k` (0 to 3) of round `rodada`: the order turns by one each round,
// so every side runs first, second, third and last equally often and a machine's slow spell
// does not fall on one side alone.
Lado LadoDaVez(int rodada, int k);

// Whether the side commits every statement on its own (and so writes fewer rows in a run).
bool PorComando(Lado lado);

// The network a benchmark's sides run across: the local server directly, or through the latency
// forwarder (support/Retardador.h) holding every chunk `atraso` each way, as a shop's LAN does.
struct TRede {
  std::string nome;  // "localhost" or "through the forwarder, 500 us each way (round trip 1.3 ms)"
  std::unique_ptr<TRetardador> retardador;  // null on localhost
  db::ParametrosConexao parametros;         // `p` itself, or its port replaced by the forwarder's
  // Request-response turns so far (0 on localhost, where nothing counts them).
  uint64_t Turnos() const;
};
// Localhost, then the forwarder at ORV_BENCH_ATRASO_US microseconds each way (default 500; 0
// leaves the forwarder out).
std::vector<TRede> Redes(const db::ParametrosConexao& p);

// Rows, seconds and round trips of each side in each round, and the figures printed from them.
class Placar {
 public:
  explicit Placar(int rodadas);

  void Somar(Lado lado, int rodada, double linhas, double segundos, uint64_t turnos = 0);
  double Linhas(Lado lado) const;
  double LinhasPorSegundo(Lado lado) const;

  // Prints the four sides' rows per second side by side (with their round trips per 1,000 rows
  // when counted), then ours grouped over the floor and over the limit, each with its spread per
  // round and its target: `alvo_limite` for the second (1.5 on localhost; across the forwarder
  // 8, the limit there being the most any import that pays a round trip per row reaches).
  void Imprimir(bool forced_writes, const std::string& rede, double alvo_limite) const;

 private:
  struct Rodada {
    double linhas = 0, segundos = 0;
    uint64_t turnos = 0;
  };
  // The side's rows per second in each round where it wrote.
  std::vector<double> PorRodada(Lado lado) const;

  std::array<std::vector<Rodada>, 4> FRodadas;
};

// Runs the four sides over `rodadas` rounds on every network, and returns each network's
// scoreboard. Each round runs on localhost, then across the forwarder, so that the networks'
// figures, and the one across them, see the machine in the same state. In a round, each side
// writes a batch of records: `registros / rodadas / 2` of them, or for the sides that commit every
// statement `por_comando / rodadas / 2` (a quarter of that across the forwarder, where they pay a
// round trip and a commit per row). Each side of each network has its own range of codes.
// `escrever(rede, lado, primeiro, quantos)` writes the records of codes `primeiro` on and returns
// its seconds; each record counts `linhas_por_registro` rows.
std::vector<Placar> RodarLados(
    const std::vector<TRede>& redes, int rodadas, long registros, long por_comando, double linhas_por_registro,
    const std::function<double(size_t rede, Lado lado, long primeiro, long quantos)>& escrever);

// The cross figure of two networks: ours grouped across the forwarder over ours grouped on
// localhost (target 0.5 or more).
void ImprimirRedes(const Placar& local, const Placar& atraves);

}  // namespace teste
