// What the import benchmarks share: their floor's attachment on the Firebird OO API, the
// forced-writes setting of the run, and the timing of one import of a file.
#pragma once

#include <firebird/Interface.h>

#include <chrono>
#include <string>

#include "db/Firebird.h"

namespace teste {

// Seconds since `inicio`.
double Segundos(std::chrono::steady_clock::time_point inicio);

// Ends the benchmark with the status's text when it holds an error (`onde` names the step).
void Checar(Firebird::IStatus* s, const char* onde);

// An attachment in WIN1252, dialect 3; `sem_forced_writes` turns the database's forced writes off.
Firebird::IAttachment* Anexar(Firebird::IMaster* master, Firebird::IStatus* s, const db::ParametrosConexao& p,
                              bool sem_forced_writes);

// Without forced writes the figures measure the software rather than the disk's flush latency,
// which varies too much between runs to compare two layers; ORV_BENCH_FORCED_WRITES=1 keeps the
// server's default (every commit flushed to disk), as the shops run it. Applies the setting to
// the database and says whether forced writes stay on.
bool AjustarForcedWrites(const db::ParametrosConexao& p);

// Runs `importar` on the file `arquivo` waiting in ARQUIVOS/ENVIAR; returns the seconds taken.
// A file left behind means the import failed: the benchmark ends, pointing at the log.
double Importar(void (*importar)(db::Conexao&), db::Conexao& conexao, const std::string& arquivo);

// The process's high-water resident set, in KiB.
long PicoMemoriaKb();

}  // namespace teste
