// The backends beneath the connection object, SQLite and PostgreSQL, held to
// one contract: the same statements in the shop dialect give the same result
// codes, cursor moves, column kinds and value texts on both.  Every case runs
// once per backend; the PostgreSQL ones need the server that
// scripts/with-postgres.sh starts (QUARN_TEST_PG) and skip without it.
// PostgreSQL-only behaviour (cursors across commits, errors raised while
// fetching, a missing server) follows at the end.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "db/backend.h"
#include "tests/support/pg_run.h"

namespace {

using db::Row;
using Params = std::vector<std::string>;

// Every BackendTest case is instantiated once per enumerator.
enum class Engine { SQLite, PostgreSQL };

// Gives the instantiation its name suffix, so each test shows up as …/SQLite or …/PostgreSQL.
std::string engine_name(const testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// Each test gets a fresh database: a new SQLite file in its own temporary directory, or a database
// created anew on the test server.
class BackendTest : public testing::TestWithParam<Engine> {
 protected:
  // For PostgreSQL, GTEST_SKIP ends SetUp, and the test body is then skipped too.
  void SetUp() override {
    if (GetParam() == Engine::PostgreSQL) {
      if (!testpg::pg_available())
        GTEST_SKIP() << "QUARN_TEST_PG is not set: run under scripts/with-postgres.sh (make test does)";
      // dir_ stays empty on this path, which tells TearDown there is nothing to delete.
      target_ = testpg::pg_create_database();
    } else {
      // mkdtemp replaces the trailing XXXXXX in place, so the array must be writable and not a
      // string literal.
      char dir[] = "/tmp/quarn-backend-XXXXXX";
      ASSERT_NE(mkdtemp(dir), nullptr);
      dir_ = dir;
      target_ = dir_ + "/quarn.db";
    }
    // The fixture's main connection. For SQLite, connect creates the file that target_ names.
    db_ = connect();
    ASSERT_TRUE(db_);
  }

  // The connection is closed first, so the SQLite file is no longer open when its directory is
  // removed.
  void TearDown() override {
    db_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  /* A new connection to the test's database (the first one creates the SQLite file). */
  std::unique_ptr<db::Backend> connect() {
    // ASSERT_* cannot be used in a function that returns a value, so a failed connection is
    // reported with EXPECT_TRUE and a null pointer is returned for the caller to assert on.
    std::string error;
    std::unique_ptr<db::Backend> b = GetParam() == Engine::SQLite ? db::create_sqlite(target_, &error)
                                                                   : db::open_postgres(target_, "", "", &error);
    EXPECT_TRUE(b) << "cannot connect to " << target_ << ": " << error;
    return b;
  }

  /* Runs statements that must succeed. */
  void exec(db::Backend& b, const std::string& sql, const Params& params = {}) {
    // The backend's error message is appended, so a failed statement shows the database's reason.
    EXPECT_EQ(b.execute(sql, params), db::kOk) << sql << ": " << b.error_message();
  }
  void exec(const std::string& sql, const Params& params = {}) { exec(*db_, sql, params); }

  /* Opens a query that must succeed; nullptr (and a failure) otherwise. */
  std::unique_ptr<db::Cursor> open(db::Backend& b, const std::string& sql, const Params& params = {}) {
    // The cursor is returned only when the result code is kOk, even if the backend set one.
    std::unique_ptr<db::Cursor> c;
    const int rc = b.query(sql, params, &c);
    EXPECT_EQ(rc, db::kOk) << sql << ": " << b.error_message();
    if (rc == db::kOk) {
      EXPECT_TRUE(c) << sql;
    }
    // The conditional operator stops the automatic move of a returned local, so std::move is
    // needed to hand over the unique_ptr.
    return rc == db::kOk ? std::move(c) : nullptr;
  }
  std::unique_ptr<db::Cursor> open(const std::string& sql, const Params& params = {}) {
    return open(*db_, sql, params);
  }

  /* Every row of a query, read forwards. */
  std::vector<Row> rows(db::Backend& b, const std::string& sql, const Params& params = {}) {
    // If the query fails, the result is empty and open has already recorded the failure.
    std::vector<Row> out;
    std::unique_ptr<db::Cursor> c = open(b, sql, params);
    if (!c) return out;
    Row row;
    int rc;
    while ((rc = c->fetch_next(&row)) == db::kOk) out.push_back(row);
    // Only kNoRow counts as a clean end; an error partway through fails the test instead of
    // passing for a shorter result.
    EXPECT_EQ(rc, db::kNoRow) << sql << ": " << b.error_message();
    return out;
  }
  std::vector<Row> rows(const std::string& sql, const Params& params = {}) { return rows(*db_, sql, params); }

  /* The first column of every row. */
  std::vector<std::string> column(const std::string& sql, const Params& params = {}) {
    std::vector<std::string> out;
    // A row without columns still counts toward the size, shown as "<no column>" so that a
    // comparison prints it.
    for (const Row& r : rows(sql, params)) out.push_back(r.empty() ? "<no column>" : r[0]);
    return out;
  }

  /* A table N with the rows ID = 1 ... n. */
  void make_numbers(int n) {
    exec("create table N (ID INTEGER)");
    // Each ID is bound as text, as every parameter is. n=3 gives the rows 1, 2, 3.
    for (int i = 1; i <= n; ++i) exec("insert into N (ID) values (?)", {std::to_string(i)});
  }

  // dir_ is empty for PostgreSQL, and target_ holds either the SQLite file path or the PostgreSQL
  // connection target.
  std::string dir_, target_;
  std::unique_ptr<db::Backend> db_;
};

// The engine_name generator supplies the suffixes.
INSTANTIATE_TEST_SUITE_P(Backends, BackendTest, testing::Values(Engine::SQLite, Engine::PostgreSQL), engine_name);

using Texts = std::vector<std::string>;

TEST_P(BackendTest, BoundTextsComeBackByteForByte) {
  exec("create table T (ID INTEGER, NAME VARCHAR(40), NOTE TEXT)");
  // The texts cover quotes, placeholder-looking "$1", "?2" and ":x", LIKE wildcards, whitespace at
  // both ends, control characters, the empty text, non-ASCII bytes and text that looks like SQL;
  // each must pass through unchanged as a bound value.
  const Texts texts = {
      "plain",
      "it's",
      "why?",
      "\xE4\xF6\xFC\xDF",
      "\xC4rger \xFC" "ber \xA7 5, 20 \xB0, \xFF, \xA0nbsp",
      "",
      "a\"b",
      "back\\slash",
      "50% _off_",
      "  padded  ",
      "line\nbreak\ttab",
      "$1 and ?2 and :x",
      "'; drop table T; --",
  };
  for (size_t i = 0; i < texts.size(); ++i)
    exec("insert into T (ID, NAME, NOTE) values (?, ?, ?)", {std::to_string(i), texts[i], texts[i] + "!"});

  const std::vector<Row> all = rows("select ID, NAME, NOTE from T order by ID");
  ASSERT_EQ(all.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    // The whole row is compared, ID as text included.
    EXPECT_EQ(all[i], (Row{std::to_string(i), texts[i], texts[i] + "!"}));
    // The server compares the bound text with the stored one.
    EXPECT_EQ(column("select ID from T where NAME = ?", {texts[i]}), Texts{std::to_string(i)});
  }

  // A "?" inside a literal is no placeholder; Latin-1 in the statement text itself.
  exec("insert into T (ID, NAME, NOTE) values (100, 'lit ''?'' \xE4', ?)", {"p?"});
  // The doubled quote inside the literal comes back as a single quote, and the "?" in it was not
  // counted: the one parameter went to NOTE.
  EXPECT_EQ(rows("select NAME, NOTE from T where NAME = 'lit ''?'' \xE4'"), (std::vector<Row>{{"lit '?' \xE4", "p?"}}));
}

/* One cursor move and what it must give. */
enum class Op { First, Last, Next, Prior, Absolute, Count };
// One step of a cursor walk; the steps of a walk run in order on a single cursor, each from the
// position the step before left.
struct Step {
  Op op;
  int64_t arg;     /* the position of Absolute */
  int rc;          /* the move's result; for Count the row count */
  const char* id;  /* the row's ID after a move that delivered one */
};

// A scripted sequence of moves over a table N holding the IDs 1 … rows.
struct Walk {
  const char* name;
  int rows;
  std::vector<Step> steps;
};

// Short names, because the walk tables below use them in every step.
constexpr int kOk = db::kOk;
constexpr int kNoRow = db::kNoRow;

// Walks with the same row count follow one another, so CursorMoves builds each table only once. In
// "forwards and back", Absolute 9 fails and the following Next still gives 3, so a move outside
// the result leaves the current row where it was.
const Walk kWalks[] = {
    {"forwards and back",
     5,
     {{Op::Next, 0, kOk, "1"},       // next before the first row gives the first
      {Op::Prior, 0, kNoRow, ""},    // prior on the first row
      {Op::Next, 0, kOk, "2"},       // ... left row 1 current
      {Op::Next, 0, kOk, "3"},
      {Op::Absolute, 5, kOk, "5"},
      {Op::Next, 0, kNoRow, ""},     // next past the end
      {Op::Next, 0, kNoRow, ""},
      {Op::Prior, 0, kOk, "4"},      // ... left row 5 current
      {Op::Last, 0, kOk, "5"},
      {Op::Absolute, 2, kOk, "2"},
      {Op::Absolute, 9, kNoRow, ""}, // outside the result
      {Op::Next, 0, kOk, "3"},       // ... left row 2 current
      {Op::Absolute, 0, kNoRow, ""},
      {Op::Absolute, -1, kNoRow, ""},
      {Op::Prior, 0, kOk, "2"},
      {Op::First, 0, kOk, "1"},
      {Op::First, 0, kOk, "1"},
      {Op::Absolute, 1, kOk, "1"},
      {Op::Last, 0, kOk, "5"},
      {Op::Prior, 0, kOk, "4"},
      {Op::Absolute, 3, kOk, "3"},
      {Op::Prior, 0, kOk, "2"},
      {Op::Prior, 0, kOk, "1"},
      {Op::Prior, 0, kNoRow, ""},
      {Op::Next, 0, kOk, "2"}}},
    {"last first",
     5,
     {{Op::Last, 0, kOk, "5"}, {Op::Prior, 0, kOk, "4"}, {Op::Next, 0, kOk, "5"}, {Op::Next, 0, kNoRow, ""},
      {Op::First, 0, kOk, "1"}, {Op::Count, 0, 5, ""}}},
    {"absolute first",
     5,
     {{Op::Absolute, 3, kOk, "3"}, {Op::Prior, 0, kOk, "2"}, {Op::Absolute, 5, kOk, "5"},
      {Op::Absolute, 6, kNoRow, ""}, {Op::Prior, 0, kOk, "4"}}},
    {"outside before any row",
     5,
     {{Op::Absolute, 7, kNoRow, ""}, {Op::Next, 0, kOk, "1"}, {Op::Absolute, 7, kNoRow, ""},
      {Op::Prior, 0, kNoRow, ""}, {Op::Last, 0, kOk, "5"}}},
    {"count after one row keeps the current row",
     5,
     {{Op::First, 0, kOk, "1"}, {Op::Count, 0, 5, ""}, {Op::Next, 0, kOk, "2"}, {Op::Count, 0, 5, ""},
      {Op::Prior, 0, kOk, "1"}, {Op::Prior, 0, kNoRow, ""}}},
    {"count before any row",
     5,
     {{Op::Count, 0, 5, ""}, {Op::Next, 0, kOk, "1"}, {Op::Next, 0, kOk, "2"}}},
    {"count in the middle and after the end",
     5,
     {{Op::Absolute, 3, kOk, "3"}, {Op::Count, 0, 5, ""}, {Op::Next, 0, kOk, "4"}, {Op::Next, 0, kOk, "5"},
      {Op::Next, 0, kNoRow, ""}, {Op::Count, 0, 5, ""}, {Op::Prior, 0, kOk, "4"}}},
    {"one row",
     1,
     {{Op::Count, 0, 1, ""}, {Op::Last, 0, kOk, "1"}, {Op::Prior, 0, kNoRow, ""}, {Op::Next, 0, kNoRow, ""},
      {Op::First, 0, kOk, "1"}, {Op::Absolute, 2, kNoRow, ""}}},
    {"a longer result",
     300,
     {{Op::Absolute, 250, kOk, "250"}, {Op::Prior, 0, kOk, "249"}, {Op::Next, 0, kOk, "250"},
      {Op::Count, 0, 300, ""}, {Op::Next, 0, kOk, "251"}, {Op::Last, 0, kOk, "300"}, {Op::Prior, 0, kOk, "299"},
      {Op::Absolute, 1, kOk, "1"}, {Op::Next, 0, kOk, "2"}, {Op::Absolute, 301, kNoRow, ""},
      {Op::Next, 0, kOk, "3"}}},
};

TEST_P(BackendTest, CursorMoves) {
  // made starts at 0, so the first walk creates N without dropping a table first.
  int made = 0;
  for (const Walk& walk : kWalks) {
    // The five-row walks share one table; "one row" then drops it and builds 1 row, and "a longer
    // result" builds 300.
    if (walk.rows != made) {
      if (made) exec("drop table N");
      make_numbers(walk.rows);
      made = walk.rows;
    }
    SCOPED_TRACE(walk.name);
    // A new cursor per walk, so every walk starts before the first row.
    std::unique_ptr<db::Cursor> c = open("select ID from N order by ID");
    ASSERT_TRUE(c);
    for (size_t i = 0; i < walk.steps.size(); ++i) {
      const Step& s = walk.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      // For Count, rc holds the expected row count. The cursor does not move, which the walks
      // check with the step that follows.
      if (s.op == Op::Count) {
        EXPECT_EQ(c->row_count(), s.rc);
        continue;
      }
      Row row;
      int rc = 0;
      switch (s.op) {
        case Op::First: rc = c->fetch_first(&row); break;
        case Op::Last: rc = c->fetch_last(&row); break;
        case Op::Next: rc = c->fetch_next(&row); break;
        case Op::Prior: rc = c->fetch_prior(&row); break;
        case Op::Absolute: rc = c->fetch_absolute(s.arg, &row); break;
        case Op::Count: break;
      }
      // ASSERT stops the walk at the first wrong result, since every later step depends on the
      // position this one left.
      ASSERT_EQ(rc, s.rc) << db_->error_message();
      // The row is compared only when a row was delivered; kNoRow steps carry an empty id.
      if (rc == kOk) {
        EXPECT_EQ(row, Row{s.id});
      }
    }
  }
}

TEST_P(BackendTest, TwoCursorsMoveIndependently) {
  make_numbers(5);
  // Both cursors read the same table in opposite orders, so sharing a position between them would
  // give wrong IDs.
  std::unique_ptr<db::Cursor> up = open("select ID from N order by ID");
  std::unique_ptr<db::Cursor> down = open("select ID from N order by ID desc");
  ASSERT_TRUE(up && down);
  Row a, b;
  ASSERT_EQ(up->fetch_next(&a), kOk);
  ASSERT_EQ(down->fetch_next(&b), kOk);
  EXPECT_EQ(a, Row{"1"});
  EXPECT_EQ(b, Row{"5"});
  ASSERT_EQ(up->fetch_next(&a), kOk);
  ASSERT_EQ(down->fetch_next(&b), kOk);
  EXPECT_EQ(a, Row{"2"});
  EXPECT_EQ(b, Row{"4"});
  // Counting the rows in the middle of the read does not move down: the fetch_prior after it still
  // gives 5 (down had read 5, then 4).
  EXPECT_EQ(down->row_count(), 5);
  ASSERT_EQ(up->fetch_next(&a), kOk);
  ASSERT_EQ(down->fetch_prior(&b), kOk);
  EXPECT_EQ(a, Row{"3"});
  EXPECT_EQ(b, Row{"5"});
  // A third query while both are open, and a statement.
  EXPECT_EQ(column("select ID from N where ID = ?", {"4"}), Texts{"4"});
  exec("create table OTHER (X INTEGER)");
  ASSERT_EQ(up->fetch_next(&a), kOk);
  EXPECT_EQ(a, Row{"4"});
}

TEST_P(BackendTest, StatementsWithCommentsAndASemicolon) {
  make_numbers(3);
  // A trailing semicolon, with and without a blank before it, must not break parameter binding.
  exec("insert into N (ID) values (?);", {"9"});
  exec("/* a comment */ delete from N where ID = ? -- and one at the end", {"1"});
  EXPECT_EQ(column("select ID from N where ID = ? ;", {"2"}), Texts{"2"});
  // The "-- the key" comment ends at the line feed, so "from N" is still part of the statement.
  EXPECT_EQ(column("select ID -- the key\nfrom N /* all */ order by ID -- last"), (Texts{"2", "3", "9"}));
}

TEST_P(BackendTest, EmptyResult) {
  exec("create table E (ID INTEGER, NAME VARCHAR(10))");
  // Binding "0" to "ID < ?" matches nothing in the empty table.
  std::unique_ptr<db::Cursor> c = open("select ID, NAME from E where ID < ?", {"0"});
  ASSERT_TRUE(c);
  // Column names and count are known even though no row exists.
  ASSERT_EQ(c->columns().size(), 2u);
  EXPECT_EQ(c->columns()[0].name, "ID");
  EXPECT_EQ(c->columns()[1].name, "NAME");
  Row row;
  EXPECT_EQ(c->fetch_first(&row), kNoRow);
  EXPECT_EQ(c->fetch_next(&row), kNoRow);
  EXPECT_EQ(c->fetch_last(&row), kNoRow);
  EXPECT_EQ(c->fetch_prior(&row), kNoRow);
  // Absolute 1 past an empty result gives kNoRow.
  EXPECT_EQ(c->fetch_absolute(1, &row), kNoRow);
  // An empty result counts 0 rows.
  EXPECT_EQ(c->row_count(), 0);
}

TEST_P(BackendTest, DuplicateKeyIs200) {
  struct Case {
    const char* name;
    std::vector<std::string> create;
    const char* key; /* the key column, in the shop dialect */
  };
  const Case cases[] = {
      {"UNIQUE column", {"create table U1 (K VARCHAR(20) UNIQUE, V INTEGER)"}, "K"},
      {"PRIMARY KEY", {"create table U2 (K VARCHAR(20) PRIMARY KEY, V INTEGER)"}, "K"},
      {"unique index on INDEX",
       {"create table U3 (INDEX VARCHAR(20), V INTEGER)", "create unique index U3_KEY on U3 (INDEX)"},
       "INDEX"},
  };
  // n numbers the tables U1, U2, U3 in the order of cases, so each create statement must name the
  // table that matches its position.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& sql : c.create) exec(sql);
    const std::string table = "U" + std::to_string(++n);
    const std::string insert = "insert into " + table + " (" + c.key + ", V) values (?, ?)";
    EXPECT_EQ(db_->execute(insert, {"a", "1"}), kOk) << db_->error_message();
    // The second insert with key "a" must report kDuplicateKey and set an error message.
    EXPECT_EQ(db_->execute(insert, {"a", "2"}), db::kDuplicateKey) << db_->error_message();
    EXPECT_FALSE(db_->error_message().empty());
    // A rejected duplicate leaves the connection usable: the next insert succeeds.
    EXPECT_EQ(db_->execute(insert, {"b", "3"}), kOk) << db_->error_message();
    // Only the rows with V 1 and 3 exist, so the rejected row with V 2 left nothing behind.
    EXPECT_EQ(rows("select " + std::string(c.key) + ", V from " + table + " order by V"),
              (std::vector<Row>{{"a", "1"}, {"b", "3"}}));
  }
}

TEST_P(BackendTest, UpdateOrDeleteMatchingNothingIs100) {
  exec("create table W (K VARCHAR(10), V INTEGER)");
  exec("insert into W (K, V) values ('a', 1)");
  struct Case {
    const char* sql;
    Params params;
    int rc;
  };
  // After the fifth case deletes the only row, the table is empty, so the unconditional delete and
  // update that follow match nothing and give kNoRow. The final insert refills it with ("b", 5).
  const Case cases[] = {
      {"update W set V = 2 where K = ?", {"none"}, kNoRow},
      {"delete from W where K = ?", {"none"}, kNoRow},
      {"update W set V = 2 where K = ?", {"a"}, kOk},
      {"update W set V = V + 1", {}, kOk},
      {"delete from W where K = ?", {"a"}, kOk},
      {"delete from W", {}, kNoRow},
      {"update W set V = 0", {}, kNoRow},
      {"insert into W (K, V) values (?, ?)", {"b", "5"}, kOk},
  };
  for (const Case& c : cases) EXPECT_EQ(db_->execute(c.sql, c.params), c.rc) << c.sql << ": " << db_->error_message();
  EXPECT_EQ(rows("select K, V from W"), (std::vector<Row>{{"b", "5"}}));
}

TEST_P(BackendTest, FailedStatementLeavesTheTransactionUsable) {
  exec("create table W (K VARCHAR(10), V INTEGER)");
  exec("insert into W (K, V) values (?, ?)", {"before", "1"});
  for (const char* bad : {"insert into NO_SUCH_TABLE (X) values (1)", "this is not a statement",
                          "insert into W (NO_SUCH_COLUMN) values (1)", "drop table NO_SUCH_TABLE"}) {
    // Any negative result counts as an error; the exact code is not fixed here.
    EXPECT_LT(db_->execute(bad, {}), 0) << bad;
    EXPECT_FALSE(db_->error_message().empty()) << bad;
  }
  std::unique_ptr<db::Cursor> c;
  // Queries that fail must also give a negative result and leave the connection usable.
  EXPECT_LT(db_->query("select NO_SUCH_COLUMN from W", {}, &c), 0);
  EXPECT_FALSE(db_->error_message().empty());
  EXPECT_LT(db_->query("select from where", {}, &c), 0);

  exec("insert into W (K, V) values (?, ?)", {"after", "2"});
  EXPECT_EQ(rows("select K from W order by V"), (std::vector<Row>{{"before"}, {"after"}}));
  // Committing after the failures proves they did not spoil the transaction, and the second
  // connection sees both rows only if the commit worked.
  ASSERT_EQ(db_->commit(), kOk) << db_->error_message();
  std::unique_ptr<db::Backend> other = connect();
  ASSERT_TRUE(other);
  EXPECT_EQ(rows(*other, "select K from W order by V"), (std::vector<Row>{{"before"}, {"after"}}));
}

TEST_P(BackendTest, ColumnKindsAndValueForms) {
  exec("create table K (I INTEGER, V VARCHAR(40), T TEXT, R REAL, D DOUBLE PRECISION, N NUMERIC(10,2), "
       "B BOOLEAN, DT DATE, TM TIME, TS TIMESTAMP)");
  exec("insert into K values (42, 'abc', 'long text', 2.5, 0.125, 12.5, TRUE, '2024-03-05', '13:45:30', "
       "'2024-03-05 13:45:30.25')");
  // Every value here is bound as text, including the boolean "0" and the date, time and timestamp
  // forms.
  exec("insert into K values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
       {"-7", "x\xE4", "", "-1.5", "1.1", "0.05", "0", "1999-12-31", "00:00:01", "1999-12-31 23:59:59"});
  // A row with NULL in every column, for the last case.
  exec("insert into K (I) values (NULL)");

  struct Expected {
    const char* name;
    db::FieldKind kind;
    int32_t length;
  };
  // VARCHAR keeps its declared length; TEXT reports kDefaultTextLength; every other kind reports
  // 0. REAL, DOUBLE PRECISION and NUMERIC all read as FIELD_FLOAT.
  const Expected columns[] = {
      {"I", db::FIELD_INTEGER, 0},  {"V", db::FIELD_STRING, 40}, {"T", db::FIELD_STRING, db::kDefaultTextLength},
      {"R", db::FIELD_FLOAT, 0},    {"D", db::FIELD_FLOAT, 0},   {"N", db::FIELD_FLOAT, 0},
      {"B", db::FIELD_BOOLEAN, 0},  {"DT", db::FIELD_DATE, 0},   {"TM", db::FIELD_TIME, 0},
      {"TS", db::FIELD_TIMESTAMP, 0},
  };
  struct RowCase {
    const char* where;
    Texts values; /* FLOAT columns compare as the numbers they read as */
  };
  // DATE comes back as YYYYMMDD, TIME as 8 digits ('13:45:30' gives "00134530"), and TIMESTAMP as
  // 20 digits with a 6-digit fraction ('…13:45:30.25' gives "…134530250000"). TRUE reads "1",
  // FALSE "0", and NULL reads as the empty text.
  const RowCase cases[] = {
      {"I = 42",
       {"42", "abc", "long text", "2.5", "0.125", "12.5", "1", "20240305", "00134530", "20240305134530250000"}},
      {"I = -7", {"-7", "x\xE4", "", "-1.5", "1.1", "0.05", "0", "19991231", "00000001", "19991231235959000000"}},
      {"I is null", {"", "", "", "", "", "", "", "", "", ""}},
  };
  for (const RowCase& rc : cases) {
    SCOPED_TRACE(rc.where);
    std::unique_ptr<db::Cursor> c = open(std::string("select I, V, T, R, D, N, B, DT, TM, TS from K where ") + rc.where);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->columns().size(), std::size(columns));
    for (size_t i = 0; i < std::size(columns); ++i) {
      EXPECT_EQ(c->columns()[i].name, columns[i].name);
      EXPECT_EQ(c->columns()[i].kind, columns[i].kind) << columns[i].name;
      EXPECT_EQ(c->columns()[i].length, columns[i].length) << columns[i].name;
    }
    Row row;
    ASSERT_EQ(c->fetch_next(&row), kOk) << db_->error_message();
    ASSERT_EQ(row.size(), rc.values.size());
    for (size_t i = 0; i < row.size(); ++i) {
      // FLOAT values are compared as numbers, so "12.50" and "12.5" both pass. An empty expected
      // value is compared as text, so NULL must come back empty there too.
      if (columns[i].kind == db::FIELD_FLOAT && !rc.values[i].empty()) {
        ASSERT_FALSE(row[i].empty()) << columns[i].name;
        EXPECT_EQ(std::strtod(row[i].c_str(), nullptr), std::strtod(rc.values[i].c_str(), nullptr))
            << columns[i].name << ": " << row[i];
      } else {
        EXPECT_EQ(row[i], rc.values[i]) << columns[i].name;
      }
    }
    // Each WHERE picks exactly one row.
    EXPECT_EQ(c->fetch_next(&row), kNoRow);
  }
}

TEST_P(BackendTest, ComputedColumnsTakeTheKindOfTheirValue) {
  exec("create table P (ID INTEGER, PRICE NUMERIC(10,2))");
  exec("insert into P values (1, 1.25)");
  exec("insert into P values (2, 2.5)");
  // 1.25 + 2.5 makes sum(PRICE) 3.75. sum(ID) adds 1 + 2 into 3. count(*) gives 2.
  std::unique_ptr<db::Cursor> c = open("select sum(PRICE), count(*), sum(ID), NUM('12'), NUM(' 3.5') from P");
  ASSERT_TRUE(c);
  // The kind follows the value: a sum of NUMERIC is FLOAT, count and the integer sum are INTEGER,
  // NUM('12') is INTEGER, and NUM(' 3.5') is FLOAT.
  const db::FieldKind kinds[] = {db::FIELD_FLOAT, db::FIELD_INTEGER, db::FIELD_INTEGER, db::FIELD_INTEGER,
                                 db::FIELD_FLOAT};
  ASSERT_EQ(c->columns().size(), std::size(kinds));
  for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(c->columns()[i].kind, kinds[i]) << i;
  Row row;
  ASSERT_EQ(c->fetch_next(&row), kOk);
  EXPECT_EQ(std::strtod(row[0].c_str(), nullptr), 3.75);
  EXPECT_EQ(row[1], "2");
  EXPECT_EQ(row[2], "3");
  EXPECT_EQ(row[3], "12");
  EXPECT_EQ(std::strtod(row[4].c_str(), nullptr), 3.5);
}

TEST_P(BackendTest, ColumnNamesAreUpperCase) {
  exec("create table lower_case (abc INTEGER, Mixed_Name VARCHAR(5))");
  // Plain, mixed-case, aliased and table-qualified references all come back in upper case.
  std::unique_ptr<db::Cursor> c = open("select abc, Mixed_Name, abc as alias_name, lower_case.abc from lower_case");
  ASSERT_TRUE(c);
  std::vector<std::string> names;
  for (const db::Column& col : c->columns()) names.push_back(col.name);
  EXPECT_EQ(names, (Texts{"ABC", "MIXED_NAME", "ALIAS_NAME", "ABC"}));
}

TEST_P(BackendTest, IndexAndGroupAreColumnNames) {
  exec("create table G (INDEX VARCHAR(20), GROUP VARCHAR(20), NAME VARCHAR(20))");
  // INDEX and GROUP are used unquoted as column names, in insert, index, where, group by and order
  // by.
  for (const Params& p : {Params{"1", "a", "one"}, Params{"2", "b", "two"}, Params{"3", "a", "three"}})
    exec("insert into G (INDEX, GROUP, NAME) values (?, ?, ?)", p);
  exec("create index G_BY_GROUP on G (GROUP)");

  std::unique_ptr<db::Cursor> c = open("select INDEX, GROUP from G where GROUP = ? order by INDEX", {"a"});
  ASSERT_TRUE(c);
  ASSERT_EQ(c->columns().size(), 2u);
  EXPECT_EQ(c->columns()[0].name, "INDEX");
  EXPECT_EQ(c->columns()[1].name, "GROUP");
  EXPECT_EQ(rows("select INDEX, GROUP from G where GROUP = ? order by INDEX", {"a"}),
            (std::vector<Row>{{"1", "a"}, {"3", "a"}}));
  EXPECT_EQ(rows("select GROUP, count(*) from G group by GROUP order by GROUP"),
            (std::vector<Row>{{"a", "2"}, {"b", "1"}}));
  // The keyword-like names also match in lower and mixed case ("index", "Index").
  exec("update G set GROUP = ? where index = ?", {"b", "3"});
  exec("delete from G where Index = ?", {"1"});
  // Row 3 moved to group b and row 1 is gone.
  EXPECT_EQ(rows("select G.INDEX, G.GROUP from G order by G.INDEX"), (std::vector<Row>{{"2", "b"}, {"3", "b"}}));
  c.reset();  // SQLite drops nothing while a cursor reads the table
  exec("drop index G_BY_GROUP");
}

TEST_P(BackendTest, BooleanLiterals) {
  exec("create table F (ID INTEGER, ACTIVE BOOLEAN)");
  exec("insert into F (ID, ACTIVE) values (1, TRUE)");
  exec("insert into F (ID, ACTIVE) values (2, FALSE)");
  EXPECT_EQ(column("select ID from F where ACTIVE = TRUE"), Texts{"1"});
  EXPECT_EQ(column("select ID from F where ACTIVE = FALSE"), Texts{"2"});
  std::unique_ptr<db::Cursor> c = open("select ACTIVE from F order by ID");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->columns()[0].kind, db::FIELD_BOOLEAN);
  EXPECT_EQ(column("select ACTIVE from F order by ID"), (Texts{"1", "0"}));
  exec("update F set ACTIVE = FALSE where ID = 1");
  EXPECT_EQ(column("select count(*) from F where ACTIVE = FALSE"), Texts{"2"});
}

