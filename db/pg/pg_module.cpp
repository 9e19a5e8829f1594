/*
** The PostgreSQL module (quarn_pg.so): the one piece of the program that
** links libpq.  It is loaded with dlopen by a request whose settings name a
** PostgreSQL server and exports a single C symbol, quarn_pg_api
** (pg_module.h); everything else, libpq calls and the statically linked
** C++ runtime included, stays hidden inside.
**
** Transactions.  open() begins the request's transaction; every statement
** runs under the savepoint quarn_stmt and is rolled back to it when it
** fails, so that a failed statement does not abort the transaction (the
** program goes on after a failed statement, as it always has).  The
** savepoint, the statement and the release travel in one libpq pipeline:
** one round trip per statement, a second one only when it failed.
**
** Savepoints of the caller (savepoint()) are set, rolled back to and
** released outside that pipeline, so quarn_stmt always nests inside the
** caller's innermost savepoint and its RELEASE never takes the caller's
** savepoint with it.  The module keeps the stack of the caller's
** savepoints: a name that is not on it is refused without a word to the
** server (a failed ROLLBACK TO would abort the whole transaction), and the
** cursors declared after a savepoint that is rolled back to, which the
** server closes, are marked closed.
**
** Cursors.  A query becomes a real scrollable server-side cursor,
** DECLARE quarn_cN SCROLL CURSOR FOR <query>, and each move fetches one
** row from it.  The first row is fetched together with the DECLARE (the
** program always wants it, and its result describes the columns), so a
** query and its first row cost one round trip.  The module keeps two
** positions per cursor: the program's current row, and where the server's
** cursor stands.  A move that finds no row leaves the current row where it
** was (the server's cursor may have moved past the end); the next move
** asks for the row it wants by number when the two differ.  The row count
** is computed when first asked for with MOVE FORWARD ALL from wherever the
** server's cursor stands (the reply says how many rows it passed); the
** current row stays current, and the next move re-positions by number.
*/
#include <libpq-fe.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/backend.h"
#include "db/pg/pg_module.h"

namespace {

struct PgConnFinish {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct PgResultClear {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ConnPtr = std::unique_ptr<PGconn, PgConnFinish>;
using ResultPtr = std::unique_ptr<PGresult, PgResultClear>;

/* Type OIDs of the built-in types (fixed in PostgreSQL's catalog). */
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kBpcharOid = 1042;
constexpr Oid kVarcharOid = 1043;
constexpr Oid kDateOid = 1082;
constexpr Oid kTimeOid = 1083;
constexpr Oid kTimestampOid = 1114;
constexpr Oid kTimestamptzOid = 1184;
constexpr Oid kNumericOid = 1700;

/* Type modifiers of varchar(n), bpchar(n) and numeric(p,s) count this header. */
constexpr int kVarHeaderSize = 4;

/* SQLSTATE of a unique-key violation. */
constexpr const char* kUniqueViolation = "23505";

/* A server cursor position that is not a row number. */
constexpr int64_t kUnknownPosition = -1;

/* The message of the last failed open(); valid until the next call. */
std::string g_open_error;

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

bool starts_with(const char* text, std::string_view prefix) {
  return text && std::string_view(text).substr(0, prefix.size()) == prefix;
}

/* One statement of a pipeline; params are NUL-terminated texts. */
struct Statement {
  std::string_view sql;
  int nparams = 0;
  const char* const* params = nullptr;
};

}  // namespace

struct QuarnPgCursor;

struct QuarnPgConn {
  ConnPtr pg;
  std::string error;
  uint64_t cursors_made = 0;
  /* Counts commits: a cursor declared in an earlier transaction is gone. */
  uint64_t transaction = 0;
  std::set<QuarnPgCursor*> cursors;
  /* The caller's savepoints, innermost last: name (lower case, as the server folds it) and cursors_made when set. */
  std::vector<std::pair<std::string, uint64_t>> savepoints;
  /* Cursors the program has closed that are still open on the server: serial and name (flush_closing). */
  std::vector<std::pair<uint64_t, std::string>> closing;
};

struct QuarnPgCursor {
  struct Column {
    std::string name;
    int kind = db::FIELD_UNKNOWN;
    int length = 0;
  };

