/*
 * Copies waiters row by row from an open back-office cursor through one reused statement and a
 * write queue. The total is logged only after the producing call returns, so a failure raised by
 * it skips that line.
 */
#include "backoffice/Orvendo.Receber.Garcons.h"

#include <string>

#include "backoffice/PassoOrvendo.h"
#include "service/Gravacao.h"

namespace Orvendo::Receber::Garcons {

namespace {

const char* const kSqlGravar =
    "UPDATE OR INSERT INTO TB_GARCOM (ID_GARCOM, NOME, SENHA, PODE_CANCELAR, PODE_TRANSFERIR, PODE_REIMPRIMIR) "
    "VALUES (:ID_GARCOM, :NOME, :SENHA, :PODE_CANCELAR, :PODE_TRANSFERIR, :PODE_REIMPRIMIR)";

}  // namespace

void AtualizarTabelaGarcom(db::Conexao& conexao, db::Conexao& orvendo) noexcept {
  PassoOrvendo::Executar("AtualizarTabelaGarcom", [&] {
    db::Comando garcons = orvendo.Preparar("SELECT * FROM TB_GARCOM");
    db::Consulta q = garcons.Abrir();
    // An empty source ends the step with nothing prepared, written or logged.
    if (q.Eof()) return;
    // Prepared once there is a row to write, before the queue takes the connection.
    db::Comando gravar = conexao.Preparar(kSqlGravar);
    int64_t total = 0;
    db::Fila fila(Gravacao::Grupo());
    fila.Produzir([&] {
      for (; !q.Eof(); q.Proximo()) {
        ++total;
        gravar.LimparParametros();
        const int64_t id = q.Inteiro("ID_GARCOM");
        gravar.Inteiro("ID_GARCOM", id);
        // Both tables use the same names for these columns, so one list serves as parameter and
        // source; a column added here must also be in kSqlGravar.
        for (const char* coluna : {"NOME", "SENHA", "PODE_CANCELAR", "PODE_TRANSFERIR", "PODE_REIMPRIMIR"})
          gravar.Texto(coluna, q.Texto(coluna));
        fila.Executar(gravar, "garçom " + std::to_string(id) + ": ");
      }
    });
    if (total > 0) PassoOrvendo::RegistrarTotal("TB_GARCOM", total);
  });
}

}  // namespace Orvendo::Receber::Garcons
