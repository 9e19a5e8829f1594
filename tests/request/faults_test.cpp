/*
** Faults around a request, and how the request ends: with a clean page in
** the shop's own words, nothing of its work half committed, and the next
** request working once the fault is gone.
**
**   SQLite        the database file read-only, the database directory
**                 missing, the database locked beyond the busy timeout,
**                 the disk full while committing and while writing
**   PostgreSQL    the server stopped in the middle of a run, then started
**                 again (a private server of the test's own)
**   both          the template directory not writable (the p-code cannot
**                 be written), the compiler missing
**
** Read-only files and directories and the small full file system are
** mounts (a read-only bind of the path onto itself, a size-limited tmpfs)
** made in a mount namespace of the test process's own, so that even a
** killed test leaves none behind; each is undone at the end of its test.
** Where mounting is not permitted, a test that needs it is skipped with a
** message (a test run by another user than root makes paths read-only by
** their permissions instead).
*/
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/request/shop_fixture.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace shoptest {
namespace {

const std::string kUnavailable =
    "Der Shop ist zur Zeit nicht erreichbar ! Bitte versuchen Sie es sp\xE4ter noch einmal.";
const std::string kCompilerMissing =
    "Die Seite kann zur Zeit nicht \xFC" "bersetzt werden: der Compiler qnl-compile fehlt ! "
    "Bitte versuchen Sie es sp\xE4ter noch einmal.";
const std::string kPcodeNotWritten =
    "Die Seite kann zur Zeit nicht \xFC" "bersetzt werden: ihr P-Code kann nicht geschrieben werden ! "
    "Bitte versuchen Sie es sp\xE4ter noch einmal.";

/* What an unreachable database shows: an alert without details, then the unavailable page. */
const std::string kConnectFailedPage =
    kHeader +
    "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error - ADABAS\\n"
    "cannot connect to the database; see the web server's error log\\n\")\n</SCRIPT>\n" +
    error_page(kUnavailable).substr(kHeader.size());

/*
** The database's message when out is exactly the page of a failed commit:
** the header, one alert reporting the statement COMMIT, the unavailable
** page.  No value when out is anything else.
*/
std::optional<std::string> commit_failed_message(const std::string& out) {
  const std::string head = kHeader + "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error - ADABAS\\n";
  const std::string tail = "\\nCOMMIT\")\n</SCRIPT>\n" + error_page(kUnavailable).substr(kHeader.size());
  if (out.size() < head.size() + tail.size() || out.compare(0, head.size(), head) != 0 ||
      out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
    return std::nullopt;
  std::string message = out.substr(head.size(), out.size() - head.size() - tail.size());
  if (message.find("</SCRIPT>") != std::string::npos) return std::nullopt;
  return message;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/*
** Runs request in a thread of its own and, once it has opened the FIFO for
** reading (its template waits there in %%include), runs between, then
** lets the request go on and waits for its end.  False, with the
** request's outcome in *result all the same, when the request ended (or a
** minute passed) without reaching the FIFO; between has not run then.
*/
bool run_pausing_at(const std::string& fifo, const std::function<CgiResult()>& request,
                    const std::function<void()>& between, CgiResult* result) {
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    *result = request();
    finished = true;
  });
  int writer = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (writer < 0 && !finished && std::chrono::steady_clock::now() < deadline) {
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (writer >= 0) {
    try {
      between();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "while the request waited: " << e.what();
    }
    EXPECT_EQ(write(writer, "-", 1), 1);
    close(writer);
  }
  worker.join();
  return writer >= 0;
}

/*
** Mounts need a namespace of their own: made once per process when the
** process may (it then also keeps the test's mounts from reaching the
** machine's namespace).  Empty when it worked, else the reason.
*/
const std::string& private_mounts() {
  static const std::string why = []() -> std::string {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("making the mounts private: ") + std::strerror(errno);
    return std::string();
  }();
  return why;
}

/* A mount of the test's, undone (also when the test fails) when it goes out of scope. */
class Mount {
 public:
  Mount() = default;
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount() { undo(); }

  /* A tmpfs of the given size on dir; false with *why when the machine does not allow it. */
  bool tmpfs(const std::string& dir, size_t bytes, std::string* why) {
    if (!private_mounts().empty()) return refused(private_mounts(), why);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("quarn-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      return refused("mount -t tmpfs: " + std::string(std::strerror(errno)), why);
    target_ = dir;
    return true;
  }

  /*
  ** path (a file or a directory) made read-only where it is: for root, by
  ** binding it onto itself read-only (root writes whatever the permissions
  ** say); for other users, by taking its write permissions away.
  */
  bool read_only(const std::string& path, std::string* why) {
    if (geteuid() != 0) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || chmod(path.c_str(), st.st_mode & 07555) != 0)
        return refused("chmod " + path + ": " + std::strerror(errno), why);
      chmod_path_ = path;
      mode_ = st.st_mode & 07777;
      return true;
    }
    if (!private_mounts().empty()) return refused(private_mounts(), why);
    if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return refused("mount --bind: " + std::string(std::strerror(errno)), why);
    target_ = path;
    if (mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      const std::string reason = std::strerror(errno);
      undo();
      return refused("mount -o remount,bind,ro: " + reason, why);
    }
    return true;
  }

  void undo() {
    if (!target_.empty()) {
      if (umount2(target_.c_str(), 0) != 0) {
        ADD_FAILURE() << "umount " << target_ << ": " << std::strerror(errno) << " (detached instead)";
        umount2(target_.c_str(), MNT_DETACH);
      }
      target_.clear();
    }
    if (!chmod_path_.empty()) {
      chmod(chmod_path_.c_str(), mode_);
      chmod_path_.clear();
    }
  }

 private:
  static bool refused(const std::string& reason, std::string* why) {
    *why = reason;
    return false;
  }

  std::string target_;
  std::string chmod_path_;
  mode_t mode_ = 0;
};

/* ---- SQLite ------------------------------------------------------------ */

class SqliteFault : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    put_template("page.htm", "PAGE %%var[\"ID\"]");
  }

  std::string db_file() const { return dbroot() + "/quarn.db"; }
  std::string filler() const { return dbroot() + "/filler"; }

  bool database_on_small_disk(Mount& mount, size_t fs_bytes, size_t leave_free, std::string* why);

  /* The TOTALPAGES of a session. */
  long pages(const std::string& key) const {
    return to_long(value("select TOTALPAGES from SESSIONS where INDEX=?", {key}));
  }
};