TEST_P(BackendTest, NumReadsTheNumberATextBeginsWith) {
  exec("create table C (INDEX VARCHAR(10))");
  // The stored texts include a leading blank, trailing words and no number at all.
  for (const char* v : {"5", "10", "11", " 3.5", "120", "abc", "7 pieces"}) exec("insert into C (INDEX) values (?)", {v});
  struct Case {
    const char* sql;
    Params params;
    Texts expected;
  };
  // NUM reads the leading number: " 3.5" gives 3.5, "7 pieces" gives 7, and "abc" gives 0. So "<
  // 10 desc" orders them 7, 5, 3.5, 0, which is "7 pieces", "5", " 3.5", "abc".
  const Case cases[] = {
      {"select INDEX from C where NUM(INDEX) > 10 order by NUM(INDEX)", {}, {"11", "120"}},
      {"select INDEX from C where NUM(INDEX) = 3.5", {}, {" 3.5"}},
      {"select INDEX from C where NUM(INDEX) = 7", {}, {"7 pieces"}},
      {"select INDEX from C where NUM(INDEX) = 0", {}, {"abc"}},
      {"select INDEX from C where NUM(INDEX) < 10 order by NUM(INDEX) desc", {}, {"7 pieces", "5", " 3.5", "abc"}},
      {"select INDEX from C where NUM('12') = 12 and NUM(' 3.5') = 3.5 and INDEX = ?", {"5"}, {"5"}},
      {"select INDEX from C where NUM(INDEX) * 2 = 240", {}, {"120"}},
  };
  for (const Case& c : cases) EXPECT_EQ(column(c.sql, c.params), c.expected) << c.sql;
}

