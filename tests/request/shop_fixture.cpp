/*
** The fresh shop behind every request test: temporary directories, the
** schema made by the real quarn-admin, the settings of the shop, and
** direct access to its database through the real backends.
*/
#include "tests/request/shop_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/pg_run.h"

#ifndef QUARN_ADMIN_PATH
#error "QUARN_ADMIN_PATH must name the quarn-admin binary"
#endif

namespace fs = std::filesystem;

namespace shoptest {

std::string error_page(std::string_view message) {
  return kHeader + "<HTML><BODY>\n<H2>Quarn V1.0.3.1</H2>\n<B>" + std::string(message) + "</B>\n</BODY></HTML>\n";
}

std::string expired_page(std::string_view baseref) {
  return error_page("Diese Sitzung ist abgelaufen !<A HREF=\"" + std::string(baseref) +
                    "/\" TARGET=_parent>Zur\xFC" "ck zur Startseite</A>");
}

std::string missing_setting_page(std::string_view name) {
  return error_page("Die Variable " + std::string(name) + " ist nicht gesetzt ! Bitte editieren Sie '/etc/quarn.conf'");
}

namespace {

std::string local_format(time_t t, const char* format) {
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, format, &tm);
  return buf;
}

/* The user and password of a libpq URI (scheme://user:password@host...); empty when it has none. */
std::pair<std::string, std::string> uri_credentials(const std::string& uri) {
  const size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return {};
  const size_t start = scheme + 3;
  const size_t at = uri.find('@', start);
  const size_t slash = uri.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return {};
  const std::string userinfo = uri.substr(start, at - start);
  const size_t colon = userinfo.find(':');
  if (colon == std::string::npos) return {userinfo, ""};
  return {userinfo.substr(0, colon), userinfo.substr(colon + 1)};
}

/* A pipe whose ends close themselves. */
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  ~Pipe() {
    end(0);
    end(1);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void end(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
};

}  // namespace

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  static const char* const hex = "0123456789ABCDEF";
  auto encode = [](const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == '_') {
        out.push_back(char(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
      }
    }
    return out;
  };
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out.push_back('&');
    out += encode(name) + "=" + encode(value);
  }
  return out;
}

long to_long(const std::string& text) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  EXPECT_TRUE(!text.empty() && *end == '\0') << "not a number: " << text;
  return !text.empty() && *end == '\0' ? n : -1;
}

