/*
 * Reads installment plans from an open back-office cursor and queues one insert-or-update per plan
 * on the point-of-sale connection. A single prepared statement serves the whole run, and the total
 * is logged after the producing call has returned.
 */
#include "backoffice/Orvendo.Receber.Parcelamentos.h"

#include <string>

#include "backoffice/PassoOrvendo.h"
#include "service/Gravacao.h"

namespace Orvendo::Receber::Parcelamentos {

namespace {

// The match is on the primary key, so running the step again rewrites the same plans instead of
// duplicating them.
const char* const kSqlGravar =
    "UPDATE OR INSERT INTO TB_PARCELAMENTO (ID_PARCELAMENTO, DESCRICAO, PRIMEIRA_AVISTA, DIFERENCA_1PARCELA, "
    "QT_PARCELA, INTERVALO) VALUES (:ID, :DESCRICAO, :PRIMEIRA_AVISTA, :DIFERENCA_1PARCELA, :QT_PARCELA, "
    ":INTERVALO)";

}  // namespace

void AtualizarTabelaParcelamentos(db::Conexao& conexao, db::Conexao& orvendo) noexcept {
  PassoOrvendo::Executar("AtualizarTabelaParcelamentos", [&] {
    db::Comando planos = orvendo.Preparar("SELECT * FROM TBPARCELAMENTO");
    db::Consulta q = planos.Abrir();
    if (q.Eof()) return;
    // Prepared once there is a row to write, before the queue takes the connection.
    db::Comando gravar = conexao.Preparar(kSqlGravar);
    int64_t total = 0;
    db::Fila fila(Gravacao::Grupo());
    fila.Produzir([&] {
      for (; !q.Eof(); q.Proximo()) {
        // Counted before the row is bound and queued, so the total is of plans read, whether new
        // or already there.
        ++total;
        gravar.LimparParametros();
        // Kept in a variable because it serves both as the key and in the failure text, such as
        // "parcelamento 3: ".
        const int64_t id = q.Inteiro("PRC_IDPARCELAMENTO");
        gravar.Inteiro("ID", id);
        gravar.Texto("DESCRICAO", q.Texto("PRC_DESCRICAO"));
        gravar.Texto("PRIMEIRA_AVISTA", q.Texto("PRC_PRIMEIRAAVISTA"));
        gravar.Texto("DIFERENCA_1PARCELA", q.Texto("PRC_DIFERENCA1PARCELA"));
        gravar.Inteiro("QT_PARCELA", q.Inteiro("PRC_QUANTPARCELAS"));
        gravar.Inteiro("INTERVALO", q.Inteiro("PRC_INTERVALO"));
        fila.Executar(gravar, "parcelamento " + std::to_string(id) + ": ");
      }
    });
    if (total > 0) PassoOrvendo::RegistrarTotal("tb_parcelamentos", total);
  });
}

}  // namespace Orvendo::Receber::Parcelamentos
