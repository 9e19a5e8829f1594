// The connection object over a real SQLite shop database: the cursor slot
// state machine, statements, generated keys, selection lists, error reports
// and session variables.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "cgi/page.h"
#include "db/adabas.h"

namespace {

class Connection : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/quarn-db-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    setenv("DBROOT", dir, 1);
    std::string error;
    auto b = db::create_sqlite(dir_ + "/quarn.db", &error);
    ASSERT_TRUE(b) << error;
    for (const char* sql : {
             "CREATE TABLE T (INDEX VARCHAR(24) NOT NULL UNIQUE, NAME VARCHAR(40), N INTEGER)",
             "INSERT INTO T VALUES ('1', 'one', 1)", "INSERT INTO T VALUES ('2', 'two', 2)",
             "INSERT INTO T VALUES ('3', 'three', 3)", "INSERT INTO T VALUES ('4', 'four', 4)",
             "INSERT INTO T VALUES ('5', 'five', 5)",
             "CREATE TABLE LISTS (INDEX VARCHAR(24), CATEGORY VARCHAR(64), COLUMNNAME VARCHAR(31))",
             "CREATE TABLE LISTITEMS (LISTINDEX VARCHAR(24), NAME VARCHAR(254), VALUE VARCHAR(254))",
             "INSERT INTO LISTS VALUES ('L1', 'Shoes', 'COLOR')", "INSERT INTO LISTITEMS VALUES ('L1', 'Red', 'r')",
             "INSERT INTO LISTITEMS VALUES ('L1', 'Blue', 'b')",
             "CREATE TABLE SESSIONVAR (INDEX VARCHAR(24), NAME VARCHAR(64), VALUE VARCHAR(149))"})
      ASSERT_EQ(b->execute(sql, {}), db::kOk) << sql << ": " << b->error_message();
    ASSERT_EQ(b->commit(), db::kOk);
    cgiOut.capture(&page_);
    db_ = std::make_unique<CAdabasDB>();
    db_->Connect("quarn", "", "", "");
    ASSERT_TRUE(db_->connected());
  }
  void TearDown() override {
    db_.reset();
    cgiOut.flush();
    cgiOut.capture(nullptr);
    std::filesystem::remove_all(dir_);
    unsetenv("DBROOT");
  }
  std::string name(int slot) { return db_->GetField(slot, "NAME")->StrValue; }
  std::string page() {
    cgiOut.flush();
    return page_;
  }

  std::string dir_, page_;
  std::unique_ptr<CAdabasDB> db_;
};

TEST_F(Connection, SelectAndMoves) {
  CAdabasDB& db = *db_;
  ASSERT_EQ(db.SQLSelect(2, "select INDEX, NAME, N from T order by N"), 1);
  EXPECT_EQ(db.GetCurrentRow(2), 1);
  EXPECT_EQ(db.IsEOF(2), 0);
  EXPECT_EQ(db.GetNumCols(2), 3);
  EXPECT_EQ(name(2), "one");
  EXPECT_EQ(db.GetField(2, "n")->IntValue, 1);

  // The first row: no previous row, and nothing changes.
  EXPECT_EQ(db.GetPrev(2), 0);
  EXPECT_EQ(db.GetCurrentRow(2), 1);
  EXPECT_EQ(db.IsEOF(2), 0);

  EXPECT_EQ(db.GetAt(2, 2), 1);
  EXPECT_EQ(db.GetCurrentRow(2), 2);
  EXPECT_EQ(name(2), "two");
  EXPECT_EQ(db.GetAt(2, 9), 0);  // outside: end of data, the fields keep the last row
  EXPECT_EQ(db.IsEOF(2), 1);
  EXPECT_EQ(name(2), "two");

  EXPECT_EQ(db.GetNumRows(2), 5);
  EXPECT_EQ(db.GetLast(2), 1);  // the last row is current and the end test is already true
  EXPECT_EQ(db.GetCurrentRow(2), 5);
  EXPECT_EQ(db.IsEOF(2), 1);
  EXPECT_EQ(name(2), "five");

  EXPECT_EQ(db.GetPrev(2), 1);
  EXPECT_EQ(db.GetCurrentRow(2), 4);
  EXPECT_EQ(db.IsEOF(2), 0);
  EXPECT_EQ(db.GetNext(2), 1);
  EXPECT_EQ(db.GetNext(2), 0);  // past the end: CurrentRow stays, fields show the last row
  EXPECT_EQ(db.IsEOF(2), 1);
  EXPECT_EQ(db.GetCurrentRow(2), 5);
  EXPECT_EQ(name(2), "five");

  EXPECT_EQ(db.GetFirst(2), 1);
  EXPECT_EQ(db.GetCurrentRow(2), 1);
  EXPECT_EQ(page(), "");  // nothing went wrong, nothing reported
}

