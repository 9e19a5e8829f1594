/*
** Fuzz target: the shop-dialect translator (db/dialect.h), for SQLite and
** for PostgreSQL.
**
** Any bytes are a statement.  Checked, from what the translator is
** documented to do (it only quotes the words INDEX and GROUP where they
** name columns, numbers "?" placeholders for PostgreSQL and rewrites
** CREATE TABLE a LIKE b for PostgreSQL):
**   - no byte 0 appears that the statement did not hold;
**   - a statement without the words INDEX and GROUP (in any case) comes
**     back unchanged for SQLite, and for PostgreSQL too when it also has
**     no "?" and is not CREATE TABLE ... LIKE;
**   - without "?", both translations are the same (but for CREATE LIKE);
**   - SQLite's own tokenizer sees the same end of statement in the
**     translation as in the statement (sqlite3_complete): quoting a word
**     never opens or closes a literal, identifier or comment.
*/
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "db/dialect.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view in, std::string_view out) {
  std::fprintf(stderr, "dialect fuzzer: %s\nstatement:   [%.*s]\ntranslation: [%.*s]\n", what, int(in.size()),
               in.data(), int(out.size()), out.data());
  std::abort();
}

bool contains_word_text(std::string_view s, std::string_view upper) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return u.find(upper) != std::string::npos;
}

bool complete(const std::string& sql) { return sqlite3_complete(sql.c_str()) != 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  const std::string lite = db::translate(sql, db::Dialect::SQLite);
  const std::string pg = db::translate(sql, db::Dialect::PostgreSQL);

  const auto nuls = std::count(sql.begin(), sql.end(), '\0');
  if (std::count(lite.begin(), lite.end(), '\0') != nuls) fail("NUL bytes changed (SQLite)", sql, lite);
  if (std::count(pg.begin(), pg.end(), '\0') != nuls) fail("NUL bytes changed (PostgreSQL)", sql, pg);

  const bool special_words = contains_word_text(sql, "INDEX") || contains_word_text(sql, "GROUP");
  const bool placeholders = sql.find('?') != std::string_view::npos;
  const bool create_like = db::parse_create_like(sql, nullptr, nullptr);
  if (!special_words && lite != sql) fail("changed without INDEX or GROUP (SQLite)", sql, lite);
  if (!special_words && !placeholders && !create_like && pg != sql)
    fail("changed without INDEX, GROUP or ? (PostgreSQL)", sql, pg);
  if (!placeholders && !create_like && pg != lite) fail("the two translations differ without ?", sql, pg);

  /* sqlite3_complete reads up to a NUL byte, as SQLite reads every statement. */
  if (nuls == 0 && complete(std::string(sql)) != complete(lite))
    fail("the end of the statement moved (SQLite)", sql, lite);
  return 0;
}
