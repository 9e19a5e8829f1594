/*
** Sessions and session variables.
**
** A session is a row of SESSIONS whose key travels with every page as the
** request parameter ID.  Its variables are rows of SESSIONVAR.  A session
** idle for longer than the timeout expires at the start of the next
** request of any visitor: its variables are deleted, the units in its
** basket go back to stock, its basket is emptied and it is marked OLD for
** good.  That upkeep is committed before the request's own work starts.
*/
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "cgi/cgi.h"
#include "cgi/page.h"
#include "db/adabas.h"
#include "db/passwords.h"
#include "db/sessions.h"

namespace {

/* Longest value a variable can hold. */
constexpr size_t kVarValueMax = 149;

/* Widths of the request texts stored with a new session (the schema's columns). */
constexpr size_t kRefererMax = 254;
constexpr size_t kAddressMax = 64;
constexpr size_t kHostMax = 254;

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

/* The expiry cut-off: minutes ago, as YYYYMMDDHHMM (no seconds). */
std::string cutoff(int minutes, struct tm* tm_out) {
  const time_t t = time(nullptr) - time_t(minutes) * 60;
  struct tm tm;
  localtime_r(&t, &tm);
  if (tm_out) *tm_out = tm;
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%d%H%M", &tm);
  return buf;
}

/* Hooks for the progress page of %%maintenance; silent for the request's own upkeep. */
struct Progress {
  bool visible;
  void text(const std::string& s) const {
    if (visible) cgiOut.write(s);
  }
};

std::string text(const CDBField* field) { return field ? field->StrValue : std::string(); }

/* A basket row of an expiring session: its key, product and units. */
struct ExpiringRow {
  std::string index, category, product, quantity;
};

/*
** Expires the sessions last used before the cut-off: variables deleted,
** basket units back to stock, basket emptied, session marked OLD.  False
** when there was none.
**
** Requests run in parallel (on PostgreSQL they do not wait for each
** other's whole transaction), so expiry guards against two of them:
**   - another request expiring the same session: each session is claimed
**     first, by the one statement that marks it OLD while it is still live
**     and idle; only the request whose claim changed the row goes on, so
**     the units come back once;
**   - the session's own visitor coming back: the claim checks LASTUSAGE
**     again, and a request of the session holds its row from the refresh
**     (UpdateSession) to its end, so a session in use is never claimed,
**     and a claimed one is never refreshed.
** Basket rows are removed one by one with the quantity read, and their
** units given back in product order, as everywhere stock moves for more
** than one product.  With commit_each, every session's expiry is committed
** on its own: a request never holds one session's stock rows while it
** waits for another session's row (which would let two requests wait for
** each other).
*/
bool expire(CAdabasDB& db, const std::string& before, const Progress& show, bool commit_each) {
  CAdabasDB::SessionWork work(db);
  show.text("select INDEX from SESSIONS where LASTUSAGE < '" + before + "' AND OLD=FALSE");
  if (!db.SQLSelect(5, "select INDEX from SESSIONS where LASTUSAGE < ? AND OLD=FALSE order by INDEX", {before})) {
    show.text("No sessions found !<BR>\n");
    return false;
  }
  std::vector<std::string> sessions;
  do {
    const CDBField* index = db.GetField(5, "INDEX");
    sessions.push_back(index ? index->StrValue : std::string());
  } while (db.GetNext(5));

  for (const std::string& s : sessions) {
    if (!db.SQLUpdate("update SESSIONS set OLD=TRUE where INDEX=? AND OLD=FALSE AND LASTUSAGE < ?", {s, before}))
      continue; /* expired by another request meanwhile, or in use again */
    show.text("Deleting sessionvars of session " + s + "...<BR>\n");
    db.SQLUpdate("delete from SESSIONVAR where INDEX=?", {s});
    show.text("Deleting baskets of session " + s);
    std::vector<ExpiringRow> rows;
    if (db.SQLSelect(4,
                     "select INDEX, CATEGORYID, PRODUCTID, QUANTITY from BASKETITEMS where BASKETID=? "
                     "order by CATEGORYID, PRODUCTID, INDEX",
                     {s})) {
      do {
        const CDBField* quantity = db.GetField(4, "QUANTITY");
        rows.push_back({text(db.GetField(4, "INDEX")), text(db.GetField(4, "CATEGORYID")),
                        text(db.GetField(4, "PRODUCTID")), std::to_string(quantity ? quantity->IntValue : 0)});
      } while (db.GetNext(4));
    }
    for (const ExpiringRow& row : rows) {
      show.text(".");
      /* The units go back only with the row that held them, exactly once. */
      if (!db.SQLUpdate("delete from BASKETITEMS where INDEX=? and BASKETID=? and "
                        "COALESCE(QUANTITY,0)=CAST(? AS BIGINT)",
                        {row.index, s, row.quantity}))
        continue;
      /* Relative to the stored stock, so parallel requests lose no units. */
      db.SQLUpdate("update INVENTORYCONTROL set ONSTOCK=ONSTOCK+CAST(? AS BIGINT) where CATEGORY=? AND PRODUCTINDEX=?",
                   {row.quantity, row.category, row.product});
    }
    show.text("<BR>\n");
    if (commit_each) db.Commit();
  }
  return true;
}

}  // namespace

