/*
** Session expiry meeting other requests, on both backends.
**
** On PostgreSQL requests interleave statement by statement, so the test
** makes the interleavings happen: it holds the stock row that an expiry
** gives units back to (an UPDATE in a transaction of its own), starts the
** requests, waits until the server shows them waiting for locks (or the
** request done), and only then lets go.  SQLite takes the write lock for
** a request's whole transaction, so there the same requests run one after
** the other and must come to the same end.
**
** The session under expiry: LASTUSAGE in the year 2000, two units of m1
** (MUSIC, stock 3, non-blocking) in its basket, taken from stock.  A
** request with QUARN_TIMEOUT 1 expires it; one with a timeout of about two
** centuries does not.
*/
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "tests/request/shop_data.h"

namespace shoptest {
namespace {

constexpr const char* kIdle = "3000000000000000001";
constexpr const char* kExpiresIt = "1";
constexpr const char* kKeepsIt = "100000000";

class SessionExpiryRace : public ShopData {
 protected:
  void SetUp() override {
    ShopData::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    put_template("visit.htm", "visit|END");
    put_template("insert.htm", "R=%%eval[%%basketinsert[\"b1\"]]|END");
    put_template("insert-m1.htm", "R=%%eval[%%basketinsert[\"m1\"]]|END");
    /* The templates compiled before the requests that race (m1 has no stock row yet: nothing is taken). */
    for (const char* name : {"visit.htm", "insert.htm", "insert-m1.htm"})
      ASSERT_EQ(request(name, "", kKeepsIt).status, 0) << name;
    exec("insert into INVENTORYCONTROL (INDEX, CATEGORY, PRODUCTINDEX, ONSTOCK, MINIMUM, BLOCKONMINIMUM) "
         "values ('s4', '12', 'm1', 1, 0, FALSE)");
    exec("insert into SESSIONS (INDEX, ENTRYTIME, LASTUSAGE, REFERER, TOTALPAGES, USERIP, GATEWAY, OLD) "
         "values (?, '20000101000000', '20000101000000', '', 3, '127.0.0.1', 'localhost', FALSE)",
         {kIdle});
    exec("insert into BASKETITEMS (INDEX, BASKETID, CATEGORYID, PRODUCTID, QUANTITY, CUSTOMDISC, CUSTOMVAT) "
         "values ('bi-m1', ?, '12', 'm1', 2, 0, 0)",
         {kIdle});
  }

  /* A request of a template, for a session (none: a first visit), with a session timeout in minutes. */
  CgiResult request(const std::string& name, const std::string& session, const std::string& timeout) const {
    Fields fields = {{"HTML", name}, {"CATEGORY", name == "insert-m1.htm" ? "MUSIC" : "BOOKS"}};
    if (!session.empty()) fields.emplace_back("ID", session);
    CgiRequest r = CgiRequest::post("application/x-www-form-urlencoded", form_encode(fields));
    r.set("QUARN_TIMEOUT", timeout);
    return run(r);
  }

  std::future<CgiResult> start(const std::string& name, const std::string& session,
                               const std::string& timeout) const {
    return std::async(std::launch::async, [=, this] { return request(name, session, timeout); });
  }

  /* PostgreSQL: a transaction of the test holding m1's stock row until it is reset. */
  std::unique_ptr<db::Backend> hold_m1_stock() const {
    std::unique_ptr<db::Backend> b = connect();
    if (b) EXPECT_EQ(b->execute("update INVENTORYCONTROL set ONSTOCK=ONSTOCK where PRODUCTINDEX='m1'", {}), db::kOk);
    return b;
  }

  /* PostgreSQL: the number of this database's connections waiting for a lock. */
  long lock_waiters() const {
    return to_long(value("select count(*) from pg_stat_activity where datname=current_database() and "
                         "wait_event_type='Lock'"));
  }

