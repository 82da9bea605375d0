/*
 * Fills connection parameters from one config.ini section, asking it for its values at the call,
 * so later edits need a new call.
 */
#include "service/ConexaoConfigurada.h"

namespace ConexaoConfigurada {

db::ParametrosConexao Parametros(const uConfigIni::TConfigFile_Conexao& secao, db::CharSet charset) {
  db::ParametrosConexao p;
  p.host = secao.Ip();
  p.porta = secao.Porta();
  p.caminho = secao.Caminho();
  p.usuario = "sysdba";
  p.senha = secao.Senha();
  p.charset = charset;
  p.nome = secao.NomeBanco();
  return p;
}

}  // namespace ConexaoConfigurada
