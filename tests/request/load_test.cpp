/*
** The shop under load, on SQLite and on PostgreSQL: parallel clients send
** real requests for a bounded time -- first visits, refreshes, putting the
** same scarce products into baskets, changing quantities, removing rows,
** ordering -- while sessions expire underneath them (clients age random
** sessions, the next request's upkeep expires them) and the operator
** restocks.  Afterwards the books must balance exactly:
**
**   - for every product: ONSTOCK + units in live baskets + ordered units =
**     starting stock + units restocked; no basket row outside a live
**     session; a blocking product never below its minimum;
**   - every order has rows and its payment data, linked both ways; no
**     order row or payment data without its order; the orders and ordered
**     units are exactly those the clients saw placed;
**   - every request got a complete page (its end marker, or the expiry
**     page), exit status 0, nothing on standard error and no error alert
**     (a database error, "database is locked" included, shows as one).
**
** Time only bounds the run; what is asserted does not depend on it.  The
** run goes on past its time until every kind of event has happened at
** least once (an order, an expiry, a refused put-in, ...), within a hard
** limit (ten times the load time, at least 10 minutes).  Requests per
** second are printed and recorded as a test property, never asserted.
**
** Settings from the environment, for longer runs by hand:
**   QUARN_LOAD_SECONDS  load time per backend (default 15)
**   QUARN_LOAD_CLIENTS  parallel clients (default 16)
**   QUARN_LOAD_SEED     seed of the clients' choices (default: random, printed)
*/
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/request/shop_data.h"

namespace shoptest {
namespace {

using Clock = std::chrono::steady_clock;

/* Every page of the load templates ends with this. */
constexpr const char* kEnd = "|END";

/* LASTUSAGE of an aged session: long before any cut-off, whatever the clock says. */
constexpr const char* kAged = "20000101000000";

long env_long(const char* name, long fallback, long least) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return *end == '\0' && n >= least ? n : fallback;
}

/* A product of the load shop: its category name and INDEX, its category's INDEX. */
struct Product {
  const char* category;
  const char* category_index;
  const char* index;
};

/* The products every client wants; each has a stock row (set up in the test). */
const Product kProducts[] = {
    {"BOOKS", "11", "b1"}, {"BOOKS", "11", "b2"}, {"BOOKS", "11", "b3"}, {"MUSIC", "12", "m1"}};

/* One row of a basket as a page lists it. */
struct BasketRow {
  std::string row, product;
  long quantity = 0;
};

/* A load page taken apart: the action's result, the basket before (order page) and after. */
struct Page {
  std::string result;
  std::string id;
  std::vector<BasketRow> before, after;
};

const BasketRow* find(const std::vector<BasketRow>& rows, const std::string& row) {
  for (const BasketRow& b : rows)
    if (b.row == row) return &b;
  return nullptr;
}

bool has(const std::vector<BasketRow>& rows, const std::string& product) {
  return std::any_of(rows.begin(), rows.end(), [&](const BasketRow& b) { return b.product == product; });
}

/* "row:product:quantity;" repeated; false when the text is not of that form. */
bool parse_rows(const std::string& text, std::vector<BasketRow>* out) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t semi = text.find(';', i);
    if (semi == std::string::npos) return false;
    const std::string item = text.substr(i, semi - i);
    const size_t c1 = item.find(':');
    const size_t c2 = c1 == std::string::npos ? c1 : item.find(':', c1 + 1);
    if (c2 == std::string::npos) return false;
    BasketRow r{item.substr(0, c1), item.substr(c1 + 1, c2 - c1 - 1), 0};
    const std::string q = item.substr(c2 + 1);
    char* end = nullptr;
    r.quantity = std::strtol(q.c_str(), &end, 10);
    if (r.row.empty() || q.empty() || *end != '\0') return false;
    out->push_back(std::move(r));
    i = semi + 1;
  }
  return true;
}

