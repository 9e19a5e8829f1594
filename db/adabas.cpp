/*
** The connection object: cursor slots, statements, generated keys,
** selection lists and error reports.  Sessions are in sessions.cpp.
*/
#include "db/adabas.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cgi/errors.h"
#include "vm/value.h"

CAdabasDB* AdabasDB = nullptr;

namespace {

/* The database's message as the error report shows it. */
constexpr size_t kErrorTextMax = 70;

/* What visitors are told of a failed connection (the reason goes to standard error). */
constexpr const char* kConnectFailed = "cannot connect to the database; see the web server's error log";

bool valid_slot(int slot) { return slot >= 0 && slot < kSlots; }

/*
** The seconds part of the last key SQLInsert made in this process (0 before
** the first).  The next key starts after it, so that a request that
** inserts n rows within one second tries n keys, not 1 + 2 + ... + n.
*/
long long g_last_key_seconds = 0;

}  // namespace

// Table and savepoint names are put into statement text rather than bound, so only ASCII letters,
// digits and underscores are accepted, and the first character may not be a digit: "ITEMS_2"
// passes, while "", "2ITEMS" and "A-B" fail.
bool is_plain_identifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The format gives fourteen digits with no separators: year, month, day, hour, minute and second
// in local time.
std::string timestamp14() { return local_time_text(time(nullptr), "%Y%m%d%H%M%S"); }

CAdabasDB::CAdabasDB() = default;

// Cursors are closed before the commit, and the commit happens only if neither Finish nor Abandon
// has ended the work; a failed commit goes to the error report.
CAdabasDB::~CAdabasDB() {
  close_slots();
  if (backend_ && !finished_ && backend_->commit() < 0) SQLError();
}

// Each slot is marked at end of data, so a loop over a closed slot ends at once; CurrentRow,
// RowCount and the fields are left as they were.
void CAdabasDB::close_slots() {
  for (int slot = 0; slot < kSlots; ++slot) {
    cursors_[slot].reset();
    EndOfData[slot] = 1;
  }
}

// Returns 1 only for kOk; a positive code other than kOk gives 0 without a report, and a missing
// backend counts as an error.
int CAdabasDB::Commit() {
  close_slots();
  SQLVarQueryString = "COMMIT";
  const int rc = backend_ ? backend_->commit() : db::kError;
  if (rc < 0) SQLError();
  return rc == db::kOk;
}

// begin_reading is called only when the commit before it succeeded.
void CAdabasDB::ReadsFromHere() {
  if (backend_ && Commit()) backend_->begin_reading();
}

// finished_ is set before the outcome is known, so the destructor never commits after Finish or
// Abandon, even when they fail; the failure goes to standard error, not to the page.
int CAdabasDB::end_work(const char* statement, int (db::Backend::*end)(), const char* what) {
  close_slots();
  finished_ = true;
  SQLVarQueryString = statement;
  if (!backend_) return 0;
  if (((*backend_).*end)() == db::kOk) return 1;
  std::fprintf(stderr, "quarn: cannot %s the request's work: %s\n", what, backend_->error_message().c_str());
  return 0;
}

int CAdabasDB::Finish() { return end_work("COMMIT", &db::Backend::commit, "commit"); }

int CAdabasDB::Abandon() { return end_work("ROLLBACK", &db::Backend::rollback, "roll back"); }

// Clears every slot's row state and fields; with no backend there is nothing to roll back, so it
// reports success.
bool CAdabasDB::BeginRequest() {
  close_slots();
  for (int slot = 0; slot < kSlots; ++slot) {
    CurrentRow[slot] = 0;
    RowCount[slot] = 0;
    Fields[slot].Clear();
  }
  SQLVarQueryString.clear();
  finished_ = false;
  /* The transaction the last request's end began is empty: begin one of this request. */
  return !backend_ || backend_->rollback() == db::kOk;
}

// A non-empty uri selects the server; otherwise the file is DBROOT, a slash and database plus
// ".db": DBROOT "data" with database "shop" gives "data/shop.db", and an unset DBROOT gives
// "shop.db" in the current directory.
void CAdabasDB::Connect(const std::string& database, const std::string& user, const std::string& password,
                        const std::string& uri, int busy_timeout_ms) {
  if (!uri.empty()) {
    backend_ = db::open_postgres(uri, user, password, &connect_error_);
  } else {
    const char* root = std::getenv("DBROOT");
    std::string path = root ? root : "";
    if (!path.empty() && path.back() != '/') path += '/';
    backend_ = db::open_sqlite(path + database + ".db", &connect_error_, busy_timeout_ms);
  }
  if (!backend_) {
    /*
    ** The reason can name the database file, a server's socket or the
    ** module's path: it goes to the web server's error log, and visitors
    ** are told only that the database cannot be reached.
    */
    std::fprintf(stderr, "quarn: cannot connect to the shop database: %s\n", connect_error_.c_str());
    // From here on SQLError shows visitors only this generic text.
    connect_error_ = kConnectFailed;
    SQLError();
  }
}

