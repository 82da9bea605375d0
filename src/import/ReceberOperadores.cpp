#include "import/ReceberOperadores.h"

#include "exchange/tb_operadores.h"
#include "import/ReceberClientes.h"

namespace ReceberOperadores {

namespace {

const ReceberClientes::TCatalogo kOperadores{
    "AtualizarTabelaOperadores", "tb_operadores",
    "UPDATE OR INSERT INTO TB_USUARIO (ID_USUARIO, TIPO, NOME, SENHA) VALUES (:ID, :TIPO, :NOME, :SENHA)"};

bool GravarUsuario(const tb_operadores::TXMLUsuarios_usuario& usuario, db::Comando& comando) {
  comando.Inteiro("ID", usuario.Get_codigo());
  comando.Texto("TIPO", usuario.Get_tipo());
  comando.Texto("NOME", usuario.Get_nome());
  comando.Texto("SENHA", usuario.Get_senha());
  return true;
}

}  // namespace

void AtualizarTabelaOperadores(db::Conexao& conexao) noexcept {
  ReceberClientes::ImportarCatalogo(conexao, kOperadores, &tb_operadores::CarregarUsuarios, &GravarUsuario);
}

}  // namespace ReceberOperadores
