// ConexaoConfigurada: the parameters of a database connection as config.ini configures it.
//
// One home for how a config.ini section ([Conexao], [Orvendo]) becomes db::ParametrosConexao:
// its address, port, path, password and name, with the user "sysdba". The caller gives the
// character set of the database's text and sets any limit of its own.
//
// Thread-safety: reads only the section given.
#pragma once

#include "db/Tipos.h"
#include "service/uConfigIni.h"

namespace ConexaoConfigurada {

db::ParametrosConexao Parametros(const uConfigIni::TConfigFile_Conexao& secao, db::CharSet charset);

}  // namespace ConexaoConfigurada