  QuarnPgConn* conn = nullptr; /* null once the connection is closed */
  uint64_t transaction = 0;
  uint64_t serial = 0;         /* its number among the connection's cursors, from 1 */
  bool rolled_back = false;    /* closed by a rollback to a savepoint set before it was declared */
  std::string name;
  std::vector<Column> columns;

  ResultPtr fetched;           /* the last result that delivered a row */
  int64_t fetched_at = 0;      /* its row number; 0 when there is none */
  std::vector<std::string> values; /* the current row in the program's forms */
  int64_t current = 0;         /* the program's current row; 0 before the first */
  int64_t server = 0;          /* the server cursor's row number (0 before the first, count + 1 after the last) or kUnknownPosition */
  int64_t count = -1;          /* number of rows; -1 until known */
};

namespace {

void set_error_from(QuarnPgConn* c, const PGresult* r) {
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  c->error = primary ? std::string(primary) : trimmed(r ? PQresultErrorMessage(r) : nullptr);
  if (c->error.empty()) c->error = trimmed(PQerrorMessage(c->pg.get()));
  if (c->error.empty()) c->error = "PostgreSQL statement failed";
}

/* The program's code for a failed statement. */
int code_of(const PGresult* r) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  return state && std::strcmp(state, kUniqueViolation) == 0 ? db::kDuplicateKey : db::kError;
}

/*
** Runs commands in the simple protocol (no parameters; several commands
** separated by ";").  kOk when every command succeeded; a COMMIT that the
** server turned into a rollback counts as a failure.
*/
int run_simple(QuarnPgConn* c, const char* sql) {
  PGconn* pg = c->pg.get();
  if (!PQsendQuery(pg, sql)) {
    c->error = trimmed(PQerrorMessage(pg));
    return db::kError;
  }
  int rc = db::kOk;
  while (PGresult* raw = PQgetResult(pg)) {
    ResultPtr r(raw);
    if (rc != db::kOk) continue;
    const ExecStatusType status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      set_error_from(c, raw);
      rc = code_of(raw);
    } else if (starts_with(PQcmdStatus(raw), "ROLLBACK") && std::strstr(sql, "COMMIT")) {
      c->error = "the transaction was rolled back";
      rc = db::kError;
    }
  }
  return rc;
}

/*
** Runs the statements in one round trip between SAVEPOINT quarn_stmt and
** its RELEASE.  kOk with one result per statement in *results; otherwise
** the transaction is rolled back to the savepoint (the request's earlier
** work stays), the error is in c->error and the code is returned
** (kDuplicateKey for a unique-key violation, negative for the others).
*/
int run_guarded(QuarnPgConn* c, const std::vector<Statement>& statements, std::vector<ResultPtr>* results) {
  PGconn* pg = c->pg.get();
  results->clear();
  if (!PQenterPipelineMode(pg)) {
    c->error = trimmed(PQerrorMessage(pg));
    return db::kError;
  }
  const auto send = [pg](std::string_view sql, int n, const char* const* params) {
    const std::string text(sql);
    return PQsendQueryParams(pg, text.c_str(), n, nullptr, params, nullptr, nullptr, 0) == 1;
  };
  bool sent = send("SAVEPOINT quarn_stmt", 0, nullptr);
  for (const Statement& s : statements) sent = sent && send(s.sql, s.nparams, s.params);
  sent = sent && send("RELEASE SAVEPOINT quarn_stmt", 0, nullptr);
  sent = PQpipelineSync(pg) == 1 && sent;
  const std::string send_error = sent ? std::string() : trimmed(PQerrorMessage(pg));

  /* One result per command (each followed by a null), then the sync. */
  std::vector<ResultPtr> got;
  bool synced = false;
  int nulls = 0;
  while (!synced) {
    PGresult* raw = PQgetResult(pg);
    if (!raw) {
      if (++nulls >= 2 || PQstatus(pg) == CONNECTION_BAD) break;
      continue;
    }
    nulls = 0;
    ResultPtr r(raw);
    if (PQresultStatus(raw) == PGRES_PIPELINE_SYNC)
      synced = true;
    else
      got.push_back(std::move(r));
  }
  PQexitPipelineMode(pg);

  const size_t expected = statements.size() + 2;
  const PGresult* failed = nullptr;
  for (const ResultPtr& r : got) {
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      failed = r.get();
      break;
    }
  }
  if (!failed && sent && synced && got.size() == expected) {
    for (size_t i = 1; i + 1 < got.size(); ++i) results->push_back(std::move(got[i]));
    return db::kOk;
  }

