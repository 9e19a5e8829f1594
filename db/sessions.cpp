/*
** Sessions and session variables.
**
** A session is a row of SESSIONS whose key travels with every page as the
** request parameter ID.  Its variables are rows of SESSIONVAR.  A session
** idle for longer than the timeout expires at the start of the next
** request of any visitor: its variables are deleted, the units in its
** basket go back to stock, its basket is emptied and it is marked OLD for
** good.
*/
#include <cstdio>
#include <ctime>
#include <string>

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

/*
** Expires the sessions last used before the cut-off: variables deleted,
** basket units back to stock, basket emptied, session marked OLD.  False
** when there was none.
*/
bool expire(CAdabasDB& db, const std::string& before, const Progress& show) {
  show.text("select INDEX from SESSIONS where LASTUSAGE < '" + before + "' AND OLD=FALSE");
  if (!db.SQLSelect(5, "select INDEX from SESSIONS where LASTUSAGE < ? AND OLD=FALSE", {before})) {
    show.text("No sessions found !<BR>\n");
    return false;
  }
  do {
    const CDBField* index = db.GetField(5, "INDEX");
    const std::string s = index ? index->StrValue : std::string();
    show.text("Deleting sessionvars of session " + s + "...<BR>\n");
    db.SQLUpdate("delete from SESSIONVAR where INDEX=?", {s});
    show.text("Deleting baskets of session " + s);
    if (db.SQLSelect(4, "select CATEGORYID,PRODUCTID,QUANTITY from BASKETITEMS where BASKETID=?", {s})) {
      do {
        show.text(".");
        const CDBField* category = db.GetField(4, "CATEGORYID");
        const CDBField* product = db.GetField(4, "PRODUCTID");
        const CDBField* quantity = db.GetField(4, "QUANTITY");
        /* Relative to the stored stock, so parallel requests lose no units. */
        db.SQLUpdate("update INVENTORYCONTROL set ONSTOCK=ONSTOCK+? where CATEGORY=? AND PRODUCTINDEX=?",
                     {std::to_string(quantity ? quantity->IntValue : 0), category ? category->StrValue : "",
                      product ? product->StrValue : ""});
      } while (db.GetNext(4));
      db.SQLUpdate("delete from BASKETITEMS where BASKETID=?", {s});
    }
    show.text("<BR>\n");
    db.SQLUpdate("update SESSIONS set OLD=TRUE where INDEX=?", {s});
  } while (db.GetNext(5));
  return true;
}

}  // namespace

int CAdabasDB::CreateSession(const std::string& id) {
  const std::string now = timestamp14();
  /* Not reported: the driver decides what a failure means. */
  return run(
      "insert into SESSIONS (INDEX, ENTRYTIME, LASTUSAGE, REFERER, TOTALPAGES, USERIP, GATEWAY, OLD) "
      "values (?, ?, ?, ?, 1, ?, ?, FALSE)",
      {id, now, now, cut(cgiReferer, kRefererMax), cut(cgiRemoteAddr, kAddressMax), cut(cgiRemoteHost, kHostMax)},
      false);
}

int CAdabasDB::UpdateSession(const std::string& id) {
  const std::string now = timestamp14();
  if (!SQLSelect(5, "select TOTALPAGES from SESSIONS where INDEX=? AND OLD=FALSE", {id})) return 0;
  const CDBField* pages = GetField(5, "TOTALPAGES");
  const int32_t n = (pages ? pages->IntValue : 0) + 1;
  return run("update SESSIONS set LASTUSAGE=?, TOTALPAGES=? where INDEX=?", {now, std::to_string(n), id}) ==
         db::kOk;
}

std::string CAdabasDB::RenewSession(const std::string& id) {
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
  /* As InsertVar: a longer value is not kept (the old one stays), whatever the backend does with it. */
  if (value.size() > kVarValueMax) return 0;
  return run("update SESSIONVAR set VALUE=? where INDEX=? and NAME=?", {std::string(value), id, std::string(name)},
             false) == db::kOk;
}

int CAdabasDB::InsertVar(const std::string& id, std::string_view name, std::string_view value) {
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
  if (AdabasDB) expire(*AdabasDB, cutoff(timeout_minutes, nullptr), Progress{false});
}

/* %%maintenance: expires the sessions idle for more than a minute, showing its progress. */
t_Value base_maintenance(const t_Value*) {
  struct tm tm;
  const std::string before = cutoff(1, &tm);
  char head[96];
  std::snprintf(head, sizeof head, "Deleting sessions before %i.%.2i.%i %i:%.2i<BR>\n", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  cgiOut.write(head);
  if (AdabasDB && expire(*AdabasDB, before, Progress{true})) cgiOut.write("done !<BR>\n");
  return t_Value::Bool(true);
}