/*
** Every request writes (a new session, or the refresh of its session), so
** a database that can only be read is one the shop cannot work with: a
** first visit and a refresh both get the unavailable page, never the
** expiry page.
*/
TEST_P(SqliteFault, ReadOnlyDatabaseFile) {
  const std::string key = "8000000000000000001";
  add_session(key, time(nullptr), false, 3);
  const std::vector<std::string> before = session_keys();
  {
    Mount read_only;
    std::string why;
    if (!read_only.read_only(db_file(), &why)) GTEST_SKIP() << "cannot make the database file read-only: " << why;

    const CgiResult first = run(CgiRequest::get("HTML=page.htm"));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, kConnectFailedPage);
    EXPECT_TRUE(contains(first.err, "quarn: cannot connect to the shop database: the database file can only be read: " +
                                        db_file()))
        << first.err;

    const CgiResult refresh = run(CgiRequest::get("HTML=page.htm&ID=" + key));
    EXPECT_EQ(refresh.status, 0) << refresh.err;
    EXPECT_EQ(refresh.out, kConnectFailedPage);
  }
  EXPECT_EQ(session_keys(), before) << "a session was made";
  EXPECT_EQ(pages(key), 3) << "the refresh was committed";

  const CgiResult again = run(CgiRequest::get("HTML=page.htm&ID=" + key));
  EXPECT_EQ(again.out, kHeader + "PAGE " + key) << again.err;
  EXPECT_EQ(pages(key), 4);
}