  const int code = failed ? code_of(failed) : db::kError;
  if (failed)
    set_error_from(c, failed);
  else
    c->error = send_error.empty() ? "the connection to PostgreSQL was lost" : send_error;
  const bool savepoint_made = !got.empty() && PQresultStatus(got[0].get()) == PGRES_COMMAND_OK;
  if (savepoint_made && PQstatus(pg) == CONNECTION_OK) {
    const std::string message = c->error;
    if (run_simple(c, "ROLLBACK TO SAVEPOINT quarn_stmt; RELEASE SAVEPOINT quarn_stmt") != db::kOk)
      c->error = message + " (and the transaction could not be recovered: " + c->error + ")";
    else
      c->error = message;
  }
  return code;
}

/* ---- Column kinds and value forms ---- */

int numeric_scale(int typmod) {
  /* PostgreSQL keeps the scale in the low 11 bits, signed. */
  return (((typmod - kVarHeaderSize) & 0x7ff) ^ 1024) - 1024;
}

bool looks_fractional(const char* text) {
  return text && (std::strchr(text, '.') || std::strchr(text, 'e') || std::strchr(text, 'E') ||
                  std::strchr(text, 'N'));  // NaN
}

/*
** The column's kind and declared length.  A numeric without a declared
** scale (computed values such as SUM(PRICE), or a plain NUMERIC column)
** takes the kind of its value in the first row, as computed columns do.
*/
QuarnPgCursor::Column describe_column(const PGresult* r, int i) {
  QuarnPgCursor::Column col;
  const char* name = PQfname(r, i);
  col.name = name ? name : "";
  for (char& ch : col.name)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  const int typmod = PQfmod(r, i);
  switch (PQftype(r, i)) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid: col.kind = db::FIELD_INTEGER; break;
    case kFloat4Oid:
    case kFloat8Oid: col.kind = db::FIELD_FLOAT; break;
    case kNumericOid:
      if (typmod >= kVarHeaderSize)
        col.kind = numeric_scale(typmod) > 0 ? db::FIELD_FLOAT : db::FIELD_INTEGER;
      else
        col.kind = PQntuples(r) > 0 && looks_fractional(PQgetvalue(r, 0, i)) ? db::FIELD_FLOAT : db::FIELD_INTEGER;
      break;
    case kBoolOid: col.kind = db::FIELD_BOOLEAN; break;
    case kVarcharOid:
    case kBpcharOid:
      col.kind = db::FIELD_STRING;
      col.length = typmod > kVarHeaderSize ? typmod - kVarHeaderSize : db::kDefaultTextLength;
      break;
    case kTextOid:
      col.kind = db::FIELD_STRING;
      col.length = db::kDefaultTextLength;
      break;
    case kDateOid: col.kind = db::FIELD_DATE; break;
    case kTimeOid: col.kind = db::FIELD_TIME; break;
    case kTimestampOid:
    case kTimestamptzOid: col.kind = db::FIELD_TIMESTAMP; break;
    default: col.kind = db::FIELD_UNKNOWN; break;
  }
  return col;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/* The digits of text from *pos on, up to the first non-digit; *pos moves past them. */
