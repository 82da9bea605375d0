#include "import/ReceberClientes.h"

#include <cstdio>
#include <stdexcept>

#include "exchange/ValidacaoXML.h"
#include "exchange/tb_clientes.h"
#include "service/uFuncoes.h"

namespace ReceberClientes {

namespace detalhe {

std::string Localizar(const TCatalogo& catalogo) {
  return ArquivosXML::LocalizarArquivo(uFuncoes::DiretorioEnviar(), std::string(catalogo.documento) + ".xml");
}

XMLDocumento::TContagemFilhos Validar(const TCatalogo& catalogo, const std::string& arquivo) {
  return ValidacaoXML::ValidarArquivoRecebido(arquivo, std::string(catalogo.documento) + ".xsd");
}

void RegistrarTotal(const TCatalogo& catalogo, int total) noexcept {
  char texto[160];
  std::snprintf(texto, sizeof texto, "%s: Atualizados %d registro(s).", catalogo.documento, total);
  uFuncoes::GravarLog(uFuncoes::TTipoLog::ENVIAR, texto);
}

void RegistrarErro(const TCatalogo& catalogo, const char* mensagem) noexcept {
  try {
    uFuncoes::GravarLog(uFuncoes::TTipoLog::ERRO,
                        std::string("ERRO \"") + catalogo.rotina + "\": " + (mensagem ? mensagem : ""));
  } catch (...) {
    // Building the line ran out of memory: nothing more can be reported.
  }
}

}  // namespace detalhe

namespace {

const TCatalogo kClientes{
    "AtualizarTabelaClientes", "tb_clientes",
    "UPDATE OR INSERT INTO TB_CLIENTE (ID_CLIENTE, SITUACAO, NOME, VL_LIMITE, TIPO_PESSOA, CPF_CNPJ, "
    "TELEFONE, ENDERECO, COMPLEMENTO, BAIRRO, CIDADE, UF, CEP, DT_ALTERACAO, OBSERVACAO) "
    "VALUES (:ID_CLIENTE, :SITUACAO, :NOME, :VL_LIMITE, :TIPO_PESSOA, :CPF_CNPJ, :TELEFONE, :ENDERECO, "
    ":COMPLEMENTO, :BAIRRO, :CIDADE, :UF, :CEP, CURRENT_TIMESTAMP, :OBSERVACAO)"};

bool GravarCliente(const tb_clientes::TXMLClientes_cliente& cliente, db::Comando& comando) {
  comando.Inteiro("ID_CLIENTE", cliente.Get_codigo());
  comando.Texto("SITUACAO", cliente.Get_situacao());
  comando.Texto("NOME", cliente.Get_nome());
  comando.Real("VL_LIMITE", cliente.Get_vl_limite());
  comando.Texto("TIPO_PESSOA", cliente.Get_tipo_pessoa());
  comando.Texto("CPF_CNPJ", cliente.Get_cpf_cnpj());
  comando.Texto("TELEFONE", cliente.Get_telefone());
  comando.Texto("ENDERECO", cliente.Get_endereco());
  comando.Texto("COMPLEMENTO", cliente.Get_complemento());
  comando.Texto("BAIRRO", cliente.Get_bairro());
  comando.Texto("CIDADE", cliente.Get_cidade());
  comando.Texto("UF", cliente.Get_uf());
  comando.Texto("CEP", cliente.Get_cep());
  comando.Texto("OBSERVACAO", cliente.Get_observacao());
  return true;
}

}  // namespace

void AtualizarTabelaClientes(db::Conexao& conexao) noexcept {
  ImportarCatalogo(conexao, kClientes, &tb_clientes::CarregarClientes, &GravarCliente);
}

}  // namespace ReceberClientes