/* Takes a page body "[O=rows|]R=result|ID=key|B=rows|END" apart; false when it is not complete and well formed. */
bool parse_page(const std::string& body, Page* page) {
  if (body.size() < 4 || body.compare(body.size() - 4, 4, kEnd) != 0) return false;
  std::vector<std::string> parts;
  size_t i = 0;
  const std::string text = body.substr(0, body.size() - 4);
  for (;;) {
    const size_t bar = text.find('|', i);
    parts.push_back(text.substr(i, bar == std::string::npos ? std::string::npos : bar - i));
    if (bar == std::string::npos) break;
    i = bar + 1;
  }
  size_t k = 0;
  if (parts.size() == 4) {
    if (parts[0].rfind("O=", 0) != 0 || !parse_rows(parts[0].substr(2), &page->before)) return false;
    k = 1;
  } else if (parts.size() != 3) {
    return false;
  }
  if (parts[k].rfind("R=", 0) != 0 || parts[k + 1].rfind("ID=", 0) != 0 || parts[k + 2].rfind("B=", 0) != 0)
    return false;
  page->result = parts[k].substr(2);
  page->id = parts[k + 1].substr(3);
  return !page->id.empty() && parse_rows(parts[k + 2].substr(2), &page->after);
}

/* What the clients did and saw, summed over all of them. */
struct Tally {
  std::mutex mutex;
  long requests = 0;
  double slowest = 0; /* seconds, the longest request */
  long failures = 0;
  std::vector<std::string> failure_reports; /* the first few */
  std::map<std::string, long> events;
  std::map<std::string, long> ordered_units; /* by product, as the order pages listed the baskets */
  std::map<std::string, long> restocked;     /* by product */
  long orders = 0;
  std::vector<std::string> sessions; /* every session a client was given */

  void fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    ++failures;
    if (failure_reports.size() < 8) failure_reports.push_back(what);
  }
  void event(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    ++events[name];
  }
  long seen(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = events.find(name);
    return it == events.end() ? 0 : it->second;
  }
};

/* The events that must all have happened before a run may end. */
const char* const kRequiredEvents[] = {"first visit",    "refresh",         "put in",       "put in refused",
                                       "quantity changed", "row removed",   "basket emptied", "order placed",
                                       "session expired",  "session aged",  "restocked"};

class ShopLoad : public ShopData {
 protected:
  void SetUp() override {
    ShopData::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    /* Scarce stock: b1 8 units above its minimum, b2 1, b3 4; m1 does not block and may go below 0. */
    exec("update INVENTORYCONTROL set ONSTOCK=10, MINIMUM=2, BLOCKONMINIMUM=TRUE where PRODUCTINDEX='b1'");
    exec("update INVENTORYCONTROL set ONSTOCK=6, MINIMUM=5, BLOCKONMINIMUM=TRUE where PRODUCTINDEX='b2'");
    exec("insert into INVENTORYCONTROL (INDEX, CATEGORY, PRODUCTINDEX, ONSTOCK, MINIMUM, BLOCKONMINIMUM) values "
         "('s3', '11', 'b3', 4, 0, TRUE), ('s4', '12', 'm1', 3, 0, FALSE)");

    const std::string basket =
        "|ID=%%var[\"ID\"]|B=%%BASKETLIST[50]%%BASKET.[INDEX]:%%BASKET.[PRODUCTID]:%%BASKET.[QUANTITY];%%BASKETEND";
    put_template("load/visit.htm", "R=new" + basket + kEnd);
    put_template("load/basket.htm", "R=list" + basket + kEnd);
    put_template("load/insert.htm", "R=%%eval[%%basketinsert[%%var[\"INDEX\"]]]" + basket + kEnd);
    put_template("load/update.htm", "R=%%eval[%%basketupdate[%%var[\"ROW\"], %%var[\"QTY\"]]]" + basket + kEnd);
    put_template("load/delete.htm", "R=%%eval[%%basketdelete[%%var[\"ROW\"]]]" + basket + kEnd);
    put_template("load/empty.htm", "R=%%eval[%%basketdelete]" + basket + kEnd);
    put_template("load/order.htm",
                 "O=%%BASKETLIST[50]%%BASKET.[INDEX]:%%BASKET.[PRODUCTID]:%%BASKET.[QUANTITY];%%BASKETEND"
                 "|R=%%eval[%%basketorder]" +
                     basket + kEnd);
  }