  /* PostgreSQL: waits (a minute at most) until n connections wait for a lock or the request is done. */
  void await_waiters(long n, const std::future<CgiResult>* done = nullptr) const {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (lock_waiters() < n) {
      if (done && done->wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) return;
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the requests never waited for " << n << " locks";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  long stock(const std::string& product) const {
    return to_long(value("select ONSTOCK from INVENTORYCONTROL where PRODUCTINDEX=?", {product}));
  }

  /* The idle session is expired: OLD, no basket, its two units back on stock exactly once. */
  void expect_expired_once() const {
    EXPECT_EQ(value("select OLD from SESSIONS where INDEX=?", {kIdle}), "1");
    EXPECT_EQ(rows("select INDEX, PRODUCTID from BASKETITEMS where BASKETID=?", {kIdle}), std::vector<db::Row>{});
    EXPECT_EQ(stock("m1"), 3);
  }
};

TEST_P(SessionExpiryRace, TwoRequestsExpiringOneSessionGiveItsUnitsBackOnce) {
  std::future<CgiResult> first, second;
  if (postgres()) {
    /* Both requests find the session idle; the first waits with it half expired, the second waits too. */
    std::unique_ptr<db::Backend> hold = hold_m1_stock();
    ASSERT_NE(hold, nullptr);
    first = start("visit.htm", "", kExpiresIt);
    ASSERT_NO_FATAL_FAILURE(await_waiters(1));
    second = start("visit.htm", "", kExpiresIt);
    ASSERT_NO_FATAL_FAILURE(await_waiters(2));
    ASSERT_EQ(hold->commit(), db::kOk);
  } else {
    first = start("visit.htm", "", kExpiresIt);
    first.wait();
    second = start("visit.htm", "", kExpiresIt);
  }
  for (std::future<CgiResult>* f : {&first, &second}) {
    const CgiResult r = f->get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHeader + "visit|END");
  }
  expect_expired_once();
}

TEST_P(SessionExpiryRace, RequestOfASessionBeingExpiredGetsTheExpiryPage) {
  const long b1 = stock("b1");
  std::future<CgiResult> expiry, own;
  if (postgres()) {
    /*
    ** Another visitor's request expires the session and waits half-way;
    ** then the session's own visitor comes back (with a timeout that
    ** would keep the session) and puts b1 in.
    */
    std::unique_ptr<db::Backend> hold = hold_m1_stock();
    ASSERT_NE(hold, nullptr);
    expiry = start("visit.htm", "", kExpiresIt);
    ASSERT_NO_FATAL_FAILURE(await_waiters(1));
    own = start("insert.htm", kIdle, kKeepsIt);
    ASSERT_NO_FATAL_FAILURE(await_waiters(2, &own));
    ASSERT_EQ(hold->commit(), db::kOk);
  } else {
    expiry = start("visit.htm", "", kExpiresIt);
    expiry.wait();
    own = start("insert.htm", kIdle, kKeepsIt);
  }
  const CgiResult e = expiry.get();
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, kHeader + "visit|END");
  /* The session is gone by the time its visitor is let in: nothing is put into a dead basket. */
  const CgiResult o = own.get();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, expired_page(kBaseRef));
  expect_expired_once();
  EXPECT_EQ(stock("b1"), b1);
  EXPECT_EQ(value("select TOTALPAGES from SESSIONS where INDEX=?", {kIdle}), "3");
}

TEST_P(SessionExpiryRace, ExpiryNeverWaitsForASessionWhileHoldingStock) {
  /* A second idle session after the first (expiry goes in key order), in use again by its visitor. */
  const std::string busy = "3000000000000000002";
  exec("insert into SESSIONS (INDEX, ENTRYTIME, LASTUSAGE, REFERER, TOTALPAGES, USERIP, GATEWAY, OLD) "
       "values (?, '20000101000000', '20000101000000', '', 1, '127.0.0.1', 'localhost', FALSE)",
       {busy});
  std::future<CgiResult> expiry, own;
  if (postgres()) {
    /*
    ** The expiry gives the first session's m1 units back and waits for the
    ** stock row; then the second session's visitor refreshes it (its row is
    ** locked to the end of that request) and waits for the same stock row
    ** to put m1 in.  When the stock row is free, the expiry must not go on
    ** to the second session still holding it: each would wait for the other.
    */
    std::unique_ptr<db::Backend> hold = hold_m1_stock();
    ASSERT_NE(hold, nullptr);
    expiry = start("visit.htm", "", kExpiresIt);
    ASSERT_NO_FATAL_FAILURE(await_waiters(1));
    own = start("insert-m1.htm", busy, kKeepsIt);
    ASSERT_NO_FATAL_FAILURE(await_waiters(2, &own));
    ASSERT_EQ(hold->commit(), db::kOk);
  } else {
    own = start("insert-m1.htm", busy, kKeepsIt);
    own.wait();
    expiry = start("visit.htm", "", kExpiresIt);
  }
  const CgiResult e = expiry.get();
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, kHeader + "visit|END");
  const CgiResult o = own.get();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kHeader + "R=1|END");
  /* The first session expired; the second, used again, kept its life and its new unit. */
  EXPECT_EQ(value("select OLD from SESSIONS where INDEX=?", {kIdle}), "1");
  EXPECT_EQ(value("select OLD from SESSIONS where INDEX=?", {busy}), "0");
  EXPECT_EQ(rows("select PRODUCTID, QUANTITY from BASKETITEMS where BASKETID=?", {busy}),
            (std::vector<db::Row>{{"m1", "1"}}));
  EXPECT_EQ(stock("m1"), 2);
}

QUARN_SHOP_BACKENDS(SessionExpiryRace);

}  // namespace
}  // namespace shoptest