TEST_P(BackendTest, CreateTableLikeCopiesTheStructure) {
  exec("create table A (INDEX VARCHAR(20) PRIMARY KEY, NAME VARCHAR(40), PRICE NUMERIC(10,2), ACTIVE BOOLEAN)");
  exec("insert into A values ('k', 'model row', 1.5, TRUE)");
  exec("create index A_LIST on A (ACTIVE, NAME)");
  // The statement is tried in upper case and, next, in lower case with a trailing semicolon.
  exec("CREATE TABLE B LIKE A");
  exec("create table B2 like A;");

  // The model cursor only supplies column metadata for the comparison; it never fetches.
  std::unique_ptr<db::Cursor> model = open("select * from A");
  ASSERT_TRUE(model);
  for (const char* copy : {"B", "B2"}) {
    SCOPED_TRACE(copy);
    std::unique_ptr<db::Cursor> c = open(std::string("select * from ") + copy);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->columns().size(), model->columns().size());
    for (size_t i = 0; i < c->columns().size(); ++i) {
      EXPECT_EQ(c->columns()[i].name, model->columns()[i].name);
      EXPECT_EQ(c->columns()[i].kind, model->columns()[i].kind);
      EXPECT_EQ(c->columns()[i].length, model->columns()[i].length);
    }
    Row row;
    EXPECT_EQ(c->fetch_first(&row), kNoRow);  // the structure, not the rows
  }
  EXPECT_EQ(db_->execute("insert into B values (?, ?, ?, ?)", {"k", "copy", "2.25", "1"}), kOk)
      << db_->error_message();
  // A second insert with key "k" fails as a duplicate, so the copy carries the model's primary
  // key.
  EXPECT_EQ(db_->execute("insert into B values (?, ?, ?, ?)", {"k", "again", "3", "0"}), db::kDuplicateKey)
      << "the key of the model";
  // A is unchanged: the copy took no rows from it and sends none back.
  EXPECT_EQ(column("select NAME from A"), Texts{"model row"});
  EXPECT_EQ(column("select NAME from B"), Texts{"copy"});

  /* The model's own index comes along, so lists over the copy read through it as well. */
  const std::string indexed_columns =
      GetParam() == Engine::SQLite
          ? "select group_concat(ii.name) from sqlite_master m, pragma_index_info(m.name) ii "
            "where m.type='index' and m.tbl_name='B' and m.sql is not null"
          : "select string_agg(a.attname, ',' order by k.n) from pg_index i "
            "join pg_class c on c.oid = i.indrelid "
            "cross join lateral unnest(i.indkey) with ordinality as k(attnum, n) "
            "join pg_attribute a on a.attrelid = c.oid and a.attnum = k.attnum "
            "where c.relname = 'b' and not i.indisunique";
  // SQLite's own automatic indexes have no SQL text and are left out by "sql is not null". On
  // PostgreSQL the unique primary-key index is left out. Unquoted names are stored in lower case
  // there, so the columns read "active,name".
  EXPECT_EQ(column(indexed_columns), Texts{GetParam() == Engine::SQLite ? "ACTIVE,NAME" : "active,name"});
}

