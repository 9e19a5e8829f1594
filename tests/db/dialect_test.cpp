/*
** The shop dialect's translator: each statement with its SQLite and its
** PostgreSQL form, and the recognition of CREATE TABLE new LIKE model.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/dialect.h"

namespace {

struct TranslateCase {
  std::string input;
  std::string sqlite;
  std::string postgres;
};

// Every case is checked against both dialects. A change to quoting, to skipping literals and
// comments, or to placeholder numbering fails with the input as its message. The SQLite form
// differs from the input only where INDEX or GROUP is quoted. The PostgreSQL form also turns each
// ? into $n and rewrites CREATE TABLE new LIKE model.
TEST(Dialect, Translate) {
  // A ? inside a literal is not counted. In "UPDATE T SET A=?, B=? WHERE C=? AND D='?' AND E=?"
  // the last one becomes $4, not $5. The eleven-placeholder case checks the two-digit numbers $10
  // and $11. An unterminated literal or comment copies the rest of the statement unchanged, so
  // nothing after it is quoted or renumbered. INDEX after a dot, as in LISTS.INDEX, is still
  // quoted because only the word itself is matched. INDEX_2 or A$INDEX stay as they are because
  // the neighbouring character is part of the name.
  const std::vector<TranslateCase> cases = {
      /* Column names INDEX and GROUP, any case, become quoted upper-case identifiers. */
      {"SELECT INDEX FROM CUSTOMERS WHERE GROUP = '1'",
       "SELECT \"INDEX\" FROM CUSTOMERS WHERE \"GROUP\" = '1'",
       "SELECT \"INDEX\" FROM CUSTOMERS WHERE \"GROUP\" = '1'"},
      {"select index, Group from t", "select \"INDEX\", \"GROUP\" from t",
       "select \"INDEX\", \"GROUP\" from t"},
      {"SELECT * FROM LISTS WHERE LISTS.INDEX=? AND t.index=?",
       "SELECT * FROM LISTS WHERE LISTS.\"INDEX\"=? AND t.\"INDEX\"=?",
       "SELECT * FROM LISTS WHERE LISTS.\"INDEX\"=$1 AND t.\"INDEX\"=$2"},
      {"INSERT INTO T (INDEX,GROUP) VALUES (?,?)", "INSERT INTO T (\"INDEX\",\"GROUP\") VALUES (?,?)",
       "INSERT INTO T (\"INDEX\",\"GROUP\") VALUES ($1,$2)"},
      {"UPDATE T SET GROUP='2' WHERE INDEX='7'", "UPDATE T SET \"GROUP\"='2' WHERE \"INDEX\"='7'",
       "UPDATE T SET \"GROUP\"='2' WHERE \"INDEX\"='7'"},
      /* Longer names that contain the words stay as they are. */
      {"SELECT INDEXES, MYINDEX, INDEX_2, GROUPS, X_GROUP, GROUP1 FROM T",
       "SELECT INDEXES, MYINDEX, INDEX_2, GROUPS, X_GROUP, GROUP1 FROM T",
       "SELECT INDEXES, MYINDEX, INDEX_2, GROUPS, X_GROUP, GROUP1 FROM T"},
      {"SELECT A$INDEX, 1INDEX, \xC4INDEX FROM T", "SELECT A$INDEX, 1INDEX, \xC4INDEX FROM T",
       "SELECT A$INDEX, 1INDEX, \xC4INDEX FROM T"},
      /* Literals: INDEX, ? and doubled quotes inside are copied. */
      {"SELECT 'INDEX ? GROUP' FROM T WHERE A='it''s ? INDEX' AND B=?",
       "SELECT 'INDEX ? GROUP' FROM T WHERE A='it''s ? INDEX' AND B=?",
       "SELECT 'INDEX ? GROUP' FROM T WHERE A='it''s ? INDEX' AND B=$1"},
      {"SELECT '''' , INDEX FROM T", "SELECT '''' , \"INDEX\" FROM T", "SELECT '''' , \"INDEX\" FROM T"},
      {"SELECT '' FROM T WHERE INDEX=?", "SELECT '' FROM T WHERE \"INDEX\"=?",
       "SELECT '' FROM T WHERE \"INDEX\"=$1"},
      {"SELECT 'unterminated INDEX ?", "SELECT 'unterminated INDEX ?", "SELECT 'unterminated INDEX ?"},
      /* Quoted identifiers are copied. */
      {"SELECT \"index\", \"Group\", \"a?\" FROM \"INDEX\"", "SELECT \"index\", \"Group\", \"a?\" FROM \"INDEX\"",
       "SELECT \"index\", \"Group\", \"a?\" FROM \"INDEX\""},
      {"SELECT \"a\"\"INDEX\", INDEX FROM T", "SELECT \"a\"\"INDEX\", \"INDEX\" FROM T",
       "SELECT \"a\"\"INDEX\", \"INDEX\" FROM T"},
      /* Comments are copied. */
      {"SELECT INDEX -- INDEX ? GROUP\nFROM T WHERE A=?", "SELECT \"INDEX\" -- INDEX ? GROUP\nFROM T WHERE A=?",
       "SELECT \"INDEX\" -- INDEX ? GROUP\nFROM T WHERE A=$1"},
      {"SELECT /* INDEX ? 'x */ INDEX FROM T WHERE A=?", "SELECT /* INDEX ? 'x */ \"INDEX\" FROM T WHERE A=?",
       "SELECT /* INDEX ? 'x */ \"INDEX\" FROM T WHERE A=$1"},
      {"SELECT 1 -- ? at the end", "SELECT 1 -- ? at the end", "SELECT 1 -- ? at the end"},
      {"SELECT 1 /* ? unclosed", "SELECT 1 /* ? unclosed", "SELECT 1 /* ? unclosed"},
      {"SELECT 10-2, 6/3, ?-1", "SELECT 10-2, 6/3, ?-1", "SELECT 10-2, 6/3, $1-1"},
      /* GROUP BY is a key word, also across line ends and comments; GROUP before another word is a column. */
      {"SELECT GROUP, COUNT(*) FROM T GROUP BY GROUP ORDER BY GROUP",
       "SELECT \"GROUP\", COUNT(*) FROM T GROUP BY \"GROUP\" ORDER BY \"GROUP\"",
       "SELECT \"GROUP\", COUNT(*) FROM T GROUP BY \"GROUP\" ORDER BY \"GROUP\""},
      {"SELECT GROUP FROM T group\r\n\tby GROUP", "SELECT \"GROUP\" FROM T group\r\n\tby \"GROUP\"",
       "SELECT \"GROUP\" FROM T group\r\n\tby \"GROUP\""},
      {"SELECT A FROM T GROUP -- why\n /* not */ BY A", "SELECT A FROM T GROUP -- why\n /* not */ BY A",
       "SELECT A FROM T GROUP -- why\n /* not */ BY A"},
      {"SELECT GROUP BYTES FROM T", "SELECT \"GROUP\" BYTES FROM T", "SELECT \"GROUP\" BYTES FROM T"},
      {"SELECT GROUP", "SELECT \"GROUP\"", "SELECT \"GROUP\""},
      {"SELECT * FROM T ORDER BY INDEX DESC, priority", "SELECT * FROM T ORDER BY \"INDEX\" DESC, priority",
       "SELECT * FROM T ORDER BY \"INDEX\" DESC, priority"},
      /* CREATE [UNIQUE] INDEX and DROP INDEX keep the key word; the column inside is quoted. */
      {"CREATE INDEX IX1 ON T (INDEX)", "CREATE INDEX IX1 ON T (\"INDEX\")", "CREATE INDEX IX1 ON T (\"INDEX\")"},
      {"create unique index ix2 on t (index, group)", "create unique index ix2 on t (\"INDEX\", \"GROUP\")",
       "create unique index ix2 on t (\"INDEX\", \"GROUP\")"},
      {"CREATE\n  UNIQUE /* key */ INDEX IF NOT EXISTS IX3 ON T(INDEX)",
       "CREATE\n  UNIQUE /* key */ INDEX IF NOT EXISTS IX3 ON T(\"INDEX\")",
       "CREATE\n  UNIQUE /* key */ INDEX IF NOT EXISTS IX3 ON T(\"INDEX\")"},
      {"DROP INDEX IX1", "DROP INDEX IX1", "DROP INDEX IX1"},
      {"drop Index if exists ix1", "drop Index if exists ix1", "drop Index if exists ix1"},
      {"CREATE TABLE T (INDEX VARCHAR(12) NOT NULL UNIQUE, GROUP CHAR(1), PRIMARY KEY (INDEX))",
       "CREATE TABLE T (\"INDEX\" VARCHAR(12) NOT NULL UNIQUE, \"GROUP\" CHAR(1), PRIMARY KEY (\"INDEX\"))",
       "CREATE TABLE T (\"INDEX\" VARCHAR(12) NOT NULL UNIQUE, \"GROUP\" CHAR(1), PRIMARY KEY (\"INDEX\"))"},
      /* Placeholders are numbered in order for PostgreSQL. */
      {"UPDATE T SET A=?, B=? WHERE C=? AND D='?' AND E=?", "UPDATE T SET A=?, B=? WHERE C=? AND D='?' AND E=?",
       "UPDATE T SET A=$1, B=$2 WHERE C=$3 AND D='?' AND E=$4"},
      {"SELECT ?,?,?,?,?,?,?,?,?,?,?", "SELECT ?,?,?,?,?,?,?,?,?,?,?",
       "SELECT $1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11"},
      /* Everything else is copied. */
      {"SELECT NUM(PRICE), TRUE, FALSE FROM T WHERE A LIKE 'x%'",
       "SELECT NUM(PRICE), TRUE, FALSE FROM T WHERE A LIKE 'x%'",
       "SELECT NUM(PRICE), TRUE, FALSE FROM T WHERE A LIKE 'x%'"},
      {"", "", ""},
      /* CREATE TABLE new LIKE model: PostgreSQL's form; SQLite's backend copies the table itself. */
      {"CREATE TABLE B LIKE A", "CREATE TABLE B LIKE A", "CREATE TABLE B (LIKE A INCLUDING ALL)"},
      {"  create\ttable\r\n orders2   like  ORDERS ;  ", "  create\ttable\r\n orders2   like  ORDERS ;  ",
       "CREATE TABLE orders2 (LIKE ORDERS INCLUDING ALL);"},
      {"CREATE TABLE B LIKE A;", "CREATE TABLE B LIKE A;", "CREATE TABLE B (LIKE A INCLUDING ALL);"},
      /* Statements that only look like it are translated as any other. */
      {"SELECT * FROM B WHERE INDEX LIKE ?", "SELECT * FROM B WHERE \"INDEX\" LIKE ?",
       "SELECT * FROM B WHERE \"INDEX\" LIKE $1"},
      {"CREATE TABLE B AS SELECT * FROM A WHERE X LIKE 'y'", "CREATE TABLE B AS SELECT * FROM A WHERE X LIKE 'y'",
       "CREATE TABLE B AS SELECT * FROM A WHERE X LIKE 'y'"},
      {"CREATE TABLE B LIKE A INCLUDING ALL", "CREATE TABLE B LIKE A INCLUDING ALL",
       "CREATE TABLE B LIKE A INCLUDING ALL"},
      {"CREATE TABLE B (LIKE A)", "CREATE TABLE B (LIKE A)", "CREATE TABLE B (LIKE A)"},
  };
  // The SQLite and PostgreSQL results come from separate calls on the same input. One dialect's
  // result can fail while the other still passes.
  for (const TranslateCase& c : cases) {
    EXPECT_EQ(db::translate(c.input, db::Dialect::SQLite), c.sqlite) << c.input;
    // The numbering starts at $1 for each call. The count does not carry over from the previous
    // case, since every expectation begins at $1.
    EXPECT_EQ(db::translate(c.input, db::Dialect::PostgreSQL), c.postgres) << c.input;
  }
}

