/*
 * Copies one accountant row between the two databases inside a step wrapper, using a single
 * cursor: its first row supplies the values written, and the rest are fetched just to be counted
 * for the log.
 */
#include "backoffice/Orvendo.Receber.Contador.h"

#include "backoffice/PassoOrvendo.h"

namespace Orvendo::Receber::Contador {

namespace {

const char* const kSqlGravar =
    "UPDATE OR INSERT INTO TB_CONTADOR (ID_CONTADOR, NOME, CRC, CPF, CNPJ, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO, "
    "CIDADE, UF, CEP, FONE, EMAIL) VALUES (:ID_CONTADOR, :NOME, :CRC, :CPF, :CNPJ, :ENDERECO, :NUMERO, "
    ":COMPLEMENTO, :BAIRRO, :CIDADE, :UF, :CEP, :FONE, :EMAIL)";

const char* const kTextos[] = {"NOME",   "CRC",    "CPF", "CNPJ", "ENDERECO", "NUMERO", "COMPLEMENTO",
                               "BAIRRO", "CIDADE", "UF",  "CEP",  "FONE",     "EMAIL"};

}  // namespace

void AtualizarTabelaContador(db::Conexao& conexao, db::Conexao& orvendo) noexcept {
  PassoOrvendo::Executar("AtualizarTabelaContador", [&] {
    db::Comando contadores = orvendo.Preparar("SELECT * FROM TB_CONTADOR");
    db::Consulta q = contadores.Abrir();
    // An empty source ends the step here, with nothing written or logged.
    if (q.Eof()) return;
    db::Comando gravar = conexao.Preparar(kSqlGravar);
    gravar.Inteiro("ID_CONTADOR", q.Inteiro("ID_CONTADOR"));
    for (const char* coluna : kTextos) gravar.Texto(coluna, q.Texto(coluna));
    gravar.Executar();
    int64_t total = 0;
    // The cursor still stands on the row just written, so that row is counted too: three rows read
    // log 3, though one was written.
    for (; !q.Eof(); q.Proximo()) ++total;
    PassoOrvendo::RegistrarTotal("tb_contador", total);
  });
}

}  // namespace Orvendo::Receber::Contador
