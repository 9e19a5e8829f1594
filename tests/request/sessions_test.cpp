/*
** Sessions through whole requests: the row a first visit makes, refreshing
** a live session, the expiry page for unknown and old sessions, expiry of
** idle sessions at the start of any request (variables, basket, stock),
** the progress page of %%maintenance, and parallel first visits.
*/
#include <cstdio>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/request/shop_fixture.h"

namespace shoptest {
namespace {

// Fixture for whole requests against the sessions tables; its helpers read one value or count
// straight from the database and insert SESSIONVAR, INVENTORYCONTROL and BASKETITEMS rows
// directly, so a test can set up idle sessions and baskets without going through a request.
class RequestSessions : public ShopTest {
 protected:
  // Returns before writing the template when the base setup skipped the backend or failed, so no
  // test runs against a half-prepared database.
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    put_template("door.htm", "Welcome");
  }

  /* The stock of the INVENTORYCONTROL row with this INDEX. */
  long stock(const std::string& row) const {
    return to_long(value("select ONSTOCK from INVENTORYCONTROL where INDEX=?", {row}));
  }
  // Counts SESSIONVAR rows keyed by the session's INDEX; zero after an expiry means all its
  // variables were removed.
  long vars_of(const std::string& session) const {
    return to_long(value("select count(*) from SESSIONVAR where INDEX=?", {session}));
  }
  long basket_of(const std::string& session) const {
    return to_long(value("select count(*) from BASKETITEMS where BASKETID=?", {session}));
  }
  // The column name is pasted into the SQL text while the key is bound, so only literal column
  // names from these tests belong here.
  std::string column(const std::string& session, const std::string& name) const {
    return value("select " + name + " from SESSIONS where INDEX=?", {session});
  }

  void add_var(const std::string& session, const std::string& name, const std::string& val) const {
    exec("insert into SESSIONVAR (INDEX, NAME, VALUE) values (?, ?, ?)", {session, name, val});
  }
  void add_stock(const std::string& row, const std::string& category, const std::string& product, int units) const {
    exec("insert into INVENTORYCONTROL (INDEX, CATEGORY, PRODUCTINDEX, ONSTOCK, MINIMUM, BLOCKONMINIMUM) "
         "values (?, ?, ?, ?, 0, FALSE)",
         {row, category, product, std::to_string(units)});
  }
  // Every basket row gets CUSTOMDISC 0 and CUSTOMVAT 16; only the session, category, product and
  // quantity vary.
  void add_basket_row(const std::string& row, const std::string& session, const std::string& category,
                      const std::string& product, int units) const {
    exec("insert into BASKETITEMS (INDEX, BASKETID, CATEGORYID, PRODUCTID, QUANTITY, CUSTOMDISC, CUSTOMVAT) "
         "values (?, ?, ?, ?, ?, 0, 16)",
         {row, session, category, product, std::to_string(units)});
  }
};

TEST_P(RequestSessions, FirstVisitMakesOneSessionRow) {
  CgiRequest r = CgiRequest::get("");
  r.set("HTTP_REFERER", "http://search.example/find?q=shop&x=1").set("REMOTE_ADDR", "192.0.2.7");
  r.set("REMOTE_HOST", "client7.example.net");
  const time_t before = time(nullptr);
  const CgiResult res = run(r);
  const time_t after = time(nullptr);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader + "Welcome");

  const auto rows_now =
      rows("select INDEX, ENTRYTIME, LASTUSAGE, REFERER, TOTALPAGES, USERIP, GATEWAY, OLD from SESSIONS");
  ASSERT_EQ(rows_now.size(), 1u);
  const db::Row& s = rows_now[0];
  // The key must be 19 digits with no leading zero.
  EXPECT_TRUE(std::regex_match(s[0], std::regex("[1-9][0-9]{18}"))) << "key " << s[0];
  EXPECT_TRUE(std::regex_match(s[1], std::regex("[0-9]{14}"))) << s[1];
  EXPECT_EQ(s[1], s[2]) << "ENTRYTIME and LASTUSAGE differ";
  // The stamps are fixed-width digit strings, most significant first, so string comparison orders
  // them as times.
  EXPECT_GE(s[1], stamp14(before));
  EXPECT_LE(s[1], stamp14(after));
  EXPECT_EQ(s[3], "http://search.example/find?q=shop&x=1");
  EXPECT_EQ(s[4], "1");
  EXPECT_EQ(s[5], "192.0.2.7");
  EXPECT_EQ(s[6], "client7.example.net");
  EXPECT_EQ(s[7], "0");
}

