/*
 * Streams payment methods from an open back-office cursor into writes on the point-of-sale
 * connection. Two column tables drive the binding of one prepared statement, refilled for each row
 * and handed to a write queue whose grouping comes from Gravacao::Grupo(). The total is logged
 * once the queue's producing call has returned without raising.
 */
#include "backoffice/Orvendo.Receber.Finalizadoras.h"

#include <string>
#include <utility>

#include "backoffice/PassoOrvendo.h"
#include "service/Gravacao.h"

namespace Orvendo::Receber::Finalizadoras {

namespace {

// Firebird matches on the primary key here, so a known method is rewritten and a new one added;
// one that has left the back office keeps its row.
const char* const kSqlGravar =
    "UPDATE OR INSERT INTO TB_FINALIZADORA (ID_FINALIZADORA, TIPO, DESCRICAO, ABRIR_GAVETA, SOLICITAR_SUPERVISOR, "
    "SOLICITAR_TEF, PERMITIR_TROCO, VL_MAXIMO_TROCO, SOLICITAR_CLIENTE, ID_PGTO_NFCE, ID_PGTO_SAT) VALUES (:ID, "
    ":TIPO, :DESCRICAO, :ABRIR_GAVETA, :SOLICITAR_SUPERVISOR, :SOLICITAR_TEF, :PERMITIR_TROCO, :VL_MAXIMO_TROCO, "
    ":SOLICITAR_CLIENTE, :ID_PGTO_NFCE, :ID_PGTO_SAT)";

// Parameter and the back-office column it takes, as read.
const std::pair<const char*, const char*> kInteiros[] = {{"ID", "FIN_IDFINALIZADORA"},
                                                         {"TIPO", "FIN_TIPO"},
                                                         {"ID_PGTO_NFCE", "FIN_IDPGTO_NFCE"},
                                                         {"ID_PGTO_SAT", "FIN_IDPGTO_SAT"}};
// These six and the four integers leave one of the eleven parameters, VL_MAXIMO_TROCO, which the
// loop binds apart as a real.
const std::pair<const char*, const char*> kTextos[] = {
    {"DESCRICAO", "FIN_DESCRICAO"}, {"ABRIR_GAVETA", "FIN_GAVETA"},  {"SOLICITAR_SUPERVISOR", "FIN_SUPERVISOR"},
    {"SOLICITAR_TEF", "FIN_TEF"},   {"PERMITIR_TROCO", "FIN_TROCO"}, {"SOLICITAR_CLIENTE", "FIN_SOLCLIENTE"}};

}  // namespace

void AtualizarTabelaFinalizadoras(db::Conexao& conexao, db::Conexao& orvendo) noexcept {
  PassoOrvendo::Executar("AtualizarTabelaFinalizadoras", [&] {
    db::Comando formas = orvendo.Preparar("SELECT * FROM TBFINALIZADORA");
    db::Consulta q = formas.Abrir();
    if (q.Eof()) return;
    // Prepared once there is a row to write, before the queue takes the connection.
    db::Comando gravar = conexao.Preparar(kSqlGravar);
    int64_t total = 0;
    db::Fila fila(Gravacao::Grupo());
    fila.Produzir([&] {
      for (; !q.Eof(); q.Proximo()) {
        ++total;
        // The statement is shared by all rows, so it is cleared to keep one method's values out of
        // the next.
        gravar.LimparParametros();
        for (const auto& [parametro, coluna] : kInteiros) gravar.Inteiro(parametro, q.Inteiro(coluna));
        for (const auto& [parametro, coluna] : kTextos) gravar.Texto(parametro, q.Texto(coluna));
        gravar.Real("VL_MAXIMO_TROCO", q.Real("FIN_TROCOMAXIMO"));
        // The text names the row in a failure, as in "finalizadora 7: ".
        fila.Executar(gravar, "finalizadora " + std::to_string(q.Inteiro("FIN_IDFINALIZADORA")) + ": ");
      }
    });
    if (total > 0) PassoOrvendo::RegistrarTotal("tb_finalizadoras", total);
  });
}

}  // namespace Orvendo::Receber::Finalizadoras
