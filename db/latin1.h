/*
** ISO 8859-1 inside the program, UTF-8 in the SQLite database file.
*/
#ifndef QUARN_DB_LATIN1_H
#define QUARN_DB_LATIN1_H

#include <string>
#include <string_view>

namespace db {

/* Every byte as the character of that code. */
std::string latin1_to_utf8(std::string_view text);

/* Characters above U+00FF (and malformed sequences) become "?". */
std::string utf8_to_latin1(std::string_view text);

}  // namespace db

#endif