TEST_P(RequestSessions, RequestWithTheKeyRefreshesTheSession) {
  ASSERT_EQ(run(CgiRequest::get("")).status, 0);
  const auto keys = session_keys();
  ASSERT_EQ(keys.size(), 1u);
  const std::string key = keys[0];
  const std::string entered = column(key, "ENTRYTIME");
  // Two refreshes in a row: TOTALPAGES goes from the first visit's 1 to 2, then to 3.
  for (const int expected_pages : {2, 3}) {
    /* Made to look idle for ten minutes, so that the refresh visibly sets it. */
    exec("update SESSIONS set LASTUSAGE=? where INDEX=?", {stamp14(time(nullptr) - 600), key});
    const time_t before = time(nullptr);
    const CgiResult res = run(CgiRequest::get(form_encode({{"ID", key}, {"HTML", "door.htm"}})));
    const time_t after = time(nullptr);
    EXPECT_EQ(res.out, kHeader + "Welcome");
    EXPECT_EQ(column(key, "TOTALPAGES"), std::to_string(expected_pages));
    const std::string used = column(key, "LASTUSAGE");
    EXPECT_GE(used, stamp14(before));
    EXPECT_LE(used, stamp14(after));
    EXPECT_EQ(column(key, "ENTRYTIME"), entered);
    EXPECT_EQ(column(key, "OLD"), "0");
    EXPECT_EQ(session_keys(), keys) << "a refresh made another session";
  }
}

TEST_P(RequestSessions, UnknownOrOldKeyGetsTheExpiryPage) {
  const time_t now = time(nullptr);
  add_session("4000000000000000001", now - 120, /*old=*/true, 4);
  add_session("4000000000000000002", now - 120, /*old=*/false, 6);
  const auto keys = session_keys();
  // The first key was never stored; the second belongs to a session already marked OLD, and both
  // must be refused.
  for (const std::string id : {"1234567890123456789", "4000000000000000001"}) {
    const CgiResult res = run(CgiRequest::get("ID=" + id));
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, expired_page(kBaseRef)) << "ID " << id;
    EXPECT_EQ(session_keys(), keys) << "ID " << id;
  }
  // The refused request leaves the old session's page count, OLD flag and LASTUSAGE exactly as
  // inserted.
  EXPECT_EQ(column("4000000000000000001", "TOTALPAGES"), "4");
  EXPECT_EQ(column("4000000000000000001", "OLD"), "1");
  EXPECT_EQ(column("4000000000000000001", "LASTUSAGE"), stamp14(now - 120));
  EXPECT_EQ(column("4000000000000000002", "TOTALPAGES"), "6");
}

TEST_P(RequestSessions, IdleSessionsExpireAtTheStartOfAnyRequest) {
  const time_t now = time(nullptr);
  // The names give the minutes of idleness; with a 20-minute timeout only the 25-minute session is
  // past it.
  const std::string idle = "5000000000000000025", recent = "5000000000000000015";
  add_session(idle, now - 25 * 60);
  add_session(recent, now - 15 * 60);
  add_var(idle, "LOGIN", "someone");
  add_var(idle, "NOTE", "x");
  add_var(recent, "LOGIN", "other");
  /* The same product in two categories: only the basket's category gets units back. */
  add_stock("inv-a", "10", "p1", 10);
  add_stock("inv-b", "20", "p1", 7);
  add_basket_row("bi-1", idle, "10", "p1", 3);
  add_basket_row("bi-2", recent, "10", "p1", 2);

  CgiRequest r = CgiRequest::get("");
  r.set("QUARN_TIMEOUT", "20");
  const CgiResult res = run(r);
  EXPECT_EQ(res.out, kHeader + "Welcome");
  // Three units from the idle basket go back to category 10's row: 10 + 3 = 13, while category
  // 20's row of the same product stays at 7.
  EXPECT_EQ(stock("inv-a"), 13);
  EXPECT_EQ(stock("inv-b"), 7);
  EXPECT_EQ(vars_of(idle), 0);
  EXPECT_EQ(basket_of(idle), 0);
  EXPECT_EQ(column(idle, "OLD"), "1");
  EXPECT_EQ(vars_of(recent), 1);
  EXPECT_EQ(basket_of(recent), 1);
  EXPECT_EQ(column(recent, "OLD"), "0");
  EXPECT_EQ(column(recent, "LASTUSAGE"), stamp14(now - 15 * 60));

  /* A shorter timeout reaches the second one; the first, old already, gives nothing back twice. */
  r.set("QUARN_TIMEOUT", "10");
  // With a 10-minute timeout the 15-minute session expires too; inv-a rises from 13 to 15 with its
  // two units, and the first session, already OLD, adds nothing.
  EXPECT_EQ(run(r).out, kHeader + "Welcome");
  EXPECT_EQ(stock("inv-a"), 15);
  EXPECT_EQ(vars_of(recent), 0);
  EXPECT_EQ(basket_of(recent), 0);
  EXPECT_EQ(column(recent, "OLD"), "1");
  // Expiry marks rows OLD instead of deleting them, and each of the two requests carries no ID, so
  // each makes a session: 2 + 2 = 4.
  EXPECT_EQ(count("SESSIONS"), 4);
}