  /* Runs a load template with the fields; the body of a complete page, or nullopt (failure recorded). */
  std::optional<std::string> request(Tally& tally, const std::string& name, const Fields& fields,
                                     bool* expired) const {
    Fields all = {{"HTML", "load/" + name}};
    all.insert(all.end(), fields.begin(), fields.end());
    CgiRequest r = CgiRequest::post("application/x-www-form-urlencoded", form_encode(all));
    r.set("TZ", "UTC");
    /* Far beyond any wait in a moving queue: only a hung request reaches it. */
    r.timeout_seconds = 300;
    const auto sent = Clock::now();
    const CgiResult res = run(r);
    const double took = std::chrono::duration<double>(Clock::now() - sent).count();
    {
      std::lock_guard<std::mutex> lock(tally.mutex);
      ++tally.requests;
      tally.slowest = std::max(tally.slowest, took);
    }
    *expired = false;
    const std::string what = name + " " + form_encode(fields) + ": ";
    if (res.timed_out || res.status != 0 || !res.err.empty()) {
      tally.fail(what + "status " + std::to_string(res.status) + (res.timed_out ? " (timed out)" : "") +
                 ", standard error: " + res.err + "\npage: " + res.out);
      return std::nullopt;
    }
    if (res.out == expired_page(kBaseRef)) {
      *expired = true;
      return std::nullopt;
    }
    if (res.out.rfind(kHeader, 0) != 0 || res.out.find("<SCRIPT") != std::string::npos ||
        res.out.find("alert(") != std::string::npos) {
      tally.fail(what + "not a complete page without errors:\n" + res.out);
      return std::nullopt;
    }
    return res.out.substr(kHeader.size());
  }

