/*
 * Replaces the point of sale's company data with the first row the back office returns, in one
 * transaction of the point-of-sale connection. The column table, a few fixed values and the mapped
 * tax regime fill one parameterized statement that runs once. The remaining rows are walked only
 * to be counted for the log.
 */
#include "backoffice/Orvendo.Receber.Empresa.h"

#include <string>
#include <utility>

#include "backoffice/PassoOrvendo.h"

namespace Orvendo::Receber::Empresa {

namespace {

// Without a MATCHING clause Firebird matches on the primary key; the table was emptied earlier in
// the same transaction, so here the statement inserts.
const char* const kSqlGravar =
    "UPDATE OR INSERT INTO TB_EMPRESA (CNPJ, RAZAO_SOCIAL, NOME_FANTASIA, PERFIL_FISCAL, TIPO_ATIVIDADE, "
    "INSCR_ESTADUAL, INSCR_MUNICIPAL, SUFRAMA, ENDERECO, NUMERO, COMPLEMENTO, BAIRRO, CIDADE, UF, CEP, CONTATO, "
    "FONE, EMAIL, PROGRAMA_CREDITO_DF, CRT) VALUES (:CNPJ, :RAZAO_SOCIAL, :NOME_FANTASIA, :PERFIL_FISCAL, "
    ":TIPO_ATIVIDADE, :INSCR_ESTADUAL, :INSCR_MUNICIPAL, :SUFRAMA, :ENDERECO, :NUMERO, :COMPLEMENTO, :BAIRRO, "
    ":CIDADE, :UF, :CEP, :CONTATO, :FONE, :EMAIL, :PROGRAMA_CREDITO_DF, :CRT)";

// Point-of-sale column and the back-office column it takes, trimmed.
const std::pair<const char*, const char*> kAparados[] = {{"CNPJ", "EMP_CNPJCPF"},
                                                         {"RAZAO_SOCIAL", "EMP_RAZAOSOCIAL"},
                                                         {"NOME_FANTASIA", "EMP_NOMEFANTASIA"},
                                                         {"INSCR_ESTADUAL", "EMP_INSCESTRG"},
                                                         {"INSCR_MUNICIPAL", "EMP_INSCMUNICIPAL"},
                                                         {"ENDERECO", "EMP_ENDERECO"},
                                                         {"NUMERO", "EMP_NUMERO"},
                                                         {"COMPLEMENTO", "EMP_COMPLEMENTO"},
                                                         {"BAIRRO", "EMP_BAIRRO"},
                                                         {"CIDADE", "EMP_CIDADE"},
                                                         {"UF", "EMP_UF"},
                                                         {"CEP", "EMP_CEP"},
                                                         {"CONTATO", "EMP_RESPONSAVEL"},
                                                         {"FONE", "EMP_FONE"},
                                                         {"EMAIL", "EMP_EMAIL"}};

// The tax-regime code of the electronic invoice from the back office's letter, as read:
// S Simples Nacional (1), E Simples Nacional above the sub-limit (2), anything else the normal
// regime (3).
int64_t Crt(const std::string& regime) {
  // The match is exact: "s", "S " with a blank or an empty text all give 3.
  if (regime == "S") return 1;
  if (regime == "E") return 2;
  return 3;
}

}  // namespace

void Orvendo_AtualizarTabelaEmpresa(db::Conexao& conexao, db::Conexao& orvendo) noexcept {
  PassoOrvendo::Executar("Orvendo_AtualizarTabelaEmpresa", [&] {
    // Prepared before the transaction opens, so a statement the back office refuses ends the step
    // before anything is deleted.
    db::Comando empresas = orvendo.Preparar("SELECT * FROM TBEMPRESA");
    db::Transacao transacao(conexao);
    conexao.Executar("delete from tb_empresa");
    db::Consulta q = empresas.Abrir();
    // An empty source is a valid result: the confirmation makes the deletion stand, and no total
    // is logged.
    if (q.Eof()) {
      transacao.Confirmar();
      return;
    }
    db::Comando gravar = conexao.Preparar(kSqlGravar);
    // Must run before the counting loop, while the cursor is still on the first row.
    for (const auto& [coluna, origem] : kAparados) gravar.Texto(coluna, PassoOrvendo::Aparado(q, origem));
    gravar.Texto("PERFIL_FISCAL", "A");
    gravar.Texto("TIPO_ATIVIDADE", "1");
    gravar.Texto("SUFRAMA", "");
    gravar.Texto("PROGRAMA_CREDITO_DF", "N");
    gravar.Inteiro("CRT", Crt(q.Texto("EMP_REGIMETRIBUTARIO")));
    gravar.Executar();
    int64_t total = 0;
    // Starts on the row just written, so three rows in TBEMPRESA log 3 although one was stored. A
    // fetch that fails here comes before the confirmation, so the old row stays.
    for (; !q.Eof(); q.Proximo()) ++total;
    transacao.Confirmar();
    PassoOrvendo::RegistrarTotal("tb_empresa", total);
  });
}

}  // namespace Orvendo::Receber::Empresa