/* The database root is gone: nothing is made in its place, and the shop works again once it is back. */
TEST_P(SqliteFault, MissingDatabaseDirectory) {
  const std::string away = dbroot() + ".away";
  fs::rename(dbroot(), away);
  struct PutBack {
    std::string from, to;
    ~PutBack() {
      std::error_code ec;
      if (fs::exists(from, ec)) fs::rename(from, to, ec);
    }
  } put_back{away, dbroot()};

  const CgiResult res = run(CgiRequest::get("HTML=page.htm"));
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kConnectFailedPage);
  EXPECT_TRUE(contains(res.err, "quarn: cannot connect to the shop database: ")) << res.err;
  EXPECT_FALSE(contains(res.out, dbroot())) << "the page names the server's path";
  EXPECT_FALSE(fs::exists(dbroot())) << "the database directory was made again";

  fs::rename(away, dbroot());
  EXPECT_EQ(count("SESSIONS"), 0) << "a session was committed";
  const CgiResult again = run(CgiRequest::get("HTML=page.htm"));
  EXPECT_EQ(again.out.rfind(kHeader + "PAGE ", 0), 0u) << again.out << again.err;
  EXPECT_EQ(count("SESSIONS"), 1);
}

/*
** Another process holds the write lock for longer than the request waits
** (QUARN_BUSYTIMEOUT, here a fifth of a second): the request gives up with
** the unavailable page, well before the default wait of ten seconds.
*/
TEST_P(SqliteFault, LockedBeyondTheBusyTimeout) {
  {
    std::unique_ptr<db::Backend> holder = connect(); /* its transaction (BEGIN IMMEDIATE) holds the write lock */
    ASSERT_NE(holder, nullptr);

    CgiRequest r = CgiRequest::get("HTML=page.htm");
    r.set("QUARN_BUSYTIMEOUT", "200");
    r.timeout_seconds = 8;
    const CgiResult res = run(r);
    EXPECT_FALSE(res.timed_out) << "the request waited longer than its busy timeout";
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, kConnectFailedPage);
    EXPECT_TRUE(contains(res.err, "quarn: cannot connect to the shop database: database is locked")) << res.err;
  } /* the holder's transaction ends without a commit */

  EXPECT_EQ(count("SESSIONS"), 0) << "the locked-out request committed a session";
  const CgiResult again = run(CgiRequest::get("HTML=page.htm"));
  EXPECT_EQ(again.out.rfind(kHeader + "PAGE ", 0), 0u) << again.out << again.err;
  EXPECT_EQ(count("SESSIONS"), 1);
}

