/*
** A fresh shop for each request test: a temporary database (a SQLite file
** in its own database root, or a new PostgreSQL database) with the tables
** made by `quarn-admin init`, a template root holding the test's templates,
** and the settings that point the real quarn program at both.  The backend
** is the test's parameter; PostgreSQL cases are skipped with a message when
** no server was provided (scripts/with-postgres.sh provides one).
**
** Requests run the real program in a CGI sandbox; the database is prepared
** and inspected through the real backends, each time in a transaction of
** its own that is finished before the next request starts (SQLite holds
** its write lock for a whole transaction).
*/
#ifndef QUARN_TESTS_REQUEST_SHOP_FIXTURE_H
#define QUARN_TESTS_REQUEST_SHOP_FIXTURE_H

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/backend.h"
#include "tests/support/cgi_run.h"

namespace shoptest {

enum class BackendKind { SQLite, PostgreSQL };

inline void PrintTo(BackendKind kind, std::ostream* os) {
  *os << (kind == BackendKind::SQLite ? "SQLite" : "PostgreSQL");
}

inline const std::string kHeader = "Content-type: text/html\n\n";

/* The whole page of HTMLError with this message, header included. */
std::string error_page(std::string_view message);

/* The expiry page for a shop whose base URL is baseref. */
std::string expired_page(std::string_view baseref);

/* The page of a missing required setting (its name without the prefix). */
std::string missing_setting_page(std::string_view name);

/* name=value pairs joined with "&", each part percent-encoded as a browser sends a form. */
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

/* A decimal text as a number; -1 (and a test failure) when it is not one. */
long to_long(const std::string& text);

/* Local time t as YYYYMMDDHHMMSS, and as the 12 digits of the expiry cut-off. */
std::string stamp14(time_t t);
std::string stamp12(time_t t);

/* A finished program run. */
struct ProcessResult {
  int status = -1; /* exit status, or -signal */
  std::string output; /* standard output and standard error */
};

/* Runs a program with exactly this environment, feeding input to its standard input. */
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env, const std::string& input);

/* A temporary directory removed with everything in it. */
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class ShopTest : public ::testing::TestWithParam<BackendKind> {
 protected:
  /* Page base URL and program URL of the shop. */
  static constexpr const char* kBaseRef = "http://shop.example/base";
  static constexpr const char* kCgiBin = "/cgi-bin/quarn";

  void SetUp() override;

  /* Places (or replaces) a template below the template root; its old p-code file goes. */
  void put_template(const std::string& name, std::string_view text);

  /*
  ** The settings of this shop as (name, value) pairs: DBROOT, the
  ** QUARN_* settings, QUARN_DATABASE for PostgreSQL, QUARN_CONF_FILE
  ** naming a file that does not exist (so nothing leaks in from the
  ** machine's /etc/quarn.conf), and TZ when the test itself has one.
  */
  std::vector<std::pair<std::string, std::string>> settings() const;

  /* The request with every setting added (values already in it are kept). */
  CgiRequest with_settings(CgiRequest request) const;

  /* Runs quarn in a sandbox of its own with the settings added. */
  CgiResult run(const CgiRequest& request) const;
  /* Runs quarn exactly as given (no settings added). */
  CgiResult run_bare(const CgiRequest& request) const;

  /* Sets a customer's password with `quarn-admin passwd`; fails the test when the tool fails. */
  void set_password(const std::string& login, const std::string& password) const;

  /* A new connection to the shop database (its transaction begun); fails the test when none. */
  std::unique_ptr<db::Backend> connect() const;

  /* Runs statements in one transaction and commits; each must succeed. */
  void exec(std::string_view sql, const std::vector<std::string>& params = {}) const;

  /* All rows of a query (in a transaction of its own, committed). */
  std::vector<db::Row> rows(std::string_view sql, const std::vector<std::string>& params = {}) const;
  /* The first column of the only row; fails the test unless there is exactly one. */
  std::string value(std::string_view sql, const std::vector<std::string>& params = {}) const;
  long count(std::string_view table) const;

  /* The INDEX of every SESSIONS row, sorted. */
  std::vector<std::string> session_keys() const;

  /* Inserts a session row; last_used is its LASTUSAGE (and ENTRYTIME). */
  void add_session(const std::string& key, time_t last_used, bool old = false, int pages = 1) const;

  /* The test's parameter, unless the test chose its backend itself (tests registered one by one). */
  BackendKind backend() const { return chosen_backend_ ? *chosen_backend_ : GetParam(); }
  bool postgres() const { return backend() == BackendKind::PostgreSQL; }
  const std::string& template_root() const { return templates_.path(); }
  const std::string& dbroot() const { return dbroot_.path(); }
  const std::string& database_uri() const { return database_uri_; }

  /* Set by a test registered without a parameter, before SetUp. */
  std::optional<BackendKind> chosen_backend_;

 private:
  TempDir dbroot_;
  TempDir templates_;
  std::string database_uri_; /* PostgreSQL only */
};

/* Parameter names in test names: SQLite, PostgreSQL. */
std::string backend_name(const ::testing::TestParamInfo<BackendKind>& info);

}  // namespace shoptest

/* Runs a fixture's tests once per backend. */
#define QUARN_SHOP_BACKENDS(Fixture)                                                                  \
  INSTANTIATE_TEST_SUITE_P(Backends, Fixture,                                                         \
                           ::testing::Values(::shoptest::BackendKind::SQLite,                         \
                                             ::shoptest::BackendKind::PostgreSQL),                    \
                           ::shoptest::backend_name)

#endif