TEST_F(Connection, EmptyResultAndReplacedFields) {
  CAdabasDB& db = *db_;
  EXPECT_EQ(db.SQLSelect(4, "select INDEX, NAME from T where N > ?", {"9"}), 0);
  EXPECT_EQ(db.IsEOF(4), 1);
  EXPECT_EQ(db.GetCurrentRow(4), 0);
  EXPECT_NE(db.GetField(4, "NAME"), nullptr);  // the columns are there all the same
  EXPECT_EQ(db.GetNumRows(4), 0);

  // A second select in the slot: the first one's columns are gone.
  ASSERT_EQ(db.SQLSelect(4, "select N from T where INDEX = ?", {"3"}), 1);
  EXPECT_EQ(db.GetField(4, "NAME"), nullptr);
  EXPECT_EQ(db.GetField(4, 1)->IntValue, 3);
  EXPECT_EQ(db.GetNumCols(4), 1);

  // Slots are independent.
  ASSERT_EQ(db.SQLSelect(5, "select NAME from T order by N desc"), 1);
  EXPECT_EQ(name(5), "five");
  EXPECT_EQ(db.GetField(4, 1)->IntValue, 3);
}

TEST_F(Connection, Statements) {
  CAdabasDB& db = *db_;
  EXPECT_EQ(db.SQLUpdate("update T set NAME=? where INDEX=?", {"uno", "1"}), 1);
  EXPECT_EQ(db.SQLUpdate("update T set NAME='x' where INDEX='99'"), 0);  // no row: 0, no report
  EXPECT_EQ(page(), "");

  // A generated key already taken: the next second is tried.
  std::string key;
  ASSERT_EQ(db.SQLInsert("T", &key), 1);
  const std::string first = key;
  const std::string pid = std::to_string(getpid() % 100);
  ASSERT_TRUE(first.size() > pid.size() && first.compare(first.size() - pid.size(), pid.size(), pid) == 0) << first;
  ASSERT_EQ(db.SQLInsert("T", &key), 1);
  const long long seconds = std::stoll(first.substr(0, first.size() - pid.size()));
  EXPECT_GE(std::stoll(key.substr(0, key.size() - pid.size())), seconds);
  EXPECT_NE(key, first);

  EXPECT_EQ(db.SQLDelete("T", "1"), 1);
  EXPECT_EQ(db.SQLSelect(0, "select NAME from T where INDEX='1'"), 0);
  EXPECT_EQ(db.SQLCreate("T2", "T"), 1);
  EXPECT_EQ(db.SQLSelect(0, "select * from T2"), 0);
  EXPECT_EQ(db.GetNumCols(0), 3);
  EXPECT_EQ(db.SQLDrop("T2"), 1);

  // Table names from templates must be plain identifiers: nothing runs otherwise.
  EXPECT_EQ(db.SQLDrop("T; drop table T"), 0);
  EXPECT_EQ(db.SQLDrop("T'"), 0);
  EXPECT_EQ(db.SQLDelete("T x", "2"), 0);
  EXPECT_EQ(db.SQLInsert("1T", &key), 0);
  EXPECT_EQ(db.SQLCreate("A", "T--"), 0);
  EXPECT_EQ(db.SQLSelect(0, "select count(*) from T"), 1);
  EXPECT_EQ(db.GetField(0, 1)->IntValue, 6);
  EXPECT_EQ(page(), "");
}