/*
** The database moved onto a tmpfs of fs_bytes over the database root, and a
** filler file that leaves only leave_free bytes; false with *why where the
** machine allows no such mount.  The table FILLER (INDEX, BODY) is there
** for the request to write.
*/
bool SqliteFault::database_on_small_disk(Mount& mount, size_t fs_bytes, size_t leave_free, std::string* why) {
  exec("create table FILLER (INDEX varchar(20), BODY varchar(2000))");
  /* The shop leaves its write-ahead log beside the database; a plain
     connection's close checkpoints it into the file and removes it. */
  sqlite3* plain = nullptr;
  sqlite3_open_v2(db_file().c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(plain, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
  sqlite3_close(plain);
  std::string image;
  if (!testfiles::read_file(db_file(), image) || fs::exists(db_file() + "-wal")) {
    ADD_FAILURE() << "the database file cannot be copied (still open somewhere?)";
    return false;
  }
  if (!mount.tmpfs(dbroot(), fs_bytes, why)) return false;
  testfiles::write_file(db_file(), image);

  struct statvfs vfs;
  EXPECT_EQ(statvfs(dbroot().c_str(), &vfs), 0) << std::strerror(errno);
  const uint64_t free_bytes = uint64_t(vfs.f_bavail) * vfs.f_frsize;
  EXPECT_GT(free_bytes, leave_free);
  const std::string chunk(65536, '\0');
  std::ofstream f(filler(), std::ios::binary);
  for (uint64_t left = free_bytes > leave_free ? free_bytes - leave_free : 0; left > 0;) {
    const size_t n = size_t(std::min<uint64_t>(left, chunk.size()));
    f.write(chunk.data(), std::streamsize(n));
    left -= n;
  }
  f.close();
  EXPECT_TRUE(f.good()) << "the filler could not be written";
  return true;
}

/*
** The disk fills up while the request commits: its page, which says its
** work was saved, is taken back for the unavailable page; the database
** keeps its state before the request (SQLite's atomic commit), and once
** there is room again the same request works.  The filler leaves room for
** the -shm file (32 kB), not for the request's work: about 600 kB, which
** stays in SQLite's page cache until the commit.
*/
TEST_P(SqliteFault, DiskFullWhileCommitting) {
  const std::string key = "8000000000000000002";
  add_session(key, time(nullptr), false, 5);
  put_template("save.htm", "%%FOR[1, 400]%%eval[%%dbsql[\"insert into FILLER (INDEX, BODY) values ('?', '?')\", "
                           "%%VAL_FOR, \"" + std::string(1500, 'x') + "\"]]%%NEXT\nSAVED\n");
  Mount small;
  std::string why;
  const bool mounted = database_on_small_disk(small, 4 << 20, 96 << 10, &why);
  ASSERT_FALSE(HasFailure());
  if (!mounted) GTEST_SKIP() << "cannot make a small file system: " << why;

  const CgiResult full = run(CgiRequest::get("HTML=save.htm&ID=" + key));
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(commit_failed_message(full.out), std::optional<std::string>("database or disk is full"))
      << full.out.substr(0, 2000);
  EXPECT_TRUE(contains(full.err, "quarn: cannot commit the request's work: database or disk is full")) << full.err;

  fs::remove(filler());
  EXPECT_EQ(value("pragma integrity_check"), "ok");
  EXPECT_EQ(count("FILLER"), 0) << "part of the request's work was committed";
  EXPECT_EQ(pages(key), 5) << "the session refresh was committed";

  const CgiResult again = run(CgiRequest::get("HTML=save.htm&ID=" + key));
  EXPECT_EQ(again.out, kHeader + std::string(400, '1') + "\nSAVED\n") << again.err;
  EXPECT_EQ(count("FILLER"), 400);
  EXPECT_EQ(pages(key), 6);
}

/*
** The disk fills up before the commit: the request writes more than
** SQLite's page cache holds (12 MB), so SQLite writes to the file while
** statements run, and the statement that meets the full disk fails; SQLite
** rolls the whole transaction back then.  Space comes free again while the
** request goes on (the template waits at a FIFO after the failure, and the
** test removes the filler meanwhile): the row the template writes after
** it must not be committed on its own, without the work before it.  The
** page is the unavailable page, and nothing of the request is kept.  The
** request is a first visit: a refresh would leave its session's row open
** in a cursor, which keeps SQLite's error for every later statement.
*/
TEST_P(SqliteFault, DiskFullWhileWriting) {
  const std::string key = "8000000000000000004";
  add_session(key, time(nullptr), false, 5);
  TempDir fifo_dir;
  const std::string fifo = fifo_dir.path() + "/pause";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  put_template("save.htm",
               "%%tmpvar[\"FULL\", \"no\"]%%FOR[1, 8000]%%IF[%%var[\"FULL\"] = \"no\"]"
               "%%IF[NOT %%dbsql[\"insert into FILLER (INDEX, BODY) values ('?', '?')\", %%VAL_FOR, \"" +
                   std::string(1500, 'x') + "\"]]%%tmpvar[\"FULL\", \"yes\"]%%ENDIF%%ENDIF%%NEXT\n"
               "%%IF[%%var[\"FULL\"] = \"yes\"]%%include[\"" + fifo + "\"]%%ENDIF\n"
               "%%eval[%%dbsql[\"insert into FILLER (INDEX, BODY) values ('last', 'x')\"]]SAVED\n");
  Mount small;
  std::string why;
  const bool mounted = database_on_small_disk(small, 16 << 20, 3 << 20, &why);
  ASSERT_FALSE(HasFailure());
  if (!mounted) GTEST_SKIP() << "cannot make a small file system: " << why;

  CgiResult full;
  EXPECT_TRUE(run_pausing_at(
      fifo, [&] { return run(CgiRequest::get("HTML=save.htm")); }, [&] { fs::remove(filler()); }, &full))
      << "no statement met the full disk:\n" << full.out.substr(0, 2000);
  fs::remove(filler());
  EXPECT_EQ(full.status, 0) << full.err;
  const std::optional<std::string> message = commit_failed_message(full.out);
  EXPECT_EQ(message, std::optional<std::string>("transaction rolled back: database or disk is full"))
      << full.out.substr(0, 2000);
  EXPECT_TRUE(contains(full.err, "quarn: cannot commit the request's work: transaction rolled back: "
                                 "database or disk is full"))
      << full.err;

  EXPECT_EQ(value("pragma integrity_check"), "ok");
  EXPECT_EQ(count("FILLER"), 0) << "part of the request's work was committed";
  EXPECT_EQ(session_keys(), std::vector<std::string>{key}) << "the first visit's session was committed";

  const CgiResult again = run(CgiRequest::get("HTML=page.htm&ID=" + key));
  EXPECT_EQ(again.out, kHeader + "PAGE " + key) << again.err;
  EXPECT_EQ(pages(key), 6);
}

INSTANTIATE_TEST_SUITE_P(Backends, SqliteFault, ::testing::Values(BackendKind::SQLite), backend_name);

/* ---- Compiling on demand: both backends ---------------------------------- */

class CompileFault : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    put_template("page.htm", "PAGE %%VERSION");
    add_session(kIdle, time(nullptr) - 3600);
  }

  /*
  ** Nothing of a request that ended before its template ran is committed;
  ** only the session upkeep before it, which commits on its own, is kept.
  */
  void expect_nothing_committed() const {
    EXPECT_EQ(session_keys(), std::vector<std::string>{kIdle}) << "the first visit's session was committed";
    EXPECT_EQ(value("select OLD from SESSIONS where INDEX=?", {kIdle}), "1") << "the session upkeep was lost";
  }

  /* An idle session that the request's upkeep expires. */
  static constexpr const char* kIdle = "8000000000000000003";
};

