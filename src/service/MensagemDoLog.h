// MensagemDoLog: a message as the log writes it, worked out once per line in the two forms the
// line needs: UTF-8 for the process's standard streams (the journal, the terminal) and
// Windows-1252 for the day's file.
//
// The form is FuncoesXML::NormalizarMensagem's (upper case, accented letters included; blanks
// and control characters at its ends removed; each CR LF, CR or LF made one blank), with the
// control characters that leaves (ESC, VT, FF, TAB, NUL, DEL, the C1 controls...) written as
// '?', so that no message can break the line or drive the terminal of whoever reads the log.
// Malformed UTF-8 bytes are judged by the character they stand for, as uTexto::ProximoCodigo
// reads them (a stray byte as its Windows-1252 character). In Windows-1252 a character the code
// page lacks is written as '?'.
//
// Thread-safety: a pure function; the caller owns the texts it writes into.
#pragma once

#include <string>
#include <string_view>

namespace MensagemDoLog {

// Writes the message's log form into `utf8` and `cp1252`, replacing what they held; their room
// is reused, so a caller that keeps them between lines allocates nothing once they have grown to
// the longest message. One pass over the message, as it runs at every line.
void Normalizar(std::string_view mensagem, std::string& utf8, std::string& cp1252);

}  // namespace MensagemDoLog