std::string digit_run(std::string_view text, size_t* pos) {
  const size_t from = *pos;
  while (*pos < text.size() && is_digit(text[*pos])) ++*pos;
  return std::string(text.substr(from, *pos - from));
}

std::string padded_left(std::string digits, size_t width) {
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

/* "YYYY-MM-DD" (ISO date style) as YYYYMMDD; "" for infinity. */
std::string date_form(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') break;
    if (is_digit(c)) out.push_back(c);
  }
  return out;
}

/*
** "HH:MM:SS[.ffffff][zone]" from *pos on: hours as printed (at least two
** digits), minutes, seconds, and the fraction as six digits.
*/
void clock_parts(std::string_view text, size_t pos, std::string* hours, std::string* minsec, std::string* micros) {
  *hours = padded_left(digit_run(text, &pos), 2);
  std::string minutes, seconds;
  if (pos < text.size() && text[pos] == ':') ++pos, minutes = digit_run(text, &pos);
  if (pos < text.size() && text[pos] == ':') ++pos, seconds = digit_run(text, &pos);
  *minsec = padded_left(minutes, 2) + padded_left(seconds, 2);
  std::string fraction;
  if (pos < text.size() && text[pos] == '.') ++pos, fraction = digit_run(text, &pos);
  fraction.resize(6, '0');
  *micros = fraction;
}

/* "HH:MM:SS[.ffffff]" as HHHHMMSS (four-digit hours). */
std::string time_form(std::string_view text) {
  std::string hours, minsec, micros;
  clock_parts(text, 0, &hours, &minsec, &micros);
  return padded_left(hours, 4) + minsec;
}

/* "YYYY-MM-DD HH:MM:SS[.ffffff][zone]" as YYYYMMDDHHMMSS and six digits of microseconds. */
std::string timestamp_form(std::string_view text) {
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return date_form(text);
  std::string hours, minsec, micros;
  clock_parts(text, blank + 1, &hours, &minsec, &micros);
  return date_form(text.substr(0, blank)) + hours + minsec + micros;
}

std::string value_form(int kind, const char* text, size_t length) {
  const std::string_view v(text, length);
  switch (kind) {
    case db::FIELD_BOOLEAN: return v == "t" ? "1" : "0";
    case db::FIELD_DATE: return date_form(v);
    case db::FIELD_TIME: return time_form(v);
    case db::FIELD_TIMESTAMP: return timestamp_form(v);
    case db::FIELD_UNKNOWN: return std::string();
    default: return std::string(v);
  }
}

/* Makes row 0 of r the cursor's current row, numbered position. */
void take_row(QuarnPgCursor* cur, ResultPtr r, int64_t position) {
  cur->fetched = std::move(r);
  cur->fetched_at = position;
  cur->current = position;
  const PGresult* res = cur->fetched.get();
  cur->values.clear();
  for (size_t i = 0; i < cur->columns.size(); ++i) {
    const int col = int(i);
    if (col >= PQnfields(res) || PQgetisnull(res, 0, col)) {
      cur->values.emplace_back();
      continue;
    }
    cur->values.push_back(
        value_form(cur->columns[i].kind, PQgetvalue(res, 0, col), size_t(PQgetlength(res, 0, col))));
  }
}

/* The number a MOVE reply reports ("MOVE 42"). */
int64_t moved_rows(const PGresult* r) {
  const char* tuples = PQcmdTuples(const_cast<PGresult*>(r));
  return tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
}