  /* One client: requests until the run ends. */
  void client(Tally& tally, unsigned seed, std::mutex& live_mutex, std::vector<std::string>& live, size_t me,
              const std::function<bool()>& go_on) const {
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    std::string session;
    std::vector<BasketRow> rows;

    /* Sends one request; takes the page apart; a client whose session expired starts over. */
    auto send = [&](const std::string& name, Fields fields, Page* page) {
      if (!session.empty()) fields.insert(fields.begin(), {"ID", session});
      bool expired = false;
      const std::optional<std::string> body = request(tally, name, fields, &expired);
      if (expired) {
        tally.event("session expired");
        session.clear();
        rows.clear();
        return false;
      }
      if (!body) return false;
      if (!parse_page(*body, page) || (!session.empty() && page->id != session)) {
        tally.fail(name + " " + form_encode(fields) + ": page not as the template writes it:\n" + *body);
        return false;
      }
      rows = page->after;
      return true;
    };

    while (go_on()) {
      Page page;
      if (session.empty()) {
        if (send("visit.htm", {}, &page)) {
          session = page.id;
          tally.event("first visit");
          {
            std::lock_guard<std::mutex> lock(live_mutex);
            live[me] = session;
          }
          std::lock_guard<std::mutex> lock(tally.mutex);
          tally.sessions.push_back(session);
        }
        continue;
      }
      const size_t r = pick(100);
      if (r < 5) {
        /* Age a session of some client (this one's too): the next request's upkeep expires it. */
        std::string victim;
        {
          std::lock_guard<std::mutex> lock(tally.mutex);
          if (pick(2) == 0) victim = tally.sessions[pick(tally.sessions.size())];
        }
        if (victim.empty()) {
          std::lock_guard<std::mutex> lock(live_mutex);
          victim = live[pick(live.size())];
        }
        if (victim.empty()) continue;
        if (age(tally, victim)) tally.event("session aged");
      } else if (r < 8) {
        /* The operator restocks a product. */
        const Product& p = kProducts[pick(std::size(kProducts))];
        const long units = long(pick(3)) + 1;
        if (restock(tally, p, units)) {
          tally.event("restocked");
          std::lock_guard<std::mutex> lock(tally.mutex);
          tally.restocked[p.index] += units;
        }
      } else if (r < 11) {
        /* A new visitor on this client; the old session is left with its basket until it expires. */
        session.clear();
        rows.clear();
      } else if (r < 25) {
        if (send("basket.htm", {}, &page)) {
          if (page.result == "list") tally.event("refresh");
          else tally.fail("basket.htm: result " + page.result);
        }
      } else if (r < 55) {
        const Product& p = kProducts[pick(std::size(kProducts))];
        const bool had = has(rows, p.index);
        if (send("insert.htm", {{"CATEGORY", p.category}, {"INDEX", p.index}}, &page)) {
          /* Put in now, already there (left alone), or refused (not there). */
          const bool there = has(rows, p.index);
          if (page.result == "1" && there) tally.event(had ? "put in again" : "put in");
          else if (page.result == "0" && !there && !had) tally.event("put in refused");
          else tally.fail("insert.htm " + std::string(p.index) + ": result " + page.result + ", in the basket " +
                          (had ? "before" : "not before") + " and " + (there ? "after" : "not after"));
        }
      } else if (r < 70) {
        if (rows.empty()) continue;
        const BasketRow row = rows[pick(rows.size())];
        const long quantity = long(pick(4));
        if (send("update.htm", {{"ROW", row.row}, {"QTY", std::to_string(quantity)}}, &page)) {
          const BasketRow* now = find(rows, row.row);
          const long after = now ? now->quantity : 0;
          if (page.result == "1" && after == quantity)
            tally.event(quantity == row.quantity ? "quantity kept" : "quantity changed");
          else if (page.result == "0" && after == row.quantity) tally.event("quantity refused");
          else tally.fail("update.htm " + row.row + " from " + std::to_string(row.quantity) + " to " +
                          std::to_string(quantity) + ": result " + page.result + ", then " + std::to_string(after));
        }
      } else if (r < 80) {
        if (rows.empty()) continue;
        const BasketRow row = rows[pick(rows.size())];
        if (send("delete.htm", {{"ROW", row.row}}, &page)) {
          if (page.result == "1" && !find(rows, row.row)) tally.event("row removed");
          else tally.fail("delete.htm of a row of the client's own basket: result " + page.result);
        }
      } else if (r < 84) {
        if (rows.empty()) continue;
        if (send("empty.htm", {}, &page)) {
          if (page.result == "1" && rows.empty()) tally.event("basket emptied");
          else tally.fail("empty.htm: result " + page.result + ", " + std::to_string(rows.size()) + " rows left");
        }
      } else {
        if (rows.empty()) continue;
        if (send("order.htm", {{"NAME", "Load client " + std::to_string(me)}, {"PAYBYINVOICE", "TRUE"}}, &page)) {
          if (page.result != "1" || !page.after.empty() || page.before.empty()) {
            tally.fail("order.htm: result " + page.result + ", " + std::to_string(page.before.size()) +
                       " rows before, " + std::to_string(page.after.size()) + " rows after");
          } else {
            tally.event("order placed");
            std::lock_guard<std::mutex> lock(tally.mutex);
            ++tally.orders;
            for (const BasketRow& b : page.before) tally.ordered_units[b.product] += b.quantity;
          }
        }
      }
    }
  }

  /* Sets a session's LASTUSAGE far back; true when it was live (and is aged now). */
  bool age(Tally& tally, const std::string& session) const {
    return direct(tally, "update SESSIONS set LASTUSAGE=? where INDEX=? and OLD=FALSE", {kAged, session});
  }

