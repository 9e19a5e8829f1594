/*
** The shop dialect's translator: one pass over the statement's tokens.
** String literals, quoted identifiers and comments are copied as they
** are; the words INDEX and GROUP become quoted identifiers where they name
** columns; for PostgreSQL the "?" placeholders are numbered and
** CREATE TABLE a LIKE b is rewritten into its PostgreSQL form.
*/
#include "db/dialect.h"

#include <string>

namespace db {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

/*
** Identifier characters.  Bytes from 0x80 on count as letters (Latin-1
** letters in names) and "$" may follow the first character, as both
** databases allow, so that no part of a longer name is taken for a word.
*/
bool word_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool word_char(char c) { return word_start(c) || (c >= '0' && c <= '9') || c == '$'; }

bool same_word(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

/* End of the word that starts at pos (also used for numbers: 1e5, 12ab). */
size_t word_end(std::string_view sql, size_t pos) {
  while (pos < sql.size() && word_char(sql[pos])) ++pos;
  return pos;
}

/* End of the literal or quoted identifier opened by the quote at pos; a doubled quote stays inside. */
size_t quoted_end(std::string_view sql, size_t pos) {
  const char quote = sql[pos++];
  while (pos < sql.size()) {
    if (sql[pos] == quote) {
      if (pos + 1 < sql.size() && sql[pos + 1] == quote) {
        pos += 2;
        continue;
      }
      return pos + 1;
    }
    ++pos;
  }
  return pos;  // unterminated: the rest of the statement
}

/* End of the comment starting at pos, or pos when none starts there. */
size_t comment_end(std::string_view sql, size_t pos) {
  if (sql.compare(pos, 2, "--") == 0) {
    const size_t nl = sql.find('\n', pos + 2);
    return nl == std::string_view::npos ? sql.size() : nl + 1;
  }
  if (sql.compare(pos, 2, "/*") == 0) {
    const size_t close = sql.find("*/", pos + 2);
    return close == std::string_view::npos ? sql.size() : close + 2;
  }
  return pos;
}

/* The position after blanks, line ends and comments from pos on. */
size_t skip_blank(std::string_view sql, size_t pos) {
  for (;;) {
    while (pos < sql.size() && is_blank(sql[pos])) ++pos;
    const size_t end = comment_end(sql, pos);
    if (end == pos) return pos;
    pos = end;
  }
}

/* The next word after blanks and comments, or "" when something else follows. */
std::string_view next_word(std::string_view sql, size_t pos) {
  pos = skip_blank(sql, pos);
  if (pos >= sql.size() || !word_start(sql[pos])) return {};
  return sql.substr(pos, word_end(sql, pos) - pos);
}

/* A plain name: letters, digits and "_", not starting with a digit. */
bool plain_name(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

bool parse_create_like(std::string_view sql, std::string* table, std::string* model) {
  /* Blank-separated tokens; a ";" at the end is its own token. */
  size_t end = sql.size();
  while (end > 0 && is_blank(sql[end - 1])) --end;
  if (end > 0 && sql[end - 1] == ';') --end;
  std::string_view tokens[5];
  size_t count = 0;
  size_t pos = 0;
  for (;;) {
    while (pos < end && is_blank(sql[pos])) ++pos;
    if (pos >= end) break;
    size_t stop = pos;
    while (stop < end && !is_blank(sql[stop])) ++stop;
    if (count == 5) return false;
    tokens[count++] = sql.substr(pos, stop - pos);
    pos = stop;
  }
  if (count != 5 || !same_word(tokens[0], "CREATE") || !same_word(tokens[1], "TABLE") ||
      !same_word(tokens[3], "LIKE") || !plain_name(tokens[2]) || !plain_name(tokens[4])) {
    return false;
  }
  if (table) *table = tokens[2];
  if (model) *model = tokens[4];
  return true;
}

std::string translate(std::string_view sql, Dialect dialect) {
  if (dialect == Dialect::PostgreSQL) {
    std::string table, model;
    if (parse_create_like(sql, &table, &model)) {
      size_t end = sql.size();
      while (end > 0 && is_blank(sql[end - 1])) --end;
      const bool semicolon = end > 0 && sql[end - 1] == ';';
      return "CREATE TABLE " + table + " (LIKE " + model + " INCLUDING ALL)" + (semicolon ? ";" : "");
    }
  }

  std::string out;
  out.reserve(sql.size() + 16);
  std::string_view prev_word;  // the last token when it was a word, else ""
  int placeholder = 0;
  size_t pos = 0;
  while (pos < sql.size()) {
    const char c = sql[pos];
    if (is_blank(c)) {
      out.push_back(c);
      ++pos;
      continue;
    }
    if (const size_t end = comment_end(sql, pos); end != pos) {
      out.append(sql.substr(pos, end - pos));
      pos = end;
      continue;
    }
    if (c == '\'' || c == '"') {
      const size_t end = quoted_end(sql, pos);
      out.append(sql.substr(pos, end - pos));
      pos = end;
      prev_word = {};
      continue;
    }
    if (word_start(c)) {
      const size_t end = word_end(sql, pos);
      const std::string_view word = sql.substr(pos, end - pos);
      bool column = false;
      if (same_word(word, "GROUP")) {
        column = !same_word(next_word(sql, end), "BY");
      } else if (same_word(word, "INDEX")) {
        column = !(same_word(prev_word, "CREATE") || same_word(prev_word, "UNIQUE") ||
                   same_word(prev_word, "DROP"));
      }
      if (column) {
        out.push_back('"');
        for (char w : word) out.push_back(w >= 'a' && w <= 'z' ? char(w - 'a' + 'A') : w);
        out.push_back('"');
      } else {
        out.append(word);
      }
      prev_word = word;
      pos = end;
      continue;
    }
    if (c >= '0' && c <= '9') {
      const size_t end = word_end(sql, pos);
      out.append(sql.substr(pos, end - pos));
      prev_word = {};
      pos = end;
      continue;
    }
    if (c == '?' && dialect == Dialect::PostgreSQL) {
      out.push_back('$');
      out.append(std::to_string(++placeholder));
    } else {
      out.push_back(c);
    }
    prev_word = {};
    ++pos;
  }
  return out;
}

}  // namespace db