TEST_P(CompileFault, TemplateDirectoryNotWritable) {
  {
    Mount read_only;
    std::string why;
    if (!read_only.read_only(template_root(), &why))
      GTEST_SKIP() << "cannot make the template directory read-only: " << why;
    const CgiResult res = run(CgiRequest::get("HTML=page.htm"));
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, error_page(kPcodeNotWritten));
    EXPECT_TRUE(contains(res.err, "qnl-compile: cannot write " + template_root() + "/page.htm.p: ")) << res.err;
    EXPECT_TRUE(contains(res.err, "quarn: the p-code of " + template_root() + "/page.htm cannot be written"))
        << res.err;
  }
  EXPECT_FALSE(fs::exists(template_root() + "/page.htm.p"));
  expect_nothing_committed();

  const CgiResult again = run(CgiRequest::get("HTML=page.htm"));
  EXPECT_EQ(again.out, kHeader + "PAGE 1.0") << again.err;
  EXPECT_TRUE(fs::exists(template_root() + "/page.htm.p"));
}

/* Without the compiler beside quarn; the messages of an earlier compile stay off the page. */
TEST_P(CompileFault, CompilerMissing) {
  CgiSandbox box;
  const std::string compiler = box.dir() + "/qnl-compile";
  ASSERT_TRUE(fs::remove(compiler));
  box.put_file("error.qnl", "Error in Line 7\nsomething old ");

  const CgiResult res = box.run(with_settings(CgiRequest::get("HTML=page.htm")));
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, error_page(kCompilerMissing));
  EXPECT_TRUE(contains(res.err, "quarn: cannot start the compiler qnl-compile in " + box.dir() + ": " +
                                    std::strerror(ENOENT)))
      << res.err;
  EXPECT_FALSE(fs::exists(template_root() + "/page.htm.p"));
  expect_nothing_committed();

  fs::create_symlink(QNL_COMPILE_PATH, compiler);
  const CgiResult again = box.run(with_settings(CgiRequest::get("HTML=page.htm")));
  EXPECT_EQ(again.out, kHeader + "PAGE 1.0") << again.err;
  EXPECT_TRUE(fs::exists(template_root() + "/page.htm.p"));
}

QUARN_SHOP_BACKENDS(CompileFault);

/* ---- PostgreSQL stopped and started again --------------------------------- */

/* The newest PostgreSQL server programs under /usr/lib/postgresql; empty when there are none. */
std::string postgres_bindir() {
  glob_t g;
  std::string found;
  if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) {
      const std::string dir = fs::path(g.gl_pathv[i]).parent_path().string();
      if (access((dir + "/initdb").c_str(), X_OK) == 0) found = dir; /* glob sorts: the newest wins */
    }
  }
  globfree(&g);
  return found;
}