// Uses the backend's message when connected and the connection reason otherwise, cut to 70 bytes,
// and passes the last statement text along with it.
void CAdabasDB::SQLError() {
  std::string message = backend_ ? backend_->error_message() : connect_error_;
  if (message.size() > kErrorTextMax) message.resize(kErrorTextMax);
  RuntimeError4(message, SQLVarQueryString);
}

// The statement is recorded first so that any report names it; make_durable is called only while
// session_work_ is 0; with report false the caller sees the code without an error report.
int CAdabasDB::run(std::string_view sql, const Params& params, bool report) {
  SQLVarQueryString.assign(sql);
  if (backend_ && session_work_ == 0) backend_->make_durable();
  const int rc = backend_ ? backend_->execute(sql, params) : db::kError;
  if (rc < 0 && report) SQLError();
  return rc;
}

// The slot is emptied before the query, so a failed query leaves it with no fields and at end of
// data; text columns get fields with the column's length, and the result is GetFirst's.
int CAdabasDB::SQLSelect(int slot, std::string_view sql, const Params& params) {
  if (!valid_slot(slot)) return 0;
  SQLVarQueryString.assign(sql);
  CurrentRow[slot] = 0;
  RowCount[slot] = 0;
  cursors_[slot].reset();
  Fields[slot].Clear();
  const int rc = backend_ ? backend_->query(sql, params, &cursors_[slot]) : db::kError;
  if (rc != db::kOk) {
    SQLError();
    EndOfData[slot] = 1;
    return 0;
  }
  for (const db::Column& c : cursors_[slot]->columns()) {
    const bool text = c.kind == FIELD_STRING || c.kind == FIELD_TEXT;
    auto field = text ? std::make_unique<CDBField>(c.name, c.length) : std::make_unique<CDBField>(c.name);
    field->Type = c.kind;
    Fields[slot].Add(std::move(field));
  }
  return GetFirst(slot);
}

/* Stores a fetched row in the slot's fields; reports an error code. */
int CAdabasDB::fetch(int slot, int code, const db::Row& row) {
  // Only negative codes are reported; any code other than kOk leaves the fields holding the
  // previous row.
  if (code < 0) SQLError();
  if (code != db::kOk) return code;
  // Field numbers start at 1, so row[0] goes to field 1.
  for (size_t i = 0; i < row.size(); ++i)
    if (CDBField* f = Fields[slot].Seek(int(i) + 1)) f->set(row[i]);
  return code;
}

// A slot with no cursor acts as if it had no rows; CurrentRow counts from 1.
int CAdabasDB::GetFirst(int slot) {
  if (!valid_slot(slot)) return 0;
  db::Row row;
  const int rc = cursors_[slot] ? fetch(slot, cursors_[slot]->fetch_first(&row), row) : db::kNoRow;
  EndOfData[slot] = rc == db::kOk ? 0 : 1;
  if (rc != db::kOk) return 0;
  CurrentRow[slot] = 1;
  return 1;
}

// EndOfData is 1 even on success, so a following GetNext loop does not run; the row number comes
// from row_count.
int CAdabasDB::GetLast(int slot) {
  if (!valid_slot(slot)) return 0;
  db::Row row;
  const int rc = cursors_[slot] ? fetch(slot, cursors_[slot]->fetch_last(&row), row) : db::kNoRow;
  /* The last row is current, and the end test is already true. */
  EndOfData[slot] = 1;
  if (rc != db::kOk) return 0;
  CurrentRow[slot] = GetNumRows(slot);
  return 1;
}

int CAdabasDB::GetNext(int slot) {
  if (!valid_slot(slot)) return 0;
  db::Row row;
  const int rc = cursors_[slot] ? fetch(slot, cursors_[slot]->fetch_next(&row), row) : db::kNoRow;
  if (rc != db::kOk) {
    EndOfData[slot] = 1;
    return 0;
  }
  EndOfData[slot] = 0;
  ++CurrentRow[slot];
  return 1;
}

// Unlike GetNext, a failure leaves EndOfData and CurrentRow as they were.
int CAdabasDB::GetPrev(int slot) {
  if (!valid_slot(slot)) return 0;
  db::Row row;
  const int rc = cursors_[slot] ? fetch(slot, cursors_[slot]->fetch_prior(&row), row) : db::kNoRow;
  if (rc != db::kOk) return 0; /* nothing changes */
  EndOfData[slot] = 0;
  --CurrentRow[slot];
  return 1;
}

// The position becomes CurrentRow, cut to 32 bits.
int CAdabasDB::GetAt(int slot, int64_t position) {
  if (!valid_slot(slot)) return 0;
  db::Row row;
  const int rc = cursors_[slot] ? fetch(slot, cursors_[slot]->fetch_absolute(position, &row), row) : db::kNoRow;
  if (rc != db::kOk) {
    EndOfData[slot] = 1;
    return 0;
  }
  EndOfData[slot] = 0;
  CurrentRow[slot] = int32_t(position);
  return 1;
}

