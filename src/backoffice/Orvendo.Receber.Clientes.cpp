#include "backoffice/Orvendo.Receber.Clientes.h"

#include <string>
#include <utility>

#include "backoffice/PassoOrvendo.h"
#include "base/uTexto.h"
#include "base/uUtilTexto.h"

namespace Orvendo::Receber::Clientes {

namespace {

const char* const kSqlGravar =
    "UPDATE OR INSERT INTO TB_CLIENTE (ID_CLIENTE, SITUACAO, NOME, VL_LIMITE, TIPO_PESSOA, CPF_CNPJ, TELEFONE, "
    "ENDERECO, COMPLEMENTO, BAIRRO, CIDADE, UF, CEP, DT_ALTERACAO, OBSERVACAO) VALUES (:ID_CLIENTE, :SITUACAO, "
    ":NOME, :VL_LIMITE, :TIPO_PESSOA, :CPF_CNPJ, :TELEFONE, :ENDERECO, :COMPLEMENTO, :BAIRRO, :CIDADE, :UF, :CEP, "
    "CURRENT_TIMESTAMP, :OBSERVACAO)";
// The client's code travels as the text it was read as, bound, never spliced into the statement.
// The mark changes the client only as the step read it (see PassoOrvendo::Versao).
const char* const kSqlVersao =
    "SELECT RDB$RECORD_VERSION AS VERSAO FROM TBCLIENTE WHERE CLI_IDCLIENTE = :CLI_CODCLIENTE";
const char* const kSqlMarcar =
    "UPDATE TBCLIENTE SET CLI_SINCRONIZADO = 'S' WHERE CLI_IDCLIENTE = :CLI_CODCLIENTE AND "
    "RDB$RECORD_VERSION = :VERSAO";

const std::pair<const char*, const char*> kAparados[] = {{"COMPLEMENTO", "CLI_COMPLEMENTO"},
                                                         {"BAIRRO", "CLI_BAIRRO"},
                                                         {"CIDADE", "CLI_CIDADE"},
                                                         {"UF", "CLI_UF"},
                                                         {"CEP", "CLI_CEP"},
                                                         {"OBSERVACAO", "CLI_OBSERVACAO"}};

// The CPF (natural person, 11 digits) or CNPJ (14) padded on the left with zeros; a text of 11
// characters or more is kept as it is, nothing is filtered or cut.
std::string CpfCnpj(const std::string& documento, const std::string& pessoa) {
  if (uTexto::ContarCaracteres(documento) >= 11) return documento;
  return uUtilTexto::CompletarEsquerda(documento, pessoa == "F" ? 11 : 14, U'0');
}

}  // namespace

void AtualizarTabelaClientes(db::Conexao& conexao, db::Conexao& orvendo) noexcept {
  PassoOrvendo::Executar("AtualizarTabelaClientes", [&] {
    // Read from one snapshot of the back office (see PassoOrvendo::TCopia).
    const db::Leitura leitura(orvendo);
    db::Comando clientes = orvendo.Preparar("SELECT * FROM VW_CLIENTE_CARGA");
    db::Comando versao = orvendo.Preparar(kSqlVersao);
    db::Comando marcar = orvendo.Preparar(kSqlMarcar);
    db::Comando gravar = conexao.Preparar(kSqlGravar);
    int64_t total = 0;
    PassoOrvendo::TCopia copia(orvendo, marcar);
    copia.Produzir([&] {
      for (db::Consulta q = clientes.Abrir(); !q.Eof(); q.Proximo()) {
        ++total;
        const std::string pessoa = PassoOrvendo::Aparado(q, "CLI_TPPESSOA");
        gravar.LimparParametros();
        gravar.Inteiro("ID_CLIENTE", q.Inteiro("CLI_CODCLIENTE"));
        gravar.Texto("SITUACAO", q.Texto("CLI_SITUACAO") == "L" ? "L" : "B");
        gravar.Texto("NOME", uTexto::PrimeirosCaracteres(PassoOrvendo::Aparado(q, "CLI_NOME"), 50));
        gravar.Real("VL_LIMITE", q.Real("CLI_VLRLIMITE"));
        gravar.Texto("TIPO_PESSOA", pessoa);
        gravar.Texto("CPF_CNPJ", CpfCnpj(PassoOrvendo::Aparado(q, "CLI_CPFCNPJ"), pessoa));
        gravar.Texto("TELEFONE", uUtilTexto::CompletarEsquerda(PassoOrvendo::Aparado(q, "CLI_FONE"), 10, U'0'));
        gravar.Texto("ENDERECO", uTexto::PrimeirosCaracteres(PassoOrvendo::Aparado(q, "CLI_ENDERECO"), 60));
        for (const auto& [parametro, coluna] : kAparados) gravar.Texto(parametro, PassoOrvendo::Aparado(q, coluna));
        const std::string codigo = q.Texto("CLI_CODCLIENTE");
        copia.Gravar(gravar, "cliente " + codigo + ": ");
        versao.Texto("CLI_CODCLIENTE", codigo);
        copia.Marcar({{"CLI_CODCLIENTE", codigo}, {"VERSAO", PassoOrvendo::Versao(versao)}}, "cliente " + codigo);
      }
    });
    if (total > 0) PassoOrvendo::RegistrarTotal("tb_clientes", total);
  });
}

}  // namespace Orvendo::Receber::Clientes