/* kOk when the cursor still belongs to an open transaction; else the error. */
int usable(QuarnPgCursor* cur) {
  if (!cur || !cur->conn) return db::kError;
  if (cur->transaction != cur->conn->transaction) {
    cur->conn->error = "the cursor was closed by the commit";
    return db::kError;
  }
  if (cur->rolled_back) {
    cur->conn->error = "the cursor was closed by a rollback to a savepoint";
    return db::kError;
  }
  return db::kOk;
}

/* Moves to row target (1-based); kOk with the row current, kNoRow, or an error. */
int move_to(QuarnPgCursor* cur, int64_t target) {
  if (target < 1 || (cur->count >= 0 && target > cur->count)) return db::kNoRow;
  if (target == cur->fetched_at) {
    take_row(cur, std::move(cur->fetched), target);
    return db::kOk;
  }
  std::string sql;
  const int64_t from = cur->server;
  enum { kNext, kPrior, kOther } way = kOther;
  if (from != kUnknownPosition && target == from + 1) {
    sql = "FETCH NEXT FROM ";
    way = kNext;
  } else if (from != kUnknownPosition && target == from - 1) {
    sql = "FETCH PRIOR FROM ";
    way = kPrior;
  } else if (target == 1) {
    sql = "FETCH FIRST FROM ";
  } else {
    sql = "FETCH ABSOLUTE " + std::to_string(target) + " FROM ";
  }
  sql += cur->name;
  std::vector<ResultPtr> results;
  const int rc = run_guarded(cur->conn, {Statement{sql}}, &results);
  if (rc != db::kOk) {
    cur->server = kUnknownPosition;
    return rc < 0 ? rc : db::kError;
  }
  if (PQntuples(results[0].get()) > 0) {
    cur->server = target;
    take_row(cur, std::move(results[0]), target);
    return db::kOk;
  }
  /* No row: the server's cursor went past the end (or before the start). */
  if (way == kNext) {
    cur->count = from;
    cur->server = from + 1;
  } else if (way == kPrior) {
    cur->server = 0;
  } else {
    cur->server = kUnknownPosition;
  }
  return db::kNoRow;
}

/* Learns the number of rows (MOVE FORWARD ALL); the current row stays current. */
int count_rows(QuarnPgCursor* cur) {
  if (cur->count >= 0) return db::kOk;
  std::vector<Statement> statements;
  int64_t base = cur->server;
  const std::string rewind = "MOVE ABSOLUTE 0 IN " + cur->name;
  const std::string to_end = "MOVE FORWARD ALL IN " + cur->name;
  if (base == kUnknownPosition) {
    statements.push_back(Statement{rewind});
    base = 0;
  }
  statements.push_back(Statement{to_end});
  std::vector<ResultPtr> results;
  const int rc = run_guarded(cur->conn, statements, &results);
  if (rc != db::kOk) {
    cur->server = kUnknownPosition;
    return rc < 0 ? rc : db::kError;
  }
  cur->count = base + moved_rows(results.back().get());
  cur->server = cur->count + 1;
  return db::kOk;
}

template <class F>
auto guarded_call(QuarnPgConn* c, F f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    if (c) c->error = e.what();
  } catch (...) {
    if (c) c->error = "unexpected failure in the PostgreSQL module";
  }
  return decltype(f())(db::kError);
}

/* ---- The entry points ---- */

QuarnPgConn* pg_open(const char* uri, const char* user, const char* password, const char** error) {
  try {
    auto c = std::make_unique<QuarnPgConn>();
    std::vector<const char*> keys{"dbname"};
    std::vector<const char*> values{uri ? uri : ""};
    if (user && *user) keys.push_back("user"), values.push_back(user);
    if (password && *password) keys.push_back("password"), values.push_back(password);
    /* After the URI, so that these win over anything it says. */
    keys.push_back("client_encoding"), values.push_back("LATIN1");
    keys.push_back("fallback_application_name"), values.push_back("quarn");
    keys.push_back(nullptr), values.push_back(nullptr);
    c->pg.reset(PQconnectdbParams(keys.data(), values.data(), 1));
    if (!c->pg) {
      g_open_error = "cannot connect to PostgreSQL: out of memory";
    } else if (PQstatus(c->pg.get()) != CONNECTION_OK) {
      g_open_error = trimmed(PQerrorMessage(c->pg.get()));
    } else if (run_simple(c.get(), "BEGIN; SET DateStyle TO ISO; SET extra_float_digits TO 1") != db::kOk) {
      /* Dates in ISO form and floats that read back exactly, whatever the server's defaults. */
      g_open_error = c->error;
    } else {
      return c.release();
    }
  } catch (const std::exception& e) {
    g_open_error = e.what();
  }
  if (error) *error = g_open_error.c_str();
  return nullptr;
}