TEST_P(BackendTest, CommittedWorkIsSeenByAnotherConnection) {
  exec("create table S (K VARCHAR(10))");
  exec("insert into S (K) values (?)", {"first"});
  ASSERT_EQ(db_->commit(), kOk) << db_->error_message();
  {
    // The second connection is opened only after the commit and dropped at the end of the block.
    std::unique_ptr<db::Backend> other = connect();
    ASSERT_TRUE(other);
    EXPECT_EQ(rows(*other, "select K from S"), (std::vector<Row>{{"first"}}));
  }
  // The connection goes on after a commit: more work, committed again.
  exec("insert into S (K) values (?)", {"second"});
  ASSERT_EQ(db_->commit(), kOk) << db_->error_message();
  // A third connection sees both commits, in K order.
  std::unique_ptr<db::Backend> third = connect();
  ASSERT_TRUE(third);
  EXPECT_EQ(rows(*third, "select K from S order by K"), (std::vector<Row>{{"first"}, {"second"}}));
}

TEST_P(BackendTest, SavepointsNestAroundStatements) {
  exec("create table W (K VARCHAR(10))");
  exec("insert into W (K) values (?)", {"before"});
  make_numbers(3);
  // A cursor opened before the savepoint, to show that savepoint work does not disturb it.
  std::unique_ptr<db::Cursor> outside = open("select ID from N order by ID");
  ASSERT_TRUE(outside);
  Row row;
  ASSERT_EQ(outside->fetch_next(&row), kOk);

  // Statements, a failing one among them, nest inside the savepoint; rolling back undoes them all.
  ASSERT_EQ(db_->savepoint("work"), kOk) << db_->error_message();
  exec("insert into W (K) values (?)", {"a"});
  // The failing statement inside the savepoint does not abort it; "b" can still be inserted after
  // it.
  EXPECT_LT(db_->execute("insert into NO_SUCH_TABLE (X) values (1)", {}), 0);
  exec("insert into W (K) values (?)", {"b"});
  EXPECT_EQ(column("select K from W order by K"), (Texts{"a", "b", "before"}));
  ASSERT_EQ(outside->fetch_next(&row), kOk);
  // Rolling back removes "a" and "b". The outside cursor had read rows 1 and 2 and next gives 3.
  ASSERT_EQ(db_->rollback_to("work"), kOk) << db_->error_message();
  EXPECT_EQ(column("select K from W"), Texts{"before"});
  // The savepoint stays after a rollback to it; a cursor opened before it goes on.
  exec("insert into W (K) values (?)", {"c"});
  ASSERT_EQ(db_->release("work"), kOk) << db_->error_message();
  ASSERT_EQ(outside->fetch_next(&row), kOk);
  EXPECT_EQ(row, Row{"3"});

  // An inner savepoint: rolling back to it keeps the outer one's work; releasing the outer one keeps all.
  ASSERT_EQ(db_->savepoint("outer"), kOk) << db_->error_message();
  exec("insert into W (K) values (?)", {"x"});
  ASSERT_EQ(db_->savepoint("inner"), kOk);
  exec("insert into W (K) values (?)", {"y"});
  // Rolling back to inner removes "y" and keeps "x".
  ASSERT_EQ(db_->rollback_to("inner"), kOk) << db_->error_message();
  ASSERT_EQ(db_->release("outer"), kOk) << db_->error_message();
  // Releasing outer also released inner, which was nested in it.
  EXPECT_LT(db_->rollback_to("inner"), 0);  // released together with the outer one
  EXPECT_EQ(column("select K from W order by K"), (Texts{"before", "c", "x"}));

  // Unknown or unusable names change nothing and leave the transaction usable.
  for (const char* name : {"nosuch", "a b", "x; drop table W", "", "1st"}) {
    EXPECT_LT(db_->rollback_to(name), 0) << name;
    EXPECT_LT(db_->release(name), 0) << name;
    EXPECT_FALSE(db_->error_message().empty()) << name;
  }
  for (const char* name : {"a b", "x; drop table W", "", "1st"}) EXPECT_LT(db_->savepoint(name), 0) << name;

  // A commit ends every savepoint and keeps the released work.
  ASSERT_EQ(db_->savepoint("open"), kOk);
  exec("insert into W (K) values (?)", {"kept"});
  ASSERT_EQ(db_->commit(), kOk) << db_->error_message();
  // After the commit the savepoint "open" no longer exists.
  EXPECT_LT(db_->rollback_to("open"), 0);
  exec("insert into W (K) values (?)", {"later"});
  ASSERT_EQ(db_->commit(), kOk) << db_->error_message();
  std::unique_ptr<db::Backend> other = connect();
  ASSERT_TRUE(other);
  // The rows are ordered by K, so the expected order is alphabetical, not the order of insertion.
  EXPECT_EQ(rows(*other, "select K from W order by K"),
            (std::vector<Row>{{"before"}, {"c"}, {"kept"}, {"later"}, {"x"}}));
}