// A statement given to parse_create_like, with the expected verdict. The table and model names are
// compared only when recognised is true.
struct CreateLikeCase {
  std::string input;
  bool recognised;
  std::string table;
  std::string model;
};

// The accepted shape is CREATE TABLE name LIKE name, key words in any case. Any whitespace,
// including line ends and tabs, may sit around the words, and one trailing semicolon is allowed.
// The names are plain words of letters, digits and underscores, such as orders_2 or x1, that do
// not start with a digit. Anything more is rejected: a second semicolon, a clause after the model,
// TEMP, parentheses, quoted names or a missing space between key words. Translate copies a
// rejected statement unchanged for PostgreSQL, as the last Translate cases show.
TEST(Dialect, ParseCreateLike) {
  const std::vector<CreateLikeCase> cases = {
      {"CREATE TABLE B LIKE A", true, "B", "A"},
      {"create table orders_2 like ORDERS", true, "orders_2", "ORDERS"},
      {"\n CREATE\n\tTABLE  x1\r\nLIKE y ;\n", true, "x1", "y"},
      {"CREATE TABLE B LIKE A;", true, "B", "A"},
      {"CREATE TABLE B LIKE A;;", false, "", ""},
      {"CREATE TABLE B LIKE", false, "", ""},
      {"CREATE TABLE B", false, "", ""},
      {"CREATE TABLE B LIKE A INCLUDING ALL", false, "", ""},
      {"CREATE TEMP TABLE B LIKE A", false, "", ""},
      {"CREATE TABLE B (LIKE A)", false, "", ""},
      {"CREATE TABLE B LIKE 'A'", false, "", ""},
      {"CREATE TABLE \"B\" LIKE A", false, "", ""},
      {"CREATE TABLE 1B LIKE A", false, "", ""},
      {"CREATETABLE B LIKE A", false, "", ""},
      {"SELECT * FROM B WHERE C LIKE A", false, "", ""},
      {"CREATE TABLE B NOTLIKE A", false, "", ""},
      {"", false, "", ""},
  };
  for (const CreateLikeCase& c : cases) {
    // Both outputs start as "unset". A parser that returns true without writing them then fails
    // the name comparison instead of passing by chance. On rejection the outputs are not read, so
    // the test leaves open whether a failed parse touches them.
    std::string table = "unset", model = "unset";
    EXPECT_EQ(db::parse_create_like(c.input, &table, &model), c.recognised) << c.input;
    // The names are compared only after a successful parse. For "\n CREATE\n\tTABLE  x1\r\nLIKE y
    // ;\n" they must come out as exactly "x1" and "y", with the surrounding whitespace and the
    // semicolon stripped.
    if (c.recognised) {
      EXPECT_EQ(table, c.table) << c.input;
      EXPECT_EQ(model, c.model) << c.input;
    }
  }
}

}  // namespace