void detach_cursors(QuarnPgConn* c) {
  for (QuarnPgCursor* cur : c->cursors) cur->conn = nullptr;
  c->cursors.clear();
}

int pg_close(QuarnPgConn* conn, int commit) {
  if (!conn) return db::kError;
  std::unique_ptr<QuarnPgConn> c(conn);
  detach_cursors(c.get());
  return commit ? guarded_call(c.get(), [&] { return run_simple(c.get(), "COMMIT"); }) : db::kOk;
}

/* Ends the transaction with end ("COMMIT; BEGIN" or "ROLLBACK; BEGIN") and makes sure the next one has begun. */
int end_transaction(QuarnPgConn* c, const char* end) {
  if (!c) return db::kError;
  return guarded_call(c, [&] {
    ++c->transaction;
    c->savepoints.clear();
    c->closing.clear(); /* the end of the transaction closes them */
    int rc = run_simple(c, end);
    /* A failed COMMIT ends the transaction all the same: begin the next one. */
    if (PQtransactionStatus(c->pg.get()) == PQTRANS_IDLE) {
      const std::string message = c->error;
      if (run_simple(c, "BEGIN") != db::kOk) rc = db::kError;
      if (rc != db::kOk && !message.empty()) c->error = message;
    }
    return rc;
  });
}

int pg_commit(QuarnPgConn* c) { return end_transaction(c, "COMMIT; BEGIN"); }
int pg_rollback(QuarnPgConn* c) { return end_transaction(c, "ROLLBACK; BEGIN"); }

const char* pg_error_message(QuarnPgConn* c) { return c ? c->error.c_str() : g_open_error.c_str(); }

/*
** Closing cursors on the server.  A page opens a cursor for every lookup,
** and a round trip for each CLOSE would be as many again as the queries
** take; the closes wait instead and go to the server kClosingBatch at a
** time in one round trip.  The end of the transaction closes the rest (and
** forgets them), as a rollback to a savepoint closes those declared since.
** A statement that is not a query goes after the waiting closes (a table
** with an open cursor cannot be dropped or altered).  Should the batch
** fail, each is closed on its own.
*/
constexpr size_t kClosingBatch = 16;

int flush_closing(QuarnPgConn* c) {
  std::vector<std::string> sql;
  for (const auto& pending : c->closing) sql.push_back("CLOSE " + pending.second);
  c->closing.clear();
  std::vector<Statement> batch;
  for (const std::string& s : sql) batch.push_back(Statement{s});
  std::vector<ResultPtr> results;
  if (run_guarded(c, batch, &results) == db::kOk) return db::kOk;
  for (const Statement& one : batch) {
    results.clear();
    run_guarded(c, {one}, &results);
  }
  return db::kOk;
}

int pg_execute(QuarnPgConn* c, const char* sql, int nparams, const char* const* params) {
  if (!c || !sql) return db::kError;
  return guarded_call(c, [&] {
    if (!c->closing.empty()) flush_closing(c);
    std::vector<ResultPtr> results;
    const int rc = run_guarded(c, {Statement{sql, nparams, params}}, &results);
    if (rc != db::kOk) return rc;
    const PGresult* r = results[0].get();
    const char* tag = PQcmdStatus(const_cast<PGresult*>(r));
    if ((starts_with(tag, "UPDATE") || starts_with(tag, "DELETE")) &&
        std::strcmp(PQcmdTuples(const_cast<PGresult*>(r)), "0") == 0)
      return db::kNoRow;
    return db::kOk;
  });
}

