/*
 * Tells a scanner how far to jump when a literal, quoted name or comment begins where it stands.
 * The first characters there choose a branch, and each branch searches forward for its own ending.
 * Nothing is remembered between calls, so the caller must ask only at positions outside an earlier
 * stretch, with i below the text's size.
 */
#include "db/TextoSQL.h"

namespace db {
namespace {

// Whether `c` may stand inside an unquoted name (letters, digits, '_', '$', and the bytes of a
// non-ASCII character).
bool CaractereDeNome(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

size_t FimDeTrecho(std::string_view t, size_t i) {
  const char c = t[i];
  const char d = i + 1 < t.size() ? t[i + 1] : '\0';
  if (c == '\'' || c == '"') {
    // A doubled quote stands for one quote inside.
    for (size_t j = i + 1; j < t.size(); ++j) {
      if (t[j] == c) {
        if (j + 1 < t.size() && t[j + 1] == c) {
          ++j;
          continue;
        }
        return j + 1;
      }
    }
    return std::string_view::npos;
  }
  if ((c == 'q' || c == 'Q') && d == '\'' && (i == 0 || !CaractereDeNome(t[i - 1]))) {
    if (i + 2 >= t.size()) return std::string_view::npos;
    const char abre = t[i + 2];
    char fecha = abre;
    if (abre == '(')
      fecha = ')';
    else if (abre == '{')
      fecha = '}';
    else if (abre == '[')
      fecha = ']';
    else if (abre == '<')
      fecha = '>';
    // The search starts after the opener, which may also be the closer: in q'!a!' the '!' at 4 and
    // the quote at 5 give 6.
    for (size_t j = i + 3; j + 1 < t.size(); ++j) {
      if (t[j] == fecha && t[j + 1] == '\'') return j + 2;
    }
    return std::string_view::npos;
  }
  if (c == '-' && d == '-') {
    const size_t fim = t.find('\n', i);
    return fim == std::string_view::npos ? t.size() : fim;
  }
  if (c == '/' && d == '*') {
    const size_t fim = t.find("*/", i + 2);
    return fim == std::string_view::npos ? std::string_view::npos : fim + 2;
  }
  return 0;
}

}  // namespace db