TEST_F(Connection, GeneratedKeysGoOnFromTheProcesssLastKey) {
  CAdabasDB& db = *db_;
  const std::string pid = std::to_string(getpid() % 100);
  const auto seconds_of = [&](const std::string& key) {
    EXPECT_TRUE(key.size() > pid.size() && key.compare(key.size() - pid.size(), pid.size(), pid) == 0) << key;
    return std::stoll(key.substr(0, key.size() - pid.size()));
  };
  // Each key starts one second after the previous one of the process, or at now when that is later.
  std::string key;
  ASSERT_EQ(db.SQLInsert("T", &key), 1);
  long long last = seconds_of(key);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(db.SQLInsert("T", &key), 1);
    const long long now = time(nullptr);
    const long long seconds = seconds_of(key);
    EXPECT_GT(seconds, last) << key;
    EXPECT_LE(seconds, std::max(last + 1, now)) << key;
    last = seconds;
  }
  // Even the key of a row that is gone again is not made twice.
  ASSERT_EQ(db.SQLDelete("T", key), 1);
  ASSERT_EQ(db.SQLInsert("T", &key), 1);
  EXPECT_GT(seconds_of(key), last) << key;
  // A key taken by someone else is passed by, and the process goes on after it.
  const long long taken = std::max<long long>(seconds_of(key) + 1, time(nullptr));
  ASSERT_EQ(db.SQLUpdate("insert into T (INDEX) values (?)", {std::to_string(taken) + pid}), 1);
  ASSERT_EQ(db.SQLInsert("T", &key), 1);
  EXPECT_GT(seconds_of(key), taken) << key;
  EXPECT_EQ(page(), "");
}

TEST_F(Connection, ErrorsAreReportedAndTheRequestGoesOn) {
  CAdabasDB& db = *db_;
  EXPECT_EQ(db.SQLSelect(3, "select NOSUCH from T"), 0);
  EXPECT_EQ(db.IsEOF(3), 1);
  const std::string report = page();
  EXPECT_NE(report.find("alert(\"Quarn Runtime Error - ADABAS\\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\\nselect NOSUCH from T\")"), std::string::npos) << report;
  EXPECT_EQ(db.SQLSelect(3, "select NAME from T where INDEX='2'"), 1);
  EXPECT_EQ(name(3), "two");
}

TEST_F(Connection, SelectionLists) {
  CAdabasDB& db = *db_;
  // The list has no order of its own: collect the entries.
  std::string n, v;
  std::set<std::string> entries;
  ASSERT_EQ(db.GetFirstListField("Shoes", "COLOR", &n, &v), 1);
  entries.insert(n + "=" + v);
  ASSERT_EQ(db.GetNextListField(&n, &v), 1);
  entries.insert(n + "=" + v);
  EXPECT_EQ(db.GetNextListField(&n, &v), 0);
  EXPECT_EQ(entries, (std::set<std::string>{"Red=r", "Blue=b"}));
  EXPECT_EQ(db.GetFirstListField("Shoes' OR '1'='1", "COLOR", &n, &v), 0);
}

TEST_F(Connection, SessionVariables) {
  CAdabasDB& db = *db_;
  EXPECT_FALSE(db.GetVar("S1", "LOGIN").has_value());
  EXPECT_EQ(db.UpdateVar("S1", "LOGIN", "anna"), 0);  // nothing to update yet
  EXPECT_EQ(db.InsertVar("S1", "LOGIN", "anna"), 1);
  EXPECT_EQ(db.UpdateVar("S1", "LOGIN", "bert"), 1);
  EXPECT_EQ(db.GetVar("S1", "LOGIN"), std::optional<std::string>("bert"));
  EXPECT_FALSE(db.GetVar("S2", "LOGIN").has_value());
  // At most 149 characters: a longer value is dropped without a word.
  EXPECT_EQ(db.InsertVar("S1", "LONG", std::string(150, 'x')), 0);
  EXPECT_FALSE(db.GetVar("S1", "LONG").has_value());
  EXPECT_EQ(db.InsertVar("S1", "LONG", std::string(149, 'x')), 1);
  EXPECT_EQ(db.UpdateVar("S1", "LONG", std::string(150, 'y')), 0);
  EXPECT_EQ(db.GetVar("S1", "LONG"), std::optional<std::string>(std::string(149, 'x')));
  // Values from outside never become SQL.
  EXPECT_EQ(db.InsertVar("S1", "Q", "it's \"quoted\" ?"), 1);
  EXPECT_EQ(db.GetVar("S1", "Q"), std::optional<std::string>("it's \"quoted\" ?"));
  EXPECT_EQ(page(), "");
}

TEST_F(Connection, CommitAtTheEndOnly) {
  db_->SQLUpdate("update T set NAME='changed' where INDEX='1'");
  {
    // A second connection waits for the first one's transaction, so look at the file after it.
    db_.reset();
  }
  CAdabasDB again;
  again.Connect("quarn", "", "", "");
  ASSERT_EQ(again.SQLSelect(0, "select NAME from T where INDEX='1'"), 1);
  EXPECT_EQ(again.GetField(0, "NAME")->StrValue, "changed");
}

}  // namespace
