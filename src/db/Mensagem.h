// db, internal: the messages a statement exchanges with the server, made from and read into
// Valor. Included by the sources of src/db only.
//
// The input message of a statement is built from its parameters' values: each value travels in
// the kind it has (64-bit integer, double, text in the connection's character set, date,
// timestamp; NULL in the server's own type) and the server converts it to the parameter's type.
// Text goes as VARCHAR: to a text parameter of its own length, or of the text's when the text is
// longer (the server then reports the text's own length as the refused value's); to a parameter
// of another type of a capacity that grows by doubling, so that the message is rebuilt only when
// the kinds change; to a BLOB parameter as a blob written in segments.
// The output message of a row is read into values by the column's type, scale and character
// set, text blobs included.
#pragma once

#include <vector>

#include "db/Detalhe.h"

namespace db::detalhe {

// Builds (when the kinds changed) and fills the input message of the statement with `valores`
// (one per '?'). A BLOB parameter is created on the connection within `tra`.
void Preencher(EstadoComando& e, Firebird::ITransaction* tra, const std::vector<Valor>& valores);

// Reads the row just fetched (the statement's output buffer) into `c.linha`.
void Decodificar(EstadoConsulta& c);

}  // namespace db::detalhe
