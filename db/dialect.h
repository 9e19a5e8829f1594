/*
** The shop dialect of SQL and its translation for each backend.
**
** Every statement the program runs, its own and those written in
** templates, is written in one dialect (the one the shop has always used):
**   - INDEX and GROUP are plain column names, written without quotes;
**   - NUM(x) turns a text into a number (each backend supplies a NUM);
**   - TRUE and FALSE are the boolean literals;
**   - CREATE TABLE new LIKE model copies a table's structure;
**   - text comparison and LIKE are case-sensitive;
**   - "?" marks a value bound as a parameter.
** The translator is token-aware: string literals ('...', '' inside),
** quoted identifiers ("...") and comments are copied unchanged.
*/
#ifndef QUARN_DB_DIALECT_H
#define QUARN_DB_DIALECT_H

#include <string>
#include <string_view>

namespace db {

enum class Dialect { SQLite, PostgreSQL };

/*
** The statement in the backend's SQL:
**   - INDEX and GROUP used as column names become the quoted identifiers
**     "INDEX" and "GROUP" (whatever case they were written in); GROUP BY,
**     CREATE [UNIQUE] INDEX and DROP INDEX keep their key words;
**   - PostgreSQL: "?" placeholders become $1, $2, ... in order;
**     CREATE TABLE a LIKE b becomes CREATE TABLE a (LIKE b INCLUDING ALL).
** Everything else is copied as it is.
*/
std::string translate(std::string_view sql, Dialect dialect);

/*
** Recognises CREATE TABLE new LIKE model (key words in any case, blanks
** and line ends between tokens, an optional ";" at the end).  True with
** both names set when the statement is exactly that.  SQLite has no such
** statement; its backend builds the copy itself.
*/
bool parse_create_like(std::string_view sql, std::string* table, std::string* model);

}  // namespace db

#endif