// ---- PostgreSQL only ----

class PostgresBackendTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testpg::pg_available())
      GTEST_SKIP() << "QUARN_TEST_PG is not set: run under scripts/with-postgres.sh (make test does)";
    uri_ = testpg::pg_create_database();
    std::string error;
    db_ = db::open_postgres(uri_, "", "", &error);
    ASSERT_TRUE(db_) << error;
    ASSERT_EQ(db_->execute("create table N (ID INTEGER)", {}), kOk);
    // Every PostgreSQL-only test starts with table N holding the IDs 1 to 5, still uncommitted.
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(db_->execute("insert into N values (?)", {std::to_string(i)}), kOk);
  }
  std::string uri_;
  std::unique_ptr<db::Backend> db_;
};

TEST_F(PostgresBackendTest, ErrorWhileFetchingLeavesTheTransactionUsable) {
  // The division by zero happens at row 3, when that row is fetched (no
  // sort, which would compute every row at the first fetch).
  std::unique_ptr<db::Cursor> c;
  // 10 / (i - 3) gives -5 for i = 1 and -10 for i = 2, then divides by zero at i = 3.
  ASSERT_EQ(db_->query("select 10 / (i - 3) from generate_series(1, 5) as s(i)", {}, &c), kOk)
      << db_->error_message();
  Row row;
  ASSERT_EQ(c->fetch_next(&row), kOk);
  EXPECT_EQ(row, Row{"-5"});
  ASSERT_EQ(c->fetch_next(&row), kOk);
  EXPECT_EQ(row, Row{"-10"});
  // The error comes from the fetch, not from opening the query.
  EXPECT_LT(c->fetch_next(&row), 0);
  EXPECT_NE(db_->error_message().find("division by zero"), std::string::npos) << db_->error_message();
  // The broken cursor is dropped before any further work.
  c.reset();

  // Both the insert and the commit succeed, so the fetch error left the transaction usable; the
  // second connection counts 5 + 1 = 6 rows.
  ASSERT_EQ(db_->execute("insert into N values (6)", {}), kOk) << db_->error_message();
  ASSERT_EQ(db_->commit(), kOk) << db_->error_message();
  std::string error;
  std::unique_ptr<db::Backend> other = db::open_postgres(uri_, "", "", &error);
  ASSERT_TRUE(other) << error;
  std::unique_ptr<db::Cursor> count;
  ASSERT_EQ(other->query("select count(*) from N", {}, &count), kOk);
  ASSERT_EQ(count->fetch_first(&row), kOk);
  EXPECT_EQ(row, Row{"6"});
}

