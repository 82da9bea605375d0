/*
 * Supplies ImportarCatalogo with the statement, the loader and the binder for the users of one
 * document; GravarUsuario binds a user's four values and queues the execution.
 */
#include "import/ReceberOperadores.h"

#include "exchange/tb_operadores.h"
#include "import/ImportarArquivo.h"

namespace ReceberOperadores {

namespace {

const ImportarArquivo::TCatalogo kOperadores{
    "AtualizarTabelaOperadores",
    kDocumento,
    {{"UPDATE OR INSERT INTO TB_USUARIO (ID_USUARIO, TIPO, NOME, SENHA) VALUES (:ID, :TIPO, :NOME, :SENHA)", ""}}};

tb_operadores::TXMLUsuarios Carregar(const ImportarArquivo::PArquivo& arquivo,
                                     const XMLDocumento::TContagemFilhos& contagem) {
  return tb_operadores::CarregarUsuarios(arquivo, &contagem);
}

void GravarUsuario(const tb_operadores::TXMLUsuarios_usuario& usuario, ImportarArquivo::TPreparo& preparo,
                   db::Fila& fila) {
  // Index 0 is the single statement of kOperadores. Each user binds all of its parameters, so
  // nothing of one user remains for the next; a parameter added to the SQL needs its bind here.
  db::Comando& comando = preparo.Obter(0);
  comando.Inteiro("ID", usuario.Get_codigo());
  comando.Texto("TIPO", usuario.Get_tipo());
  comando.Texto("NOME", usuario.Get_nome());
  comando.Texto("SENHA", usuario.Get_senha());
  fila.Executar(comando);
}

}  // namespace

void AtualizarTabelaOperadores(db::Conexao& conexao) noexcept {
  ImportarArquivo::ImportarCatalogo(conexao, kOperadores, &Carregar, &GravarUsuario);
}

}  // namespace ReceberOperadores