int pg_query(QuarnPgConn* c, const char* sql, int nparams, const char* const* params, QuarnPgCursor** out) {
  if (!c || !sql || !out) return db::kError;
  return guarded_call(c, [&] {
    auto cur = std::make_unique<QuarnPgCursor>();
    cur->conn = c;
    cur->transaction = c->transaction;
    cur->serial = ++c->cursors_made;
    cur->name = "quarn_c" + std::to_string(cur->serial);
    const std::string declare = "DECLARE " + cur->name + " SCROLL CURSOR FOR " + sql;
    const std::string first = "FETCH NEXT FROM " + cur->name;
    std::vector<ResultPtr> results;
    const int rc = run_guarded(c, {Statement{declare, nparams, params}, Statement{first}}, &results);
    if (rc != db::kOk) return rc < 0 ? rc : db::kError;
    ResultPtr& row = results[1];
    for (int i = 0; i < PQnfields(row.get()); ++i) cur->columns.push_back(describe_column(row.get(), i));
    if (PQntuples(row.get()) > 0) {
      /* Row 1 is at hand; it becomes current when the program moves to it. */
      cur->server = 1;
      cur->fetched = std::move(row);
      cur->fetched_at = 1;
    } else {
      cur->count = 0;
      cur->server = 1;
    }
    c->cursors.insert(cur.get());
    *out = cur.release();
    return db::kOk;
  });
}

int pg_column_count(QuarnPgCursor* cur) { return cur ? int(cur->columns.size()) : 0; }

const char* pg_column_name(QuarnPgCursor* cur, int i) {
  return cur && i >= 0 && size_t(i) < cur->columns.size() ? cur->columns[size_t(i)].name.c_str() : "";
}

int pg_column_kind(QuarnPgCursor* cur, int i) {
  return cur && i >= 0 && size_t(i) < cur->columns.size() ? cur->columns[size_t(i)].kind : db::FIELD_UNKNOWN;
}

int pg_column_length(QuarnPgCursor* cur, int i) {
  return cur && i >= 0 && size_t(i) < cur->columns.size() ? cur->columns[size_t(i)].length : 0;
}

int pg_fetch(QuarnPgCursor* cur, int direction, int64_t position) {
  if (usable(cur) != db::kOk) return db::kError;
  return guarded_call(cur->conn, [&] {
    switch (direction) {
      case QUARN_PG_FIRST: return move_to(cur, 1);
      case QUARN_PG_NEXT: return move_to(cur, cur->current + 1);
      case QUARN_PG_PRIOR: return cur->current <= 1 ? db::kNoRow : move_to(cur, cur->current - 1);
      case QUARN_PG_ABSOLUTE: return move_to(cur, position);
      case QUARN_PG_LAST: {
        const int rc = count_rows(cur);
        if (rc != db::kOk) return rc;
        return cur->count == 0 ? db::kNoRow : move_to(cur, cur->count);
      }
      default: cur->conn->error = "unknown cursor move"; return db::kError;
    }
  });
}

const char* pg_value(QuarnPgCursor* cur, int i, int64_t* length) {
  if (!cur || i < 0 || size_t(i) >= cur->values.size()) {
    if (length) *length = 0;
    return "";
  }
  const std::string& v = cur->values[size_t(i)];
  if (length) *length = int64_t(v.size());
  return v.c_str();
}

int64_t pg_row_count(QuarnPgCursor* cur) {
  if (usable(cur) != db::kOk) return db::kError;
  return guarded_call(cur->conn, [&]() -> int64_t {
    const int rc = count_rows(cur);
    return rc == db::kOk ? cur->count : int64_t(rc < 0 ? rc : db::kError);
  });
}