/* The first line of %%maintenance for the cut-off one minute before t. */
std::string maintenance_head(time_t t) {
  // The idle cut-off is one minute before t, in local time; the day and hour are unpadded, the
  // month and minute padded to two digits.
  const time_t cut = t - 60;
  struct tm tm;
  localtime_r(&cut, &tm);
  char buf[96];
  snprintf(buf, sizeof buf, "Deleting sessions before %i.%.2i.%i %i:%.2i<BR>\n", tm.tm_mday, tm.tm_mon + 1,
           tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  return std::string(buf) + "select INDEX from SESSIONS where LASTUSAGE < '" + stamp12(cut) + "' AND OLD=FALSE";
}

/* The page is head + rest for the cut-off of one of the two instants (the minute may tick in between). */
void expect_maintenance_page(const std::string& out, time_t before, time_t after, const std::string& rest) {
  // Each instant gives its own cut-off, since the clock minute can change while the request runs.
  const std::string a = kHeader + "A:" + maintenance_head(before) + rest;
  const std::string b = kHeader + "A:" + maintenance_head(after) + rest;
  // Either expected page passes; the failure message shows both only when they differ.
  EXPECT_TRUE(out == a || out == b) << "page:\n" << out << "\nexpected:\n" << a << (a == b ? "" : "\nor:\n" + b);
}

TEST_P(RequestSessions, MaintenanceWithoutIdleSessions) {
  put_template("maint.htm", "A:%%maintenance|B");
  /* An old session is not idle any more, and one used half a minute ago is not idle yet. */
  add_session("6000000000000000001", time(nullptr) - 3600, /*old=*/true);
  // Thirty seconds idle is newer than the one-minute cut-off, so this session must stay live.
  add_session("6000000000000000002", time(nullptr) - 30);
  const time_t before = time(nullptr);
  const CgiResult res = run(CgiRequest::get("HTML=maint.htm"));
  const time_t after = time(nullptr);
  EXPECT_EQ(res.status, 0) << res.err;
  expect_maintenance_page(res.out, before, after, "No sessions found !<BR>\n|B");
  EXPECT_EQ(column("6000000000000000002", "OLD"), "0");
}

TEST_P(RequestSessions, MaintenanceExpiresAnIdleSessionShowingItsProgress) {
  put_template("maint.htm", "A:%%maintenance|B");
  const std::string s = "7000000000000000005";
  // Five minutes idle is past the one-minute cut-off used by maintenance.
  add_session(s, time(nullptr) - 5 * 60);
  add_var(s, "LOGIN", "someone");
  add_var(s, "COLOR", "blue");
  add_stock("inv-1", "10", "p1", 10);
  add_stock("inv-2", "10", "p2", 20);
  add_basket_row("bi-1", s, "10", "p1", 3);
  add_basket_row("bi-2", s, "10", "p2", 4);
  const time_t before = time(nullptr);
  const CgiResult res = run(CgiRequest::get("HTML=maint.htm"));
  const time_t after = time(nullptr);
  EXPECT_EQ(res.status, 0) << res.err;
  expect_maintenance_page(res.out, before, after,
                          "Deleting sessionvars of session " + s + "...<BR>\nDeleting baskets of session " + s +
                              "..<BR>\ndone !<BR>\n|B");
  EXPECT_EQ(column(s, "OLD"), "1");
  EXPECT_EQ(vars_of(s), 0);
  EXPECT_EQ(basket_of(s), 0);
  // Both basket rows go back to their own stock rows: 10 + 3 = 13 and 20 + 4 = 24.
  EXPECT_EQ(stock("inv-1"), 13);
  EXPECT_EQ(stock("inv-2"), 24);
}

TEST_P(RequestSessions, ParallelFirstVisitsGetDistinctSessions) {
  /* One visit first, so the template is compiled before the crowd arrives. */
  ASSERT_EQ(run(CgiRequest::get("")).out, kHeader + "Welcome");
  const auto first = session_keys();
  ASSERT_EQ(first.size(), 1u);

  constexpr int kVisitors = 10;
  // The same request object is shared read-only by all threads; each thread runs it in a sandbox
  // of its own.
  const CgiRequest r = with_settings(CgiRequest::get(""));
  std::vector<CgiResult> results(kVisitors);
  {
    std::vector<std::jthread> visitors;
    for (int i = 0; i < kVisitors; ++i)
      visitors.emplace_back([&, i] {
        CgiSandbox box;
        // Each thread writes only its own slot, so the vector needs no lock.
        results[size_t(i)] = box.run(r);
      });
  }
  for (const CgiResult& res : results) {
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.out, kHeader + "Welcome");
  }
  const auto keys = session_keys();
  // The first visit plus one session per parallel visitor: 10 + 1 = 11 keys, and the set check
  // proves none repeats.
  EXPECT_EQ(keys.size(), size_t(kVisitors) + 1);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
  // All eleven sessions are live and each has seen exactly one page.
  EXPECT_EQ(value("select count(*) from SESSIONS where TOTALPAGES=1 AND OLD=FALSE"), std::to_string(kVisitors + 1));
}

QUARN_SHOP_BACKENDS(RequestSessions);

}  // namespace
}  // namespace shoptest