TEST_F(PostgresBackendTest, CursorsEndWithTheTransactionAndMayOutliveTheConnection) {
  std::unique_ptr<db::Cursor> c;
  ASSERT_EQ(db_->query("select ID from N order by ID", {}, &c), kOk);
  Row row;
  ASSERT_EQ(c->fetch_next(&row), kOk);
  ASSERT_EQ(db_->commit(), kOk) << db_->error_message();
  // After the commit, fetching from the cursor opened before it fails with an error message.
  EXPECT_LT(c->fetch_next(&row), 0);  // the commit closed it
  EXPECT_FALSE(db_->error_message().empty());

  std::unique_ptr<db::Cursor> again;
  ASSERT_EQ(db_->query("select ID from N order by ID desc", {}, &again), kOk) << db_->error_message();
  ASSERT_EQ(again->fetch_next(&row), kOk);
  EXPECT_EQ(row, Row{"5"});
  // The cursor is still held after its connection is gone.
  db_.reset();  // closes the connection under an open cursor
  EXPECT_LT(again->fetch_next(&row), 0);
  // Once the connection is lost, the count reports 0.
  EXPECT_EQ(again->row_count(), 0);
}

TEST_F(PostgresBackendTest, WorkWithoutCommitIsRolledBackWhenTheConnectionCloses) {
  // Committing first makes the table and its five rows lasting, so only the later delete is left
  // uncommitted.
  ASSERT_EQ(db_->commit(), kOk);
  ASSERT_EQ(db_->execute("delete from N", {}), kOk);
  db_.reset();
  std::string error;
  std::unique_ptr<db::Backend> other = db::open_postgres(uri_, "", "", &error);
  ASSERT_TRUE(other) << error;
  std::unique_ptr<db::Cursor> c;
  ASSERT_EQ(other->query("select ID from N", {}, &c), kOk);
  // Closing the connection dropped the uncommitted delete: all 5 rows are there.
  EXPECT_EQ(c->row_count(), 5);
}