void pg_close_cursor(QuarnPgCursor* raw) {
  if (!raw) return;
  std::unique_ptr<QuarnPgCursor> cur(raw);
  if (!cur->conn) return;
  QuarnPgConn* c = cur->conn;
  c->cursors.erase(cur.get());
  /* A commit or a rollback has closed it already. */
  if (cur->transaction != c->transaction || cur->rolled_back) return;
  guarded_call(c, [&] {
    c->closing.emplace_back(cur->serial, cur->name);
    return c->closing.size() >= kClosingBatch ? flush_closing(c) : db::kOk;
  });
}

/* The per-statement savepoint of run_guarded: a caller's savepoint must not share its name. */
constexpr std::string_view kStatementSavepoint = "quarn_stmt";

/* A savepoint name as the server knows it (lower case); "" when it is not a plain identifier or is taken. */
std::string savepoint_key(const char* name) {
  std::string key = name ? name : "";
  if (key.empty() || is_digit(key[0])) return std::string();
  for (char& ch : key) {
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    if (!((ch >= 'a' && ch <= 'z') || is_digit(ch) || ch == '_')) return std::string();
  }
  return key == kStatementSavepoint ? std::string() : key;
}

/* A savepoint name as a quoted identifier: a plain identifier may still be a key word (OUTER, USER). */
std::string quoted(const std::string& key) { return "\"" + key + "\""; }

int pg_savepoint(QuarnPgConn* c, int operation, const char* name) {
  if (!c) return db::kError;
  return guarded_call(c, [&] {
    const std::string key = savepoint_key(name);
    if (key.empty()) {
      c->error = std::string("not a savepoint name: ") + (name ? name : "");
      return db::kError;
    }
    if (operation == QUARN_PG_SAVEPOINT) {
      if (PQtransactionStatus(c->pg.get()) != PQTRANS_INTRANS) {
        c->error = "no transaction is open for the savepoint " + key;
        return db::kError;
      }
      const int rc = run_simple(c, ("SAVEPOINT " + quoted(key)).c_str());
      if (rc == db::kOk) c->savepoints.emplace_back(key, c->cursors_made);
      return rc;
    }
    size_t at = c->savepoints.size();
    while (at > 0 && c->savepoints[at - 1].first != key) --at;
    if (at == 0) {
      c->error = "no savepoint " + key;
      return db::kError;
    }
    const size_t index = at - 1;
    if (operation == QUARN_PG_ROLLBACK_TO) {
      const int rc = run_simple(c, ("ROLLBACK TO SAVEPOINT " + quoted(key)).c_str());
      if (rc != db::kOk) return rc;
      /* The server closed the cursors declared since; the savepoint itself stays. */
      const uint64_t mark = c->savepoints[index].second;
      for (QuarnPgCursor* cur : c->cursors)
        if (cur->serial > mark) cur->rolled_back = true;
      std::erase_if(c->closing, [mark](const auto& pending) { return pending.first > mark; });
      c->savepoints.resize(index + 1);
      return db::kOk;
    }
    if (operation == QUARN_PG_RELEASE) {
      const int rc = run_simple(c, ("RELEASE SAVEPOINT " + quoted(key)).c_str());
      if (rc == db::kOk) c->savepoints.resize(index);
      return rc;
    }
    c->error = "unknown savepoint operation";
    return db::kError;
  });
}

const QuarnPgApi kApi = {
    QUARN_PG_API_VERSION, pg_open,         pg_close,          pg_commit,        pg_error_message,
    pg_execute,           pg_query,        pg_column_count,   pg_column_name,   pg_column_kind,
    pg_column_length,     pg_fetch,        pg_value,          pg_row_count,     pg_close_cursor,
    pg_savepoint,         pg_rollback,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QuarnPgApi* quarn_pg_api(void) { return &kApi; }