/* A port on the loopback that nobody listens on just now. */
int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

/*
** A PostgreSQL server of the test's own, as scripts/with-postgres.sh makes
** the suite's (which must not be stopped): a data directory in a temporary
** directory, trust authentication for the superuser quarn on the loopback,
** a free port.  PostgreSQL refuses to run as root, so root runs it as the
** user postgres.  Stopped (immediately) and removed with the object.
*/
class PrivatePostgres {
 public:
  ~PrivatePostgres() {
    if (started_) stop();
    if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }

  /* Makes and starts the server; false with *why when it cannot. */
  bool start_new(const std::string& bindir, std::string* why) {
    bindir_ = bindir;
    /* Under /tmp: root's own TMPDIR may be closed to the server's user. */
    char name[] = "/tmp/quarn-pgfault.XXXXXX";
    if (!mkdtemp(name)) {
      *why = std::string("mkdtemp: ") + std::strerror(errno);
      return false;
    }
    dir_ = name;
    if (geteuid() == 0) {
      const struct passwd* user = getpwnam("postgres");
      if (!user) {
        *why = "no user postgres to run the server as (it comes with the Debian package postgresql)";
        return false;
      }
      as_server_ = "runuser -u postgres -- ";
      if (chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
        *why = "chown to the user postgres: " + std::string(std::strerror(errno));
        return false;
      }
    }
    if (!shell(as_server_ + bindir_ + "/initdb -D " + data() + " -U quarn --auth=trust -E UTF8 --locale=C --no-sync " +
               "--no-instructions", why))
      return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = free_port();
      if (port_ > 0 && start(why)) return true;
    }
    return false;
  }

  /* Starts the stopped server again on its port. */
  bool start(std::string* why) {
    started_ = shell(as_server_ + bindir_ + "/pg_ctl -D " + data() + " -l " + dir_ + "/server.log -w -t 60 " +
                         "-o \"-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                         " -c unix_socket_directories='" + dir_ + "' -c fsync=off -c max_connections=20\" start",
                     why);
    std::string log;
    if (!started_ && testfiles::read_file(dir_ + "/server.log", log)) *why += "\nserver log:\n" + log;
    return started_;
  }

  /* Stops the server at once (running sessions are cut off, as in a crash). */
  bool stop(std::string* why = nullptr) {
    std::string ignored;
    const bool ok =
        shell(as_server_ + bindir_ + "/pg_ctl -D " + data() + " -m immediate -w stop", why ? why : &ignored);
    if (ok) started_ = false;
    return ok;
  }

  std::string uri() const { return "postgresql://quarn@127.0.0.1:" + std::to_string(port_) + "/postgres"; }

 private:
  std::string data() const { return dir_ + "/data"; }

  /* Runs a command line from the data's parent; false with its output in *why when it fails. */
  bool shell(const std::string& command, std::string* why) {
    const ProcessResult r = run_process({"/bin/sh", "-c", "cd '" + dir_ + "' && " + command + " 2>&1"},
                                        {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, "");
    if (r.status == 0) return true;
    *why = command + " (status " + std::to_string(r.status) + "): " + r.output;
    return false;
  }

  std::string dir_;
  std::string bindir_;
  std::string as_server_;
  int port_ = -1;
  bool started_ = false;
};

