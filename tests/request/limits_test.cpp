/*
** One request must not take the shop down: a template whose loop bound
** comes from the request is stopped at the run-time limit (QUARN_TIMELIMIT),
** gets a message, commits nothing, leaves no command of its running, and
** other visitors get their pages meanwhile.
*/
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/request/shop_data.h"

namespace shoptest {
namespace {

constexpr const char* kStopped = "<P><B>Die Seite wurde nach 2 Sekunden abgebrochen, weil sie zu lange lief. "
                                 "Es wurde nichts gespeichert.</B></P>\n";

class RequestLimits : public ShopData {
 protected:
  /* A request of session s with a time limit of two seconds. */
  CgiResult limited(const std::string& query, const std::string& session) const {
    CgiRequest r = CgiRequest::get(query + "&ID=" + session);
    r.set("QUARN_TIMELIMIT", "2");
    r.timeout_seconds = 30;
    return run(r);
  }

  long pages_of(const std::string& session) const {
    return to_long(value("select TOTALPAGES from SESSIONS where INDEX=?", {session}));
  }
};

TEST_P(RequestLimits, RunawayLoopsAreStoppedAndCommitNothing) {
  const std::string s = new_session();
  // A loop bound from the request, and a loop of step 0 (counting down from 10 to 1,
  // it never reaches the end): both run until stopped.
  // Before it loops, the page writes a row; the stop must take it back.
  put_template("bound.htm", "before%%dbupdate[\"update CUSTOMERS set TOTAL_REVENUE=99 where LOGIN='anna'\"]"
                            "%%FOR[1,%%toint[%%var[\"N\"]]]x%%NEXT after");
  put_template("step.htm", "before%%dbupdate[\"update CUSTOMERS set TOTAL_REVENUE=99 where LOGIN='anna'\"]"
                           "%%FOR[10,1,0]x%%NEXT after");
  for (const std::string query : {"HTML=bound.htm&N=2000000000", "HTML=step.htm"}) {
    SCOPED_TRACE(query);
    const long pages = pages_of(s);
    const auto start = std::chrono::steady_clock::now();
    const CgiResult r = limited(query, s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_GE(r.out.size(), std::string(kStopped).size());
    EXPECT_EQ(r.out.substr(0, kHeader.size() + 6), kHeader + "before");
    EXPECT_EQ(r.out.substr(r.out.size() - std::string(kStopped).size()), kStopped);
    EXPECT_EQ(r.out.find("after"), std::string::npos);
    EXPECT_LT(seconds, 10.0);
    // Nothing committed: neither the page's update nor the session's page count.
    EXPECT_EQ(std::stod(value("select TOTAL_REVENUE from CUSTOMERS where LOGIN='anna'")), 0.0);
    EXPECT_EQ(pages_of(s), pages);
  }
  // The next request of the session works.
  put_template("fine.htm", "fine");
  EXPECT_EQ(limited("HTML=fine.htm", s).out, kHeader + "fine");
}

TEST_P(RequestLimits, StoppedPageLeavesNoCommandRunning) {
  const std::string s = new_session();
  // The command writes its shell's process number, then waits far beyond the limit.
  const std::string pidfile = template_root() + "/command.pid";
  put_template("cmd.htm", "%%exec[\"echo $$ > " + pidfile + "; exec sleep 120\"]after");
  const auto start = std::chrono::steady_clock::now();
  const CgiResult r = limited("HTML=cmd.htm", s);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
  EXPECT_EQ(r.out, kHeader + kStopped);
  std::ifstream in(pidfile);
  long pid = 0;
  ASSERT_TRUE(in >> pid) << "the command did not start";
  // Killed with its process group; it may stay a zombie for a moment until reaped.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    gone = !stat || !(stat >> field >> field >> field) || field == "Z";
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "process " << pid << " still runs";
  if (!gone) kill(pid_t(pid), SIGKILL);
}

TEST_P(RequestLimits, OtherVisitorsGetTheirPagesWhileOneRunsAway) {
  if (postgres()) GTEST_SKIP() << "PostgreSQL has no database-wide write lock";
  const std::string runaway = new_session();
  const std::string other = new_session();
  // The page stores a session variable, so it runs holding the write lock.
  put_template("bound.htm", "%%setvar[\"SEEN\", 1]%%FOR[1,%%toint[%%var[\"N\"]]]x%%NEXT");
  put_template("fine.htm", "fine");
  std::thread t([&] { limited("HTML=bound.htm&N=2000000000", runaway); });
  // Wait until the runaway holds the write lock.
  sqlite3* probe = nullptr;
  ASSERT_EQ(sqlite3_open((dbroot() + "/quarn.db").c_str(), &probe), SQLITE_OK);
  bool locked = false;
  for (int i = 0; i < 200 && !locked; ++i) {
    locked = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
    if (!locked) {
      sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  sqlite3_close(probe);
  EXPECT_TRUE(locked) << "the runaway page never held the lock";
  const CgiResult r = limited("HTML=fine.htm", other);
  t.join();
  EXPECT_EQ(r.out, kHeader + "fine") << r.err;
}

/*
** A page that only reads runs without the write lock once its session is
** kept: while it loops, another program takes the lock at once.  The page
** makes a file when it has begun (after its session refresh).
*/
TEST_P(RequestLimits, APageThatOnlyReadsLeavesTheWriteLockFree) {
  if (postgres()) GTEST_SKIP() << "PostgreSQL has no database-wide write lock";
  const std::string s = new_session();
  const std::string marker = template_root() + "/reading.marker";
  put_template("reading.htm", "%%price[1.5]%%exec[\"touch " + marker + "\"]%%FOR[1,%%toint[%%var[\"N\"]]]x%%NEXT");
  std::thread t([&] { limited("HTML=reading.htm&CATEGORY=Obst&N=2000000000", s); });
  bool begun = false;
  for (int i = 0; i < 500 && !begun; ++i) {
    begun = std::filesystem::exists(marker);
    if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(begun) << "the page never ran";
  sqlite3* probe = nullptr;
  ASSERT_EQ(sqlite3_open((dbroot() + "/quarn.db").c_str(), &probe), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(probe);
  sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(probe);
  t.join();
}

}  // namespace

QUARN_SHOP_BACKENDS(RequestLimits);

}  // namespace shoptest