std::string stamp14(time_t t) { return local_format(t, "%Y%m%d%H%M%S"); }
std::string stamp12(time_t t) { return local_format(t, "%Y%m%d%H%M"); }

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env, const std::string& input) {
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  static const bool sigpipe_ignored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)sigpipe_ignored;

  Pipe in, out;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (dup2(in.fd[0], 0) < 0 || dup2(out.fd[1], 1) < 0 || dup2(out.fd[1], 2) < 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  in.end(0);
  out.end(1);
  /* The input is a line or two: it fits the pipe, so writing first cannot block on the output. */
  size_t written = 0;
  while (written < input.size()) {
    const ssize_t k = write(in.fd[1], input.data() + written, input.size() - written);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    written += size_t(k);
  }
  in.end(1);
  ProcessResult r;
  char buf[4096];
  for (;;) {
    const ssize_t k = read(out.fd[0], buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    r.output.append(buf, size_t(k));
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? -WTERMSIG(st) : -1000;
  return r;
}

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarnshop.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string backend_name(const ::testing::TestParamInfo<BackendKind>& info) {
  return info.param == BackendKind::SQLite ? "SQLite" : "PostgreSQL";
}

void ShopTest::SetUp() {
  if (postgres()) {
    if (!testpg::pg_available())
      GTEST_SKIP() << "PostgreSQL case skipped: no test server (set " << testpg::kUriVariable
                   << ", e.g. by running under scripts/with-postgres.sh, as `make test` does)";
    try {
      database_uri_ = testpg::pg_create_database();
    } catch (const std::exception& e) {
      FAIL() << "cannot create a PostgreSQL test database: " << e.what();
    }
  }
  std::vector<std::pair<std::string, std::string>> env = settings();
  const ProcessResult init = run_process({QUARN_ADMIN_PATH, "init"}, env, "");
  ASSERT_EQ(init.status, 0) << "quarn-admin init failed:\n" << init.output;
}

void ShopTest::put_template(const std::string& name, std::string_view text) {
  const fs::path p = fs::path(template_root()) / name;
  fs::create_directories(p.parent_path());
  testfiles::write_file(p, text);
  /*
  ** A rewritten template must never meet its old p-code: whether the loader
  ** sees the rewrite would depend on the file system's clock tick.  Without
  ** a p-code file the next request compiles, whatever the clock says.
  */
  fs::remove(p.string() + ".p");
}

std::vector<std::pair<std::string, std::string>> ShopTest::settings() const {
  std::vector<std::pair<std::string, std::string>> s = {
      {"DBROOT", dbroot()},
      {"QUARN_TEMPLATEROOT", template_root()},
      {"QUARN_CGIBIN", kCgiBin},
      {"QUARN_BASEREF", kBaseRef},
      {"QUARN_CONF_FILE", dbroot() + "/no-such-quarn.conf"},
  };
  if (postgres()) {
    const auto [user, password] = uri_credentials(database_uri_);
    s.emplace_back("QUARN_DATABASE", database_uri_);
    s.emplace_back("QUARN_DBUSER", user);
    s.emplace_back("QUARN_DBPASSWORD", password);
  } else {
    s.emplace_back("QUARN_DBUSER", "shop");
    s.emplace_back("QUARN_DBPASSWORD", "shop-password");
  }
  if (const char* tz = std::getenv("TZ")) s.emplace_back("TZ", tz);
  return s;
}

CgiRequest ShopTest::with_settings(CgiRequest request) const {
  for (const auto& [name, value] : settings()) {
    const bool given = std::any_of(request.env.begin(), request.env.end(),
                                   [&](const auto& kv) { return kv.first == name; });
    if (!given) request.set(name, value);
  }
  return request;
}

CgiResult ShopTest::run(const CgiRequest& request) const { return run_bare(with_settings(request)); }

CgiResult ShopTest::run_bare(const CgiRequest& request) const {
  CgiSandbox sandbox;
  return sandbox.run(request);
}

void ShopTest::set_password(const std::string& login, const std::string& password) const {
  const ProcessResult r = run_process({QUARN_ADMIN_PATH, "passwd", login}, settings(), password + "\n");
  ASSERT_EQ(r.status, 0) << "quarn-admin passwd " << login << " failed:\n" << r.output;
}

std::unique_ptr<db::Backend> ShopTest::connect() const {
  std::string error;
  std::unique_ptr<db::Backend> b = postgres() ? db::open_postgres(database_uri_, "", "", &error)
                                              : db::open_sqlite(dbroot() + "/quarn.db", &error);
  EXPECT_NE(b, nullptr) << "cannot open the shop database: " << error;
  return b;
}

void ShopTest::exec(std::string_view sql, const std::vector<std::string>& params) const {
  auto b = connect();
  if (!b) return;
  const int rc = b->execute(sql, params);
  ASSERT_GE(rc, 0) << sql << ": " << b->error_message();
  ASSERT_EQ(b->commit(), db::kOk) << b->error_message();
}

std::vector<db::Row> ShopTest::rows(std::string_view sql, const std::vector<std::string>& params) const {
  std::vector<db::Row> out;
  auto b = connect();
  if (!b) return out;
  {
    std::unique_ptr<db::Cursor> cursor;
    const int rc = b->query(sql, params, &cursor);
    EXPECT_EQ(rc, db::kOk) << sql << ": " << b->error_message();
    if (rc != db::kOk) return out;
    db::Row row;
    int f;
    while ((f = cursor->fetch_next(&row)) == db::kOk) out.push_back(row);
    EXPECT_EQ(f, db::kNoRow) << sql << ": " << b->error_message();
  }
  EXPECT_EQ(b->commit(), db::kOk) << b->error_message();
  return out;
}

std::string ShopTest::value(std::string_view sql, const std::vector<std::string>& params) const {
  const std::vector<db::Row> r = rows(sql, params);
  EXPECT_EQ(r.size(), 1u) << sql;
  if (r.size() != 1 || r[0].empty()) return "<no single value>";
  return r[0][0];
}

long ShopTest::count(std::string_view table) const {
  return to_long(value("select count(*) from " + std::string(table)));
}

std::vector<std::string> ShopTest::session_keys() const {
  std::vector<std::string> keys;
  for (const db::Row& r : rows("select INDEX from SESSIONS")) keys.push_back(r.at(0));
  std::sort(keys.begin(), keys.end());
  return keys;
}

void ShopTest::add_session(const std::string& key, time_t last_used, bool old, int pages) const {
  const std::string t = stamp14(last_used);
  exec(std::string("insert into SESSIONS (INDEX, ENTRYTIME, LASTUSAGE, REFERER, TOTALPAGES, USERIP, GATEWAY, OLD) "
                   "values (?, ?, ?, '', ?, '127.0.0.1', 'localhost', ") +
           (old ? "TRUE" : "FALSE") + ")",
       {key, t, t, std::to_string(pages)});
}

}  // namespace shoptest