// The count is cached in RowCount on each call.
int CAdabasDB::GetNumRows(int slot) {
  if (!valid_slot(slot) || !cursors_[slot]) return 0;
  RowCount[slot] = int32_t(cursors_[slot]->row_count());
  return RowCount[slot];
}

int CAdabasDB::SQLUpdate(std::string_view sql, const Params& params) { return run(sql, params) == db::kOk; }

int CAdabasDB::SQLInsert(std::string_view table, std::string* key) {
  if (!is_plain_identifier(table)) return 0;
  const std::string sql = "insert into " + std::string(table) + " (INDEX) values (?)";
  /* Keys are the time in seconds and the process number; a taken key moves on a second. */
  const std::string pid = std::to_string(getpid() % 100);
  // Keys are the seconds followed by the process number mod 100: at second 1000 in process 4217,
  // the first key is "100017" and a second insert in the same second tries "100117"; a duplicate
  // key moves on one second per try.
  long long seconds = std::max<long long>(time(nullptr), g_last_key_seconds + 1);
  int rc;
  for (;; ++seconds) {
    *key = std::to_string(seconds) + pid;
    rc = run(sql, {*key});
    if (rc != db::kDuplicateKey) break;
  }
  // Stored whether or not the insert succeeded, so the next call starts after the last key tried.
  g_last_key_seconds = seconds;
  return rc == db::kOk;
}

// The name is checked before it goes into the statement text, which serves only the error report;
// the backend operation receives the name itself.
int CAdabasDB::mark(const std::string& statement, int (db::Backend::*operation)(std::string_view),
                    std::string_view name) {
  if (!is_plain_identifier(name)) return 0;
  SQLVarQueryString = statement;
  const int rc = backend_ ? (backend_.get()->*operation)(name) : db::kError;
  if (rc < 0) SQLError();
  return rc == db::kOk;
}

int CAdabasDB::Savepoint(std::string_view name) {
  return mark("SAVEPOINT " + std::string(name), &db::Backend::savepoint, name);
}

int CAdabasDB::RollbackTo(std::string_view name) {
  return mark("ROLLBACK TO SAVEPOINT " + std::string(name), &db::Backend::rollback_to, name);
}

int CAdabasDB::Release(std::string_view name) {
  return mark("RELEASE SAVEPOINT " + std::string(name), &db::Backend::release, name);
}

int CAdabasDB::SQLCreate(std::string_view table, std::string_view model) {
  if (!is_plain_identifier(table) || !is_plain_identifier(model)) return 0;
  return run("CREATE TABLE " + std::string(table) + " LIKE " + std::string(model), {}) == db::kOk;
}

int CAdabasDB::SQLDrop(std::string_view table) {
  if (!is_plain_identifier(table)) return 0;
  return run("DROP TABLE " + std::string(table), {}) == db::kOk;
}

// Only the table is checked; the key is bound as a parameter.
int CAdabasDB::SQLDelete(std::string_view table, std::string_view key) {
  if (!is_plain_identifier(table)) return 0;
  return run("delete from " + std::string(table) + " where INDEX=?", {std::string(key)}) == db::kOk;
}

namespace {

/* Copies the entry of the current row (fifth and sixth column) of slot 5. */
void list_entry(const CAdabasDB& db, std::string* name, std::string* value) {
  // Fields 5 and 6 are LISTITEMS.NAME and LISTITEMS.VALUE in the select; a missing field gives an
  // empty string.
  const CDBField* n = db.GetField(5, 5);
  const CDBField* v = db.GetField(5, 6);
  *name = n ? n->StrValue : std::string();
  *value = v ? v->StrValue : std::string();
}

}  // namespace

int CAdabasDB::GetFirstListField(std::string_view category, std::string_view column, std::string* name,
                                 std::string* value) {
  // Slot 5 holds the list walk, so another select on slot 5 between this call and GetNextListField
  // breaks the walk.
  const int found = SQLSelect(5,
                              "select LISTS.INDEX, LISTS.CATEGORY, LISTS.COLUMNNAME, LISTITEMS.LISTINDEX, "
                              "LISTITEMS.NAME, LISTITEMS.VALUE from LISTS, LISTITEMS "
                              "where LISTS.INDEX = LISTITEMS.LISTINDEX and LISTS.CATEGORY = ? and LISTS.COLUMNNAME = ?",
                              {std::string(category), std::string(column)});
  if (found) list_entry(*this, name, value);
  return found;
}

// Continues the cursor that GetFirstListField opened on slot 5; returns 0 at the end and leaves
// name and value as they were.
int CAdabasDB::GetNextListField(std::string* name, std::string* value) {
  if (!GetNext(5)) return 0;
  list_entry(*this, name, value);
  return 1;
}
