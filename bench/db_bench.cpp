// Rows per second of one prepared UPDATE OR INSERT through our access layer, against a floor
// written straight on the Firebird OO API with the same statement, the same parameters and the
// same commit mode (a transaction with the autocommit option), in the same run on a throwaway
// database. A third figure shows the commit mode we did not choose: an explicit commit after
// each statement.
//
//   db_bench [rows]        (default 20000; needs ORVENDO_TEST_SYSDBA_PASSWORD)
#include <firebird/Interface.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/Firebird.h"
#include "support/BancoTeste.h"

using namespace Firebird;

namespace {

const char* kSql = "UPDATE OR INSERT INTO TB (ID, NOME, VALOR, MOMENTO) VALUES (?, ?, ?, CURRENT_TIMESTAMP)";
const char* kSqlNomeado =
    "UPDATE OR INSERT INTO TB (ID, NOME, VALOR, MOMENTO) VALUES (:ID, :NOME, :VALOR, CURRENT_TIMESTAMP)";

double Segundos(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void Checar(IStatus* s) {
  if (s->getState() & IStatus::STATE_ERRORS) {
    char buf[1024];
    fb_get_master_interface()->getUtilInterface()->formatStatus(buf, sizeof buf, s);
    std::fprintf(stderr, "floor: %s\n", buf);
    std::exit(1);
  }
}

// The floor: the OO API by hand. With `autocommit` the transaction commits after each statement;
// otherwise each statement gets its own transaction and an explicit commit.
double Piso(const db::ParametrosConexao& p, int linhas, int base, bool autocommit) {
  IMaster* master = fb_get_master_interface();
  IStatus* s = master->getStatus();
  CheckStatusWrapper st(s);
  IUtil* util = master->getUtilInterface();
  IXpbBuilder* dpb = util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
  dpb->insertString(&st, isc_dpb_user_name, p.usuario.c_str());
  dpb->insertString(&st, isc_dpb_password, p.senha.c_str());
  dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1252");
  dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
  const std::string cs = p.StringConexao();
  IAttachment* att =
      master->getDispatcher()->attachDatabase(&st, cs.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
  Checar(s);
  IXpbBuilder* tpb = util->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
  tpb->insertTag(&st, isc_tpb_read_committed);
  tpb->insertTag(&st, isc_tpb_rec_version);
  tpb->insertTag(&st, isc_tpb_wait);
  tpb->insertTag(&st, isc_tpb_write);
  if (autocommit) tpb->insertTag(&st, isc_tpb_autocommit);
  auto iniciar = [&] { return att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st)); };
  ITransaction* tra = iniciar();
  IStatement* stmt = att->prepare(&st, tra, 0, kSql, 3, IStatement::PREPARE_PREFETCH_METADATA);
  Checar(s);
  IMessageMetadata* meta = stmt->getInputMetadata(&st);
  std::string buf(meta->getMessageLength(&st), '\0');
  char* b = buf.data();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < linhas; ++i) {
    if (!autocommit && i > 0) tra = iniciar();
    // ID INTEGER, NOME VARCHAR(40) WIN1252, VALOR NUMERIC(15,2) (scaled integer)
    const int32_t id = base + i;
    std::memcpy(b + meta->getOffset(&st, 0), &id, 4);
    char nome[48];
    const int n = std::snprintf(nome, sizeof nome, "Cliente %d", id);
    const uint16_t len = static_cast<uint16_t>(n);
    std::memcpy(b + meta->getOffset(&st, 1), &len, 2);
    std::memcpy(b + meta->getOffset(&st, 1) + 2, nome, static_cast<size_t>(n));
    const int64_t valor = id * 100 + 25;
    std::memcpy(b + meta->getOffset(&st, 2), &valor, 8);
    for (unsigned k = 0; k < 3; ++k) *reinterpret_cast<short*>(b + meta->getNullOffset(&st, k)) = 0;
    stmt->execute(&st, tra, meta, b, nullptr, nullptr);
    Checar(s);
    if (!autocommit) {
      tra->commit(&st);
      Checar(s);
    }
  }
  const double seg = Segundos(t0);
  if (autocommit)
    tra->commit(&st);
  else
    tra = nullptr;
  meta->release();
  stmt->free(&st);
  att->detach(&st);
  Checar(s);
  tpb->dispose();
  dpb->dispose();
  s->dispose();
  return linhas / seg;
}