int CAdabasDB::CreateSession(const std::string& id) {
  SessionWork work(*this);
  const std::string now = timestamp14();
  /* Not reported: the driver decides what a failure means. */
  return run(
      "insert into SESSIONS (INDEX, ENTRYTIME, LASTUSAGE, REFERER, TOTALPAGES, USERIP, GATEWAY, OLD) "
      "values (?, ?, ?, ?, 1, ?, ?, FALSE)",
      {id, now, now, cut(cgiReferer, kRefererMax), cut(cgiRemoteAddr, kAddressMax), cut(cgiRemoteHost, kHostMax)},
      false);
}

int CAdabasDB::UpdateSession(const std::string& id) {
  SessionWork work(*this);
  /*
  ** One statement that finds the session live and refreshes it: the row
  ** stays locked to the end of the request, so the session cannot expire
  ** underneath it, and a session that another request has just expired
  ** is not refreshed (the statement then matches no row).
  */
  return run("update SESSIONS set LASTUSAGE=?, TOTALPAGES=COALESCE(TOTALPAGES,0)+1 where INDEX=? AND OLD=FALSE",
             {timestamp14(), id}) == db::kOk;
}

std::string CAdabasDB::RenewSession(const std::string& id) {
  SessionWork work(*this);
  /* A taken key is as good as impossible with 19 random digits; a few tries are plenty. */
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string key = new_session_key();
    if (key.empty()) return std::string();
    const int rc = run("update SESSIONS set INDEX=? where INDEX=? AND OLD=FALSE", {key, id}, false);
    if (rc == db::kDuplicateKey) continue;
    if (rc != db::kOk) {
      if (rc < 0) SQLError();
      return std::string();
    }
    /* The session row has moved; its variables and basket follow (none is fine). */
    if (run("update SESSIONVAR set INDEX=? where INDEX=?", {key, id}) < 0 ||
        run("update BASKETITEMS set BASKETID=? where BASKETID=?", {key, id}) < 0)
      return std::string();
    return key;
  }
  return std::string();
}

int CAdabasDB::UpdateVar(const std::string& id, std::string_view name, std::string_view value) {
  SessionWork work(*this);
  /* As InsertVar: a longer value is not kept (the old one stays), whatever the backend does with it. */
  if (value.size() > kVarValueMax) return 0;
  return run("update SESSIONVAR set VALUE=? where INDEX=? and NAME=?", {std::string(value), id, std::string(name)},
             false) == db::kOk;
}

int CAdabasDB::InsertVar(const std::string& id, std::string_view name, std::string_view value) {
  SessionWork work(*this);
  if (value.size() > kVarValueMax) return 0;
  return run("insert into SESSIONVAR (INDEX, NAME, VALUE) values (?, ?, ?)",
             {id, std::string(name), std::string(value)}) == db::kOk;
}

std::optional<std::string> CAdabasDB::GetVar(const std::string& id, std::string_view name) {
  if (!SQLSelect(4, "select VALUE from SESSIONVAR where INDEX=? and NAME=?", {id, std::string(name)}))
    return std::nullopt;
  const CDBField* value = GetField(4, 1);
  return value ? value->StrValue : std::string();
}

void Maintenance(int timeout_minutes) {
  if (AdabasDB) expire(*AdabasDB, cutoff(timeout_minutes, nullptr), Progress{false}, /*commit_each=*/true);
}

/* %%maintenance: expires the sessions idle for more than a minute, showing its progress. */
t_Value base_maintenance(const t_Value*) {
  struct tm tm;
  const std::string before = cutoff(1, &tm);
  char head[96];
  std::snprintf(head, sizeof head, "Deleting sessions before %i.%.2i.%i %i:%.2i<BR>\n", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  cgiOut.write(head);
  /* Inside a template: the template's transaction is left as it is. */
  if (AdabasDB && expire(*AdabasDB, before, Progress{true}, /*commit_each=*/false)) cgiOut.write("done !<BR>\n");
  return t_Value::Bool(true);
}
