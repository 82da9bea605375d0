/*
 * Imports clients by supplying the catalogue course with its three parts: the statement in
 * kClientes, Carregar to bind the validated file, and GravarCliente to write one record.
 * ImportarCatalogo drives them, calling GravarCliente once per record with the prepared statement
 * and the queue.
 */
#include "import/ReceberClientes.h"

#include "exchange/tb_clientes.h"
#include "import/ImportarArquivo.h"

namespace ReceberClientes {

namespace {

// The document name serves twice: "tb_clientes" gives tb_clientes.xml to look for and
// tb_clientes.xsd to validate against. The empty prefix leaves a preparation failure's message as
// it is.
const ImportarArquivo::TCatalogo kClientes{
    "AtualizarTabelaClientes",
    kDocumento,
    {{"UPDATE OR INSERT INTO TB_CLIENTE (ID_CLIENTE, SITUACAO, NOME, VL_LIMITE, TIPO_PESSOA, CPF_CNPJ, "
      "TELEFONE, ENDERECO, COMPLEMENTO, BAIRRO, CIDADE, UF, CEP, DT_ALTERACAO, OBSERVACAO) "
      "VALUES (:ID_CLIENTE, :SITUACAO, :NOME, :VL_LIMITE, :TIPO_PESSOA, :CPF_CNPJ, :TELEFONE, :ENDERECO, "
      ":COMPLEMENTO, :BAIRRO, :CIDADE, :UF, :CEP, CURRENT_TIMESTAMP, :OBSERVACAO)",
      ""}}};

tb_clientes::TXMLClientes Carregar(const ImportarArquivo::PArquivo& arquivo,
                                   const XMLDocumento::TContagemFilhos& contagem) {
  return tb_clientes::CarregarClientes(arquivo, &contagem);
}

void GravarCliente(const tb_clientes::TXMLClientes_cliente& cliente, ImportarArquivo::TPreparo& preparo,
                   db::Fila& fila) {
  // The same command serves each client, so all 14 parameters must be set every time or a value of
  // the previous client could remain. A getter that raises does so before Executar, so a
  // half-filled record is never queued.
  db::Comando& comando = preparo.Obter(0);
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
  fila.Executar(comando);
}

}  // namespace

void AtualizarTabelaClientes(db::Conexao& conexao) noexcept {
  ImportarArquivo::ImportarCatalogo(conexao, kClientes, &Carregar, &GravarCliente);
}

}  // namespace ReceberClientes