TEST_F(PostgresBackendTest, LostConnectionGivesErrorsNotHangs) {
  std::unique_ptr<db::Cursor> c;
  // The server process ID of the main connection, fetched as a one-value row.
  ASSERT_EQ(db_->query("select pg_backend_pid()", {}, &c), kOk);
  Row pid;
  ASSERT_EQ(c->fetch_first(&pid), kOk);
  std::unique_ptr<db::Cursor> open_cursor;
  ASSERT_EQ(db_->query("select ID from N order by ID", {}, &open_cursor), kOk);

  std::string error;
  std::unique_ptr<db::Backend> killer = db::open_postgres(uri_, "", "", &error);
  ASSERT_TRUE(killer) << error;
  std::unique_ptr<db::Cursor> killed;
  // The fetched row is passed as the parameter list. The second argument is PostgreSQL's wait time
  // in milliseconds, so the call returns only once the process has ended, or the wait has run out.
  ASSERT_EQ(killer->query("select pg_terminate_backend(?, 10000)", pid, &killed), kOk) << killer->error_message();
  Row done;
  ASSERT_EQ(killed->fetch_first(&done), kOk);
  // The boolean result reads "1", so the process was ended within the wait.
  EXPECT_EQ(done, Row{"1"});

  Row row;
  // Each later operation on the lost connection, from cursor moves to commit, must come back with
  // an error.
  EXPECT_LT(open_cursor->fetch_last(&row), 0);
  EXPECT_LT(db_->execute("insert into N values (7)", {}), 0);
  EXPECT_FALSE(db_->error_message().empty());
  std::unique_ptr<db::Cursor> none;
  EXPECT_LT(db_->query("select ID from N", {}, &none), 0);
  EXPECT_LT(db_->commit(), 0);
}

