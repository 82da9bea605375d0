// db: our small access layer over the official Firebird OO API. The one header the rest of the
// program includes.
//
// A handful of classes, each in a header of its own that opens with its contract:
//   Tipos.h      Erro, the values of parameters and columns, the connection's parameters and
//                the bounds of its waits on the server;
//   Conexao.h    a connection, committing each statement on its own; lost when it fails;
//   Comando.h    a prepared statement with named parameters, and the rows of a selection;
//   Transacao.h  statements grouped into one all-or-nothing unit;
//   Leitura.h    the selections of a connection read in one snapshot of the database;
//   Fila.h       executions run on a worker thread while the caller prepares the next,
//                committed one by one or in short groups, many per round trip;
//   Subconsulta.h the rows of many parents read in one round trip.
// Text is UTF-8 on this side and crosses the connection's character set inside the layer only.
// A Conexao and everything made from it belong to one thread at a time.
#pragma once

#include "db/Comando.h"
#include "db/Conexao.h"
#include "db/Fila.h"
#include "db/Leitura.h"
#include "db/Subconsulta.h"
#include "db/Tipos.h"
#include "db/Transacao.h"