double Nossa(const db::ParametrosConexao& p, int linhas, int base) {
  db::Conexao c(p);
  c.Abrir();
  db::Comando cmd = c.Preparar(kSqlNomeado);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < linhas; ++i) {
    const int id = base + i;
    cmd.Inteiro("ID", id);
    cmd.Texto("NOME", "Cliente " + std::to_string(id));
    cmd.Real("VALOR", id + 0.25);
    cmd.Executar();
  }
  return linhas / Segundos(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int linhas = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (!std::getenv("ORVENDO_TEST_SYSDBA_PASSWORD")) {
    std::fprintf(stderr, "set ORVENDO_TEST_SYSDBA_PASSWORD\n");
    return 2;
  }
  teste::BancoTeste banco(false);
  banco.ExecutarScript(
      "CREATE TABLE TB (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40), VALOR NUMERIC(15,2), MOMENTO TIMESTAMP)");
  const auto p = banco.Parametros();
  // Without forced writes the figures measure the client side and the wire rather than the
  // disk's flush latency, which varies too much between runs to compare two layers.
  {
    IMaster* master = fb_get_master_interface();
    IStatus* s = master->getStatus();
    CheckStatusWrapper st(s);
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, p.usuario.c_str());
    dpb->insertString(&st, isc_dpb_password, p.senha.c_str());
    dpb->insertInt(&st, isc_dpb_force_write, 0);
    const std::string cs = p.StringConexao();
    IAttachment* att =
        master->getDispatcher()->attachDatabase(&st, cs.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    Checar(s);
    att->detach(&st);
    Checar(s);
    dpb->dispose();
    s->dispose();
  }
  // Twenty rounds; in each, the three sides write their share of new rows and then update the
  // same number of existing ones, in a rotating order so that no side gets the better minutes.
  const int rodadas = 20;
  const int parte = std::max(1, linhas / rodadas / 2);
  double t_piso = 0, t_nossa = 0, t_explicito = 0;
  int n = 0;
  auto medir = [&](int lado, int base) {
    const auto t0 = std::chrono::steady_clock::now();
    if (lado == 0)
      Piso(p, parte, base, true);
    else if (lado == 1)
      Nossa(p, parte, base);
    else
      Piso(p, parte, base, false);
    return Segundos(t0);
  };
  for (int r = 0; r < rodadas; ++r) {
    for (int k = 0; k < 3; ++k) {
      const int lado = (r + k) % 3;
      const int base = lado * 10000000 + r * parte;
      const double t = medir(lado, base) + medir(lado, base);  // insert, then update
      (lado == 0 ? t_piso : lado == 1 ? t_nossa : t_explicito) += t;
    }
    n += 2 * parte;
  }
  const double piso = n / t_piso, nossa = n / t_nossa, explicito = n / t_explicito;
  std::printf("rows per side: %d (UPDATE OR INSERT, one prepared statement, half inserts, half updates)\n", n);
  std::printf("floor, OO API, autocommit:         %10.0f rows/s\n", piso);
  std::printf("ours, db::Comando, autocommit:     %10.0f rows/s\n", nossa);
  std::printf("floor, OO API, commit per row:     %10.0f rows/s\n", explicito);
  std::printf("ratio ours/floor: %.3f\n", nossa / piso);
  std::printf("autocommit / commit per row: %.2f\n", piso / explicito);
  return 0;
}