  /* Adds units to a product's stock, relative to the stored value; true when done. */
  bool restock(Tally& tally, const Product& p, long units) const {
    return direct(tally,
                  "update INVENTORYCONTROL set ONSTOCK=ONSTOCK+CAST(? AS BIGINT) where CATEGORY=? and PRODUCTINDEX=?",
                  {std::to_string(units), p.category_index, p.index});
  }

  /* One statement in a transaction of its own, as the operator's tools write; true when it changed a row. */
  bool direct(Tally& tally, const std::string& sql, const std::vector<std::string>& params) const {
    std::string error;
    std::unique_ptr<db::Backend> b = postgres() ? db::open_postgres(database_uri(), "", "", &error)
                                                : db::open_sqlite(dbroot() + "/quarn.db", &error);
    if (!b) {
      tally.fail("cannot open the database for " + sql + ": " + error);
      return false;
    }
    const int rc = b->execute(sql, params);
    if (rc != db::kOk && rc != db::kNoRow) {
      tally.fail(sql + ": " + b->error_message());
      return false;
    }
    if (b->commit() != db::kOk) {
      tally.fail("commit of " + sql + ": " + b->error_message());
      return false;
    }
    return rc == db::kOk;
  }

  long number(const std::string& sql, const std::vector<std::string>& params = {}) const {
    return to_long(value(sql, params));
  }
};

