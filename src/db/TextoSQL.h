// TextoSQL: the one reading of Firebird SQL text that the layer and the script runner share: where
// a string literal, a quoted name or a comment ends, so that what they hold (a ':', a ';', a
// terminator) is never taken for a parameter or the end of a statement.
//
// Recognised, as Firebird reads them:
//  - 'text' with '' standing for one quote; "NAME" with "" standing for one double quote;
//  - q'<x>text<x>' (also Q), the alternative-quote literal: the character after the quote opens
//    it and the same character, or the closing one of the pairs (), {}, [] and <>, followed by a
//    quote closes it; a quote inside does not end it. A q right after a letter, digit, '_', '$'
//    or a byte of a non-ASCII character is part of a name, not a literal;
//  - -- up to the end of the line (the line break not included) or of the text;
//  - /* up to the first */.
//
// Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace db {

// Where the literal, quoted name or comment that begins at sql[i] ends (one past its last
// character); 0 when none begins there; std::string_view::npos when it is not closed (a "--"
// comment is always closed, by the end of the text at the latest).
size_t FimDeTrecho(std::string_view sql, size_t i);

}  // namespace db