class PostgresFault : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bindir = postgres_bindir();
    if (bindir.empty())
      GTEST_SKIP() << "no PostgreSQL server programs under /usr/lib/postgresql (scripts/install-deps.sh installs them)";
    std::string why;
    ASSERT_TRUE(server_.start_new(bindir, &why)) << why;
    const ProcessResult init = run_process({QUARN_ADMIN_PATH, "init"}, settings(), "");
    ASSERT_EQ(init.status, 0) << "quarn-admin init failed:\n" << init.output;
    exec("create table NOTES (INDEX varchar(20) primary key, BODY varchar(40))");
    testfiles::write_file(templates_.path() + "/note.htm",
                          "%%eval[%%dbsql[\"insert into NOTES (INDEX, BODY) values ('?', 'x')\", %%var[\"N\"]]]NOTED");
  }

  std::vector<std::pair<std::string, std::string>> settings() const {
    return {{"DBROOT", templates_.path()},
            {"QUARN_TEMPLATEROOT", templates_.path()},
            {"QUARN_CGIBIN", "/cgi-bin/quarn"},
            {"QUARN_BASEREF", "http://shop.example/base"},
            {"QUARN_CONF_FILE", templates_.path() + "/no-such-quarn.conf"},
            {"QUARN_DATABASE", server_.uri()},
            {"QUARN_DBUSER", "quarn"},
            {"QUARN_DBPASSWORD", "unused"}};
  }

  CgiResult run(const std::string& query) const {
    CgiRequest r = CgiRequest::get(query);
    for (const auto& [name, value] : settings()) r.set(name, value);
    return run_cgi(r);
  }

  std::unique_ptr<db::Backend> connect() const {
    std::string error;
    std::unique_ptr<db::Backend> b = db::open_postgres(server_.uri(), "", "", &error);
    EXPECT_NE(b, nullptr) << error;
    return b;
  }

  void exec(const std::string& sql) const {
    auto b = connect();
    if (!b) return;
    ASSERT_GE(b->execute(sql, {}), 0) << sql << ": " << b->error_message();
    ASSERT_EQ(b->commit(), db::kOk) << b->error_message();
  }

  /* The first column of every row of a query. */
  std::vector<std::string> column(const std::string& sql) const {
    std::vector<std::string> out;
    auto b = connect();
    if (!b) return out;
    std::unique_ptr<db::Cursor> cursor;
    EXPECT_EQ(b->query(sql, {}, &cursor), db::kOk) << b->error_message();
    if (!cursor) return out;
    db::Row row;
    while (cursor->fetch_next(&row) == db::kOk) out.push_back(row.at(0));
    return out;
  }

  PrivatePostgres server_;
  TempDir templates_;
};

/*
** The server stops while a request is inside its template (the request
** waits for the test at a FIFO that %%include reads), then between
** requests, and starts again.  The interrupted request has its page taken
** back for the unavailable page and keeps nothing; a request while the
** server is down gets the unavailable page; after the start, a new request
** connects anew and works.
*/
TEST_F(PostgresFault, ServerStoppedInTheMiddleOfARunAndStartedAgain) {
  const CgiResult first = run("HTML=note.htm&N=first");
  ASSERT_EQ(first.out, kHeader + "1NOTED") << first.err;

  const std::string fifo = templates_.path() + "/pause";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  testfiles::write_file(templates_.path() + "/paused.htm",
                        "%%eval[%%dbsql[\"insert into NOTES (INDEX, BODY) values ('second', 'x')\"]]"
                        "%%include[\"" + fifo + "\"]NOTED");
  CgiResult cut;
  bool stopped = false;
  std::string why;
  ASSERT_TRUE(run_pausing_at(
      fifo, [&] { return run("HTML=paused.htm"); }, [&] { stopped = server_.stop(&why); }, &cut))
      << "the request never reached the FIFO:\n" << cut.out << cut.err;
  ASSERT_TRUE(stopped) << why;

  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_TRUE(commit_failed_message(cut.out).has_value()) << cut.out;
  EXPECT_FALSE(contains(cut.out, "NOTED")) << cut.out;
  EXPECT_TRUE(contains(cut.err, "quarn: cannot commit the request's work: ")) << cut.err;

  const CgiResult down = run("HTML=note.htm&N=down");
  EXPECT_EQ(down.out, kConnectFailedPage) << down.err;
  EXPECT_TRUE(contains(down.err, "quarn: cannot connect to the shop database: ")) << down.err;

  ASSERT_TRUE(server_.start(&why)) << why;
  const CgiResult again = run("HTML=note.htm&N=again");
  EXPECT_EQ(again.out, kHeader + "1NOTED") << again.err;
  EXPECT_EQ(column("select INDEX from NOTES order by INDEX"), (std::vector<std::string>{"again", "first"}));
  EXPECT_EQ(column("select count(*) from SESSIONS"), std::vector<std::string>{"2"})
      << "a session of the interrupted request or of the one while the server was down was kept";
}

}  // namespace
}  // namespace shoptest