TEST_F(PostgresBackendTest, CursorDeclaredInsideARolledBackSavepointIsClosed) {
  ASSERT_EQ(db_->savepoint("work"), kOk) << db_->error_message();
  std::unique_ptr<db::Cursor> inside;
  ASSERT_EQ(db_->query("select ID from N order by ID", {}, &inside), kOk) << db_->error_message();
  Row row;
  ASSERT_EQ(inside->fetch_next(&row), kOk);
  ASSERT_EQ(db_->rollback_to("work"), kOk) << db_->error_message();
  // Rolling back to the savepoint closed the cursor that was declared inside it; the fetch fails
  // and the error message mentions the rollback.
  EXPECT_LT(inside->fetch_next(&row), 0);
  EXPECT_NE(db_->error_message().find("rollback"), std::string::npos) << db_->error_message();
  inside.reset();  // nothing to close on the server any more

  // The transaction goes on, the savepoint with it.
  ASSERT_EQ(db_->execute("insert into N values (6)", {}), kOk) << db_->error_message();
  ASSERT_EQ(db_->release("work"), kOk) << db_->error_message();
  // The module's own per-statement savepoint is not a caller's.
  EXPECT_LT(db_->savepoint("quarn_stmt"), 0);
  EXPECT_LT(db_->savepoint("QUARN_STMT"), 0);
  ASSERT_EQ(db_->commit(), kOk) << db_->error_message();
  std::unique_ptr<db::Cursor> count;
  ASSERT_EQ(db_->query("select count(*) from N", {}, &count), kOk);
  ASSERT_EQ(count->fetch_first(&row), kOk);
  EXPECT_EQ(row, Row{"6"});
}

TEST(PostgresBackendConnect, UnreachableServerGivesTheReason) {
  std::string error;
  // Port 1 on loopback: nothing listens there.
  std::unique_ptr<db::Backend> b = db::open_postgres("postgresql://127.0.0.1:1/quarn?connect_timeout=5", "u", "p", &error);
  EXPECT_FALSE(b);
  // The error message names the host it tried to reach.
  EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;
}

}  // namespace

/*
** A statement run again (the same text, other values) starts afresh: a
** cursor given up after its first row leaves nothing behind, not the rows
** it did not read nor its values, and the commit after it succeeds.  Two
** cursors of the same text at once read independently, and one that
** outlives its connection is given up safely.
*/
TEST_P(BackendTest, StatementsRunAgainStartAfresh) {
  make_numbers(5);
  const std::string sql = "select ID from N where ID > ? order by ID";
  // ID > 1 starts at 2, ID > 3 at 4, and ID > 0 at 1. Each cursor reads only its first row and is
  // destroyed at the end of the loop body.
  for (const auto& [after, first] : std::vector<std::pair<std::string, std::string>>{{"1", "2"}, {"3", "4"}, {"0", "1"}}) {
    std::unique_ptr<db::Cursor> c = open(sql, {after});
    ASSERT_TRUE(c);
    Row row;
    ASSERT_EQ(c->fetch_next(&row), kOk) << db_->error_message();
    EXPECT_EQ(row, Row{first}) << "after " << after;
  }
  std::unique_ptr<db::Cursor> a = open(sql, {"3"});
  // Two cursors of the same text with different values: a, after 3, reads 4 then 5; b, after 1,
  // reads 2.
  std::unique_ptr<db::Cursor> b = open(sql, {"1"});
  ASSERT_TRUE(a && b);
  Row ra, rb;
  ASSERT_EQ(a->fetch_next(&ra), kOk);
  ASSERT_EQ(b->fetch_next(&rb), kOk);
  ASSERT_EQ(a->fetch_next(&ra), kOk);
  EXPECT_EQ(ra, Row{"5"});
  EXPECT_EQ(rb, Row{"2"});
  a.reset();
  b.reset();
  // Turns 5 into 15, so "ID > 4" now finds only 15.
  exec("update N set ID = ID + 10 where ID = ?", {"5"});
  EXPECT_EQ(column(sql, {"4"}), (std::vector<std::string>{"15"}));
  ASSERT_EQ(db_->commit(), kOk) << db_->error_message();

  std::unique_ptr<db::Cursor> outliving = open(sql, {"0"});
  ASSERT_TRUE(outliving);
  // The connection goes before its cursor; the cursor is then destroyed with no connection left,
  // and TearDown resets an already empty pointer.
  db_.reset();
  outliving.reset();
}

/*
** Cursors the program has closed never stand in the way of later work: a
** table read through many of them (more than are closed together) and
** through one just closed, inside a savepoint rolled back, can be dropped.
*/
TEST_P(BackendTest, ClosedCursorsLeaveTheirTableFree) {
  make_numbers(3);
  // i % 3 gives the bounds 0, 1 and 2, so each query finds at least row 3. Every cursor reads one
  // row and is destroyed when the loop turns.
  for (int i = 0; i < 40; ++i) {
    std::unique_ptr<db::Cursor> c = open("select ID from N where ID > ?", {std::to_string(i % 3)});
    ASSERT_TRUE(c);
    Row row;
    ASSERT_EQ(c->fetch_next(&row), kOk) << db_->error_message();
  }
  ASSERT_EQ(db_->savepoint("S"), kOk) << db_->error_message();
  // A cursor opened and closed at once inside the savepoint, which is then rolled back.
  open("select ID from N").reset();
  ASSERT_EQ(db_->rollback_to("S"), kOk) << db_->error_message();
  open("select ID from N order by ID").reset();
  // The drop must succeed although all those cursors read N.
  exec("drop table N");
  ASSERT_EQ(db_->commit(), kOk) << db_->error_message();
  std::unique_ptr<db::Cursor> gone;
  // After the commit, N is gone, so the query cannot succeed.
  EXPECT_NE(db_->query("select ID from N", {}, &gone), kOk);
}
