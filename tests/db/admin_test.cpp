// The operator's tool quarn-admin, run as a program against a fresh SQLite shop.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "db/backend.h"

namespace {

struct AdminRun {
  int status;
  std::string out;
};

/* Runs quarn-admin through the shell with DBROOT set, input on standard input. */
AdminRun admin(const std::string& dbroot, const std::string& args, const std::string& input = "") {
  const std::string command = "printf '%b' '" + input + "' | env -u QUARN_DATABASE -u QUARN_CONF_FILE DBROOT='" +
                              dbroot + "' QUARN_CONF_FILE=/nonexistent '" + QUARN_ADMIN_PATH + "' " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  AdminRun r{-1, ""};
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class Admin : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/quarn-admin-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(Admin, InitCreatesTheShopOnceAndThenChangesNothing) {
  const AdminRun first = admin(dir_, "init");
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("created SESSIONS\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("17 of 17 tables created"), std::string::npos) << first.out;
  const AdminRun again = admin(dir_, "init");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "all 17 tables of the shop exist already; nothing changed\n");
}

TEST_F(Admin, PasswdStoresAHash) {
  ASSERT_EQ(admin(dir_, "init").status, 0);
  {
    std::string error;
    auto b = db::open_sqlite(dir_ + "/quarn.db", &error);
    ASSERT_TRUE(b) << error;
    ASSERT_EQ(b->execute("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP) values ('1', 'anna', 'old', '1')", {}),
              db::kOk);
    ASSERT_EQ(b->commit(), db::kOk);
  }
  const AdminRun set = admin(dir_, "passwd anna", "s3cret\\n");
  EXPECT_EQ(set.status, 0) << set.out;
  std::string error;
  auto b = db::open_sqlite(dir_ + "/quarn.db", &error);
  ASSERT_TRUE(b) << error;
  std::unique_ptr<db::Cursor> c;
  ASSERT_EQ(b->query("select PASSWORD from CUSTOMERS where LOGIN='anna'", {}, &c), db::kOk);
  db::Row row;
  ASSERT_EQ(c->fetch_first(&row), db::kOk);
  EXPECT_EQ(row[0].rfind("$y$", 0), 0u) << row[0];
  EXPECT_EQ(row[0].find("s3cret"), std::string::npos);
  c.reset();
  b.reset();

  EXPECT_EQ(admin(dir_, "passwd nobody", "x\\n").status, 1);
  EXPECT_EQ(admin(dir_, "passwd anna", "\\n").status, 1);  // an empty password is refused
}

TEST_F(Admin, UsageAndMissingSettings) {
  EXPECT_EQ(admin(dir_, "").status, 2);
  EXPECT_EQ(admin(dir_, "frobnicate").status, 2);
  const AdminRun help = admin(dir_, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("passwd LOGIN"), std::string::npos);
  EXPECT_EQ(admin("", "init").status, 1);  // no DBROOT
}

TEST_F(Admin, SqlRunsAScriptAllOrNothing) {
  ASSERT_EQ(admin(dir_, "init").status, 0);
  /* Runs a script given as a file (the shell would mangle its quotes on the command line). */
  auto script = [&](const std::string& text) {
    const std::string path = dir_ + "/script.sql";
    FILE* f = fopen(path.c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return admin(dir_, "sql " + path);
  };
  // Statements end with ";" at a line end: a ";" inside a literal in mid-line
  // does not end one, a statement may span lines, "--" lines are comments.
  const AdminRun ok = script(
      "-- two customers\n"
      "insert into CUSTOMERS (INDEX, LOGIN) values ('1', 'a;b');\n"
      "insert into CUSTOMERS (INDEX, LOGIN)\n  values ('2', 'c');  \n"
      "update CUSTOMERS set LOGIN='none' where LOGIN='nobody';\n"
      "select INDEX, LOGIN from CUSTOMERS order by INDEX");
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_EQ(ok.out, "1\ta;b\n2\tc\nstatements run: 3\n");
  // A failing statement leaves the database as it was, and says where it failed.
  const AdminRun bad = script("delete from CUSTOMERS;\ninsert into NOSUCHTABLE values (1);\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("line 2: "), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("nothing was changed"), std::string::npos) << bad.out;
  EXPECT_EQ(admin(dir_, "sql", "select count(*) from CUSTOMERS").out, "2\n");
  // A duplicate key is a failure too.
  EXPECT_EQ(script("insert into SESSIONS (INDEX) values ('s');\ninsert into SESSIONS (INDEX) values ('s');").status, 1);
  EXPECT_EQ(admin(dir_, "sql", "select count(*) from SESSIONS").out, "0\n");
  EXPECT_EQ(admin(dir_, "sql " + dir_ + "/missing.sql").status, 1);
}

}  // namespace
