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
// The versions of kPorLeitura clients are read in one selection.
constexpr size_t kPorLeitura = 64;
const char* const kSqlVersoes = "SELECT CLI_IDCLIENTE, RDB$RECORD_VERSION AS VERSAO FROM TBCLIENTE WHERE {PAIS}";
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
    db::Subconsulta versoes(orvendo, kSqlVersoes, "CLI_IDCLIENTE = :ID", kPorLeitura);
    db::Preparado marcar(orvendo, kSqlMarcar);
    db::Preparado gravar(conexao, kSqlGravar);
    int64_t total = 0;
    PassoOrvendo::TCopia copia(orvendo, marcar);
    copia.Produzir([&] {
      db::Consulta q = clientes.Abrir();
      std::vector<db::LinhaCopiada> fatia;
      std::vector<std::vector<db::Valor>> chaves;
      while (!q.Eof()) {
        fatia.clear();
        chaves.clear();
        for (; !q.Eof() && fatia.size() < kPorLeitura; q.Proximo()) {
          fatia.push_back(q.Copiar());
          chaves.push_back({q.Campo("CLI_CODCLIENTE")});
        }
        versoes.Ler(chaves);
        for (size_t i = 0; i < fatia.size(); ++i) {
          const db::Linha& c = fatia[i];
          ++total;
          const std::string codigo = c.Texto("CLI_CODCLIENTE");
          PassoOrvendo::ComContexto("cliente " + codigo + ": ", [&] {
            const std::string pessoa = PassoOrvendo::Aparado(c, "CLI_TPPESSOA");
            copia.Preparar(gravar);
            gravar->LimparParametros();
            gravar->Inteiro("ID_CLIENTE", c.Inteiro("CLI_CODCLIENTE"));
            gravar->Texto("SITUACAO", c.Texto("CLI_SITUACAO") == "L" ? "L" : "B");
            gravar->Texto("NOME", uTexto::PrimeirosCaracteres(PassoOrvendo::Aparado(c, "CLI_NOME"), 50));
            gravar->Real("VL_LIMITE", c.Real("CLI_VLRLIMITE"));
            gravar->Texto("TIPO_PESSOA", pessoa);
            gravar->Texto("CPF_CNPJ", CpfCnpj(PassoOrvendo::Aparado(c, "CLI_CPFCNPJ"), pessoa));
            gravar->Texto("TELEFONE", uUtilTexto::CompletarEsquerda(PassoOrvendo::Aparado(c, "CLI_FONE"), 10, U'0'));
            gravar->Texto("ENDERECO", uTexto::PrimeirosCaracteres(PassoOrvendo::Aparado(c, "CLI_ENDERECO"), 60));
            for (const auto& [parametro, coluna] : kAparados)
              gravar->Texto(parametro, PassoOrvendo::Aparado(c, coluna));
          });
          copia.Gravar(*gravar, "cliente " + codigo + ": ");
          copia.Marcar({{"CLI_CODCLIENTE", codigo}, {"VERSAO", PassoOrvendo::Versao(versoes, chaves[i])}},
                       "cliente " + codigo);
        }
      }
    });
    if (total > 0) PassoOrvendo::RegistrarTotal("tb_clientes", total);
  });
}

}  // namespace Orvendo::Receber::Clientes
