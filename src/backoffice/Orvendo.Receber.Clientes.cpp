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
// The client's code travels as it was read (text, say), bound, never spliced into the statement;
// the server compares it with CLI_IDCLIENTE as the number the code is, as the code written into
// the statement would be compared (PassoOrvendo::CondicaoDoNumero). The mark changes the client
// only as the step read it (see PassoOrvendo::TMarcacao). The versions of kPorLeitura clients are
// read in one selection.
constexpr size_t kPorLeitura = 64;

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
    PassoOrvendo::TMarcacao marcacao(orvendo, "TBCLIENTE", "CLI_IDCLIENTE", "CLI_SINCRONIZADO = 'S'", {},
                                     kPorLeitura);
    db::Preparado gravar(conexao, kSqlGravar);
    int64_t total = 0;
    PassoOrvendo::TCopia copia(orvendo, marcacao);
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
        marcacao.Ler(chaves);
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
          // The mark names the client by its code read as text, as the mark written with it would.
          PassoOrvendo::TMarcacao::TParametros marca = marcacao.Parametros(chaves[i]);
          marca.front().second = codigo;
          copia.Marcar(std::move(marca), "cliente " + codigo);
        }
      }
    });
    if (total > 0) PassoOrvendo::RegistrarTotal("tb_clientes", total);
  });
}

}  // namespace Orvendo::Receber::Clientes