TEST_P(ShopLoad, ParallelClientsKeepStockOrdersAndPagesConsistent) {
  const long seconds = env_long("QUARN_LOAD_SECONDS", 15, 1);
  const long clients = env_long("QUARN_LOAD_CLIENTS", 16, 1);
  const unsigned seed = unsigned(env_long("QUARN_LOAD_SEED", long(std::random_device{}() & 0x7fffffff), 0));
  /* The run ends after its time once every kind of event has happened; it never goes on past this. */
  const long limit = std::max(10 * seconds, 600L);

  /* Each template once before the crowd, so that no client waits for the compiler. */
  {
    Tally warm;
    for (const char* name :
         {"visit.htm", "basket.htm", "insert.htm", "update.htm", "delete.htm", "empty.htm", "order.htm"}) {
      bool expired = false;
      request(warm, name, {}, &expired);
    }
    ASSERT_EQ(warm.failures, 0) << warm.failure_reports.front();
  }
  std::map<std::string, long> start;
  for (const db::Row& r : rows("select PRODUCTINDEX, ONSTOCK from INVENTORYCONTROL"))
    start[r.at(0)] = to_long(r.at(1));
  ASSERT_EQ(start.size(), std::size(kProducts));

  Tally tally;
  std::mutex live_mutex;
  std::vector<std::string> live(static_cast<size_t>(clients));
  const auto began = Clock::now();
  const auto due = began + std::chrono::seconds(seconds);
  const auto hard_stop = began + std::chrono::seconds(limit);
  const std::function<bool()> go_on = [&] {
    const auto now = Clock::now();
    if (now >= hard_stop) return false;
    if (now < due) return true;
    for (const char* e : kRequiredEvents)
      if (tally.seen(e) == 0) return true;
    return false;
  };
  {
    std::vector<std::jthread> crowd;
    for (long i = 0; i < clients; ++i)
      crowd.emplace_back([&, i] { client(tally, seed + unsigned(i), live_mutex, live, size_t(i), go_on); });
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  const double rate = double(tally.requests) / elapsed;

  std::string events;
  for (const auto& [name, n] : tally.events) events += " " + name + "=" + std::to_string(n);
  char summary[256];
  std::snprintf(summary, sizeof summary,
                "%s: %ld clients, %.1f s, %ld requests, %.1f requests/s, slowest request %.1f s, seed %u",
                postgres() ? "PostgreSQL" : "SQLite", clients, elapsed, tally.requests, rate, tally.slowest, seed);
  std::printf("[ load     ] %s\n[ load     ]%s\n", summary, events.c_str());
  std::fflush(stdout);
  char rate_text[32];
  std::snprintf(rate_text, sizeof rate_text, "%.1f", rate);
  RecordProperty("requests_per_second", rate_text);
  RecordProperty("requests", std::to_string(tally.requests));
  RecordProperty("seed", std::to_string(seed));

  /* Every request got a complete page. */
  EXPECT_EQ(tally.failures, 0) << [&] {
    std::string all;
    for (const std::string& f : tally.failure_reports) all += "\n---\n" + f;
    return all;
  }();
  for (const char* e : kRequiredEvents) EXPECT_GT(tally.seen(e), 0) << "never happened within " << limit << " s: " << e;

  /* No basket row outside a live session: an expired or unknown session's units went back to stock. */
  EXPECT_EQ(rows("select BASKETITEMS.INDEX, BASKETITEMS.BASKETID from BASKETITEMS where not exists (select 1 from "
                 "SESSIONS where SESSIONS.INDEX=BASKETITEMS.BASKETID and SESSIONS.OLD=FALSE)"),
            std::vector<db::Row>{});
  /* Every unit is on stock, in a live basket or ordered, exactly. */
  for (const Product& p : kProducts) {
    const long onstock = number("select ONSTOCK from INVENTORYCONTROL where PRODUCTINDEX=?", {p.index});
    const long reserved =
        number("select COALESCE(SUM(QUANTITY), 0) from BASKETITEMS where CATEGORYID=? and PRODUCTID=?",
               {p.category_index, p.index});
    const long ordered =
        number("select COALESCE(SUM(QUANTITY), 0) from ORDERITEMS where CATEGORYID=? and PRODUCTID=?",
               {p.category_index, p.index});
    EXPECT_EQ(onstock + reserved + ordered, start[p.index] + tally.restocked[p.index])
        << p.index << ": on stock " << onstock << ", in baskets " << reserved << ", ordered " << ordered
        << ", at the start " << start[p.index] << ", restocked " << tally.restocked[p.index];
    EXPECT_EQ(ordered, tally.ordered_units[p.index])
        << p.index << ": ordered units in ORDERITEMS and as the clients saw them";
    const std::vector<db::Row> rule =
        rows("select ONSTOCK, MINIMUM from INVENTORYCONTROL where PRODUCTINDEX=? and BLOCKONMINIMUM=TRUE", {p.index});
    if (!rule.empty()) EXPECT_GE(to_long(rule[0][0]), to_long(rule[0][1])) << p.index << " below its minimum";
  }

  /* Orders: as many as the clients placed, each with rows and payment data linked both ways. */
  EXPECT_EQ(count("ORDERS"), tally.orders);
  EXPECT_EQ(rows("select INDEX from ORDERS where not exists (select 1 from ORDERITEMS where "
                 "ORDERITEMS.ORDERID=ORDERS.INDEX)"),
            std::vector<db::Row>{});
  EXPECT_EQ(rows("select INDEX from ORDERS where PAYMENTDATA is null or not exists (select 1 from PAYMENTDATA where "
                 "PAYMENTDATA.INDEX=ORDERS.PAYMENTDATA and PAYMENTDATA.ORDERID=ORDERS.INDEX)"),
            std::vector<db::Row>{});
  EXPECT_EQ(rows("select INDEX from PAYMENTDATA where ORDERID is null or not exists (select 1 from ORDERS where "
                 "ORDERS.INDEX=PAYMENTDATA.ORDERID and ORDERS.PAYMENTDATA=PAYMENTDATA.INDEX)"),
            std::vector<db::Row>{});
  EXPECT_EQ(rows("select INDEX from ORDERITEMS where ORDERID is null or not exists (select 1 from ORDERS where "
                 "ORDERS.INDEX=ORDERITEMS.ORDERID)"),
            std::vector<db::Row>{});
  EXPECT_EQ(rows("select INDEX from PAYMENTDATA where NAME is null or NAME not like 'Load client %'"),
            std::vector<db::Row>{});
}

QUARN_SHOP_BACKENDS(ShopLoad);

}  // namespace
}  // namespace shoptest
