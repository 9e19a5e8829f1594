/*
** The SQLite backend: the shop database is one file, quarn.db in the
** database root.
**
** Every request runs in one transaction begun with BEGIN IMMEDIATE: every
** request writes (its session row), so requests take the write lock up
** front and parallel requests queue instead of failing half-way.  The file
** is in WAL mode, so readers of other tools are not blocked.  Texts are
** UTF-8 in the file and ISO 8859-1 in the program.
**
** Waiting for the write lock: a request waits as long as the queue moves
** and gives up (SQLITE_BUSY, "database is locked") only when the lock has
** not changed hands for the busy timeout, i.e. when one transaction holds
** it that long.  A fixed limit on the whole wait would fail requests of a
** busy shop merely for standing in a long queue: with many parallel
** requests on a loaded machine the queue alone can take longer than any
** one transaction.  Every transaction that takes the write lock counts its
** turn in the file <database>-turns beside the database (a 64-bit
** counter, written while the lock is held); a waiting request reads it
** between its tries.  Without that file (a directory it cannot be made
** in) the wait is limited as a whole, as SQLite's own busy timeout does.
**
** The shop's own transactions queue for the write lock on the same file:
** each takes an exclusive flock() on it before BEGIN IMMEDIATE and gives
** it up when the transaction ends.  A waiting request sleeps in the kernel
** and wakes the moment the lock is given up, instead of trying again after
** pauses that leave the lock unused; a timer wakes it now and then to look
** at the turns.  SQLite's busy handler remains for other programs holding
** the lock (the sqlite3 shell or any other program that opens the file).
**
** Cursors read rows from the statement as the program moves and keep the
** rows read so far, which is what moving backwards needs.
*/
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <unordered_map>
#include <vector>

#include "db/backend.h"
#include "db/dialect.h"
#include "db/latin1.h"

namespace db {
namespace {

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
/*
** Prepared statements kept for their next use, by their text.  A page runs
** the same few statements many times (a product list asks for each
** product's tax, discount and link), and preparing a statement costs more
** than running it.  A statement comes back reset, its values unbound.  The
** cache is shared with the statements handed out, so that one given back
** after its connection has closed is simply finalized.
*/
struct StmtCache {
  bool open = true; /* false once the connection is closing */
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle;
  size_t count = 0;

  /* An idle statement of this text, or null. */
  sqlite3_stmt* take(const std::string& text) {
    const auto found = idle.find(text);
    if (found == idle.end() || found->second.empty()) return nullptr;
    sqlite3_stmt* s = found->second.back();
    found->second.pop_back();
    --count;
    return s;
  }
  void clear() {
    for (auto& kept : idle)
      for (sqlite3_stmt* s : kept.second) sqlite3_finalize(s);
    idle.clear();
    count = 0;
  }
};

/* At most this many idle statements are kept; beyond, the cache starts again. */
constexpr size_t kCachedStatements = 64;

struct StmtReturner {
  std::shared_ptr<StmtCache> cache;
  void operator()(sqlite3_stmt* s) const {
    if (!cache || !cache->open) {
      sqlite3_finalize(s);
      return;
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (cache->count >= kCachedStatements) cache->clear();
    cache->idle[sqlite3_sql(s)].push_back(s);
    ++cache->count;
  }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtReturner>;

/* Frames in the write-ahead log at which a commit checkpoints and truncates it (log_grown). */
constexpr int kLogFramesKept = 64;
/* Frames at which a commit checkpoints the log without truncating it, as SQLite's automatic checkpoint. */
constexpr int kLogFramesAutomatic = 1000;

/*
** Pauses between tries for the write lock, in microseconds (the last one
** repeats).  Short, so that a waiting request takes the lock soon after it
** is given up: transactions of a page are usually over in a millisecond or
** two, and a long pause would leave the lock unused while the queue waits.
** A try costs a few system calls.
*/
constexpr int kBusyPauseUs[] = {50, 100, 200, 300, 500, 700, 1000};

/* The turns counted in the file at path; 0 when it cannot be read. */
uint64_t read_turns(const std::string& path) {
  uint64_t turns = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  if (pread(fd, &turns, sizeof turns, 0) != ssize_t(sizeof turns)) turns = 0;
  close(fd);
  return turns;
}

/* Counts a turn in the file at path (made when missing); only the holder of the write lock calls this. */
void count_turn(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  uint64_t turns = 0;
  if (pread(fd, &turns, sizeof turns, 0) != ssize_t(sizeof turns)) turns = 0;
  ++turns;
  if (pwrite(fd, &turns, sizeof turns, 0) != ssize_t(sizeof turns)) {
    /* Nothing to do: waiters then see no turn and keep their limit. */
  }
  close(fd);
}

/* How often a request waiting in the queue looks at the turns, in milliseconds. */
constexpr int kQueueTickMs = 50;

/* The signal of that timer: its handler does nothing, it only ends the wait in flock(). */
const int kQueueSignal = SIGRTMIN + 4;
void on_queue_tick(int) {}

/*
** While it lives, a timer that sends kQueueSignal to the calling thread
** every interval_ms.  The handler is installed without SA_RESTART, so a
** flock() waiting in this thread returns EINTR.
*/
class QueueTicker {
 public:
  explicit QueueTicker(int interval_ms) {
    static const bool installed = [] {
      struct sigaction sa {};
      sa.sa_handler = on_queue_tick;
      sigemptyset(&sa.sa_mask);
      return sigaction(kQueueSignal, &sa, nullptr) == 0;
    }();
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = kQueueSignal;
    ev._sigev_un._tid = gettid();
    if (!installed || timer_create(CLOCK_MONOTONIC, &ev, &timer_) != 0) return;
    itimerspec t{};
    t.it_value.tv_sec = interval_ms / 1000;
    t.it_value.tv_nsec = long(interval_ms % 1000) * 1000000L;
    t.it_interval = t.it_value;
    armed_ = timer_settime(timer_, 0, &t, nullptr) == 0;
    if (!armed_) timer_delete(timer_);
  }
  ~QueueTicker() {
    if (armed_) timer_delete(timer_);
  }
  QueueTicker(const QueueTicker&) = delete;
  QueueTicker& operator=(const QueueTicker&) = delete;
  bool armed() const { return armed_; }

 private:
  timer_t timer_{};
  bool armed_ = false;
};

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

/* The number in "(n" or "(n, s" after position from; -1 when there is none. */
int number_after(const std::string& s, size_t from, size_t* end = nullptr) {
  size_t i = from;
  while (i < s.size() && (s[i] == ' ' || s[i] == '(' || s[i] == ',')) ++i;
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return -1;
  const int n = std::atoi(s.c_str() + i);
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (end) *end = i;
  return n;
}

/* The field kind of a declared column type. */
FieldKind kind_of_declared(const std::string& declared, int32_t* length) {
  const std::string t = upper(declared);
  *length = 0;
  if (t.find("BOOL") != std::string::npos) return FIELD_BOOLEAN;
  if (t.find("INT") != std::string::npos) return FIELD_INTEGER;
  if (t.find("CLOB") != std::string::npos || t.rfind("LONG", 0) == 0) {
    *length = kDefaultTextLength;
    return FIELD_TEXT;
  }
  if (t.find("CHAR") != std::string::npos || t.find("TEXT") != std::string::npos) {
    const size_t paren = t.find('(');
    const int n = paren == std::string::npos ? -1 : number_after(t, paren);
    *length = n > 0 ? n : kDefaultTextLength;
    return FIELD_STRING;
  }
  if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
      t.find("DOUB") != std::string::npos)
    return FIELD_FLOAT;
  if (t.find("DEC") != std::string::npos || t.find("NUM") != std::string::npos) {
    /* DECIMAL(p,s): a float only with a scale. */
    const size_t paren = t.find('(');
    size_t after = 0;
    if (paren != std::string::npos && number_after(t, paren, &after) >= 0 && number_after(t, after) > 0)
      return FIELD_FLOAT;
    return FIELD_INTEGER;
  }
  if (t.find("TIMESTAMP") != std::string::npos || t.find("DATETIME") != std::string::npos) return FIELD_TIMESTAMP;
  if (t.find("DATE") != std::string::npos) return FIELD_DATE;
  if (t.find("TIME") != std::string::npos) return FIELD_TIME;
  return FIELD_UNKNOWN;
}

/* A column without a declared type (an expression) takes the kind of its value. */
FieldKind kind_of_value(int type, int32_t* length) {
  *length = 0;
  switch (type) {
    case SQLITE_INTEGER: return FIELD_INTEGER;
    case SQLITE_FLOAT: return FIELD_FLOAT;
    default: *length = kDefaultTextLength; return FIELD_STRING;
  }
}

std::string digits_of(const char* text) {
  std::string d;
  for (const char* p = text; *p; ++p)
    if (*p >= '0' && *p <= '9') d += *p;
  return d;
}

/* Date, time and timestamp texts (ISO forms in the file) in the program's digit forms. */
std::string time_form(FieldKind kind, const char* text) {
  std::string d = digits_of(text);
  switch (kind) {
    case FIELD_DATE: d.resize(8, '0'); return d;
    case FIELD_TIME: {
      if (d.size() < 6) d.insert(0, 6 - d.size(), '0');
      std::string hours = d.substr(0, d.size() - 4);
      if (hours.size() < 4) hours.insert(0, 4 - hours.size(), '0');
      return hours + d.substr(d.size() - 4, 4);
    }
    default: d.resize(20, '0'); return d;
  }
}

std::string cell(sqlite3_stmt* s, int i, FieldKind kind) {
  const int type = sqlite3_column_type(s, i);
  if (type == SQLITE_NULL) return std::string();
  char buf[64];
  switch (kind) {
    case FIELD_INTEGER:
    case FIELD_BOOLEAN:
      if (type == SQLITE_FLOAT) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(sqlite3_column_double(s, i)));
        return buf;
      }
      return std::to_string(sqlite3_column_int64(s, i));
    case FIELD_FLOAT:
      std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(s, i));
      return buf;
    case FIELD_DATE:
    case FIELD_TIME:
    case FIELD_TIMESTAMP:
      return time_form(kind, reinterpret_cast<const char*>(sqlite3_column_text(s, i)));
    case FIELD_UNKNOWN: return std::string();
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      return utf8_to_latin1(std::string_view(text, size_t(sqlite3_column_bytes(s, i))));
    }
  }
}

/* Letters, digits and "_", not starting with a digit. */
bool is_plain_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

/* The first word of a statement, upper-cased (comments and blanks skipped). */
std::string first_word(std::string_view sql) {
  size_t i = 0;
  for (;;) {
    while (i < sql.size() && (sql[i] == ' ' || (sql[i] >= '\t' && sql[i] <= '\r') || sql[i] == '(')) ++i;
    if (sql.substr(i, 2) == "--") {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) return std::string();
    } else if (sql.substr(i, 2) == "/*") {
      i = sql.find("*/", i + 2);
      if (i == std::string_view::npos) return std::string();
      i += 2;
    } else {
      break;
    }
  }
  size_t j = i;
  while (j < sql.size() && ((sql[j] >= 'A' && sql[j] <= 'Z') || (sql[j] >= 'a' && sql[j] <= 'z'))) ++j;
  return upper(std::string(sql.substr(i, j - i)));
}

/* NUM(x): the number a text begins with (0 when none); numbers stay as they are. */
void sql_num(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: sqlite3_result_value(ctx, argv[0]); return;
    case SQLITE_NULL: sqlite3_result_null(ctx); return;
    default: break;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const double d = std::strtod(text ? text : "", nullptr);
  if (d == static_cast<double>(static_cast<long long>(d)) && d > -9.2e18 && d < 9.2e18)
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(d));
  else
    sqlite3_result_double(ctx, d);
}

/*
** UPPER(x) as the program upper-cases texts: a-z and the umlauts a, o, u
** (U+00E4, U+00F6, U+00FC, UTF-8 in the file) become upper case, nothing
** else changes, so a column compares with a search text that the program
** upper-cased itself.
*/
void sql_upper(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string s(text ? text : "", size_t(sqlite3_value_bytes(argv[0])));
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') {
      s[i] = char(c - 'a' + 'A');
    } else if (c == 0xC3 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next == 0xA4 || next == 0xB6 || next == 0xBC) s[i + 1] = char(next - 0x20);
      ++i;
    }
  }
  sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

class SqliteCursor : public Cursor {
 public:
  SqliteCursor(Stmt stmt, std::string* error) : stmt_(std::move(stmt)), error_(error) {}

  /* Reads the first row (expression columns need a value to have a kind), then describes. */
  int open() {
    const int rc = read_row();
    if (rc < 0) return rc;
    sqlite3_stmt* s = stmt_.get();
    const int n = sqlite3_column_count(s);
    for (int i = 0; i < n; ++i) {
      Column c;
      c.name = upper(sqlite3_column_name(s, i));
      const char* declared = sqlite3_column_decltype(s, i);
      c.kind = declared ? kind_of_declared(declared, &c.length)
                        : kind_of_value(rows_.empty() ? SQLITE_NULL : first_types_[size_t(i)], &c.length);
      columns_.push_back(c);
    }
    /* The first row was read before the kinds were known: convert it now. */
    if (!rows_.empty()) rows_[0] = convert_first();
    return kOk;
  }

  const std::vector<Column>& columns() const override { return columns_; }

  int fetch_first(Row* row) override { return move_to(1, row); }
  int fetch_next(Row* row) override { return move_to(pos_ + 1, row); }
  int fetch_prior(Row* row) override { return pos_ <= 1 ? kNoRow : move_to(pos_ - 1, row); }
  int fetch_absolute(int64_t p, Row* row) override { return p < 1 ? kNoRow : move_to(p, row); }
  int fetch_last(Row* row) override {
    const int rc = read_all();
    if (rc < 0) return rc;
    return rows_.empty() ? kNoRow : move_to(int64_t(rows_.size()), row);
  }
  int64_t row_count() override {
    read_all();
    return int64_t(rows_.size());
  }

 private:
  /* Steps the statement once; kOk with a row appended, kNoRow at the end. */
  int read_row() {
    if (done_) return kNoRow;
    sqlite3_stmt* s = stmt_.get();
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) {
      done_ = true;
      return kNoRow;
    }
    if (rc != SQLITE_ROW) {
      done_ = true;
      *error_ = utf8_to_latin1(sqlite3_errmsg(sqlite3_db_handle(s)));
      return -rc;
    }
    const int n = sqlite3_column_count(s);
    if (columns_.empty() && rows_.empty()) {
      /* Before describing: remember the storage types, keep the raw values. */
      for (int i = 0; i < n; ++i) first_types_.push_back(sqlite3_column_type(s, i));
      for (int i = 0; i < n; ++i) first_raw_.push_back(raw_cell(s, i));
      rows_.emplace_back();
      return kOk;
    }
    Row row;
    row.reserve(size_t(n));
    for (int i = 0; i < n; ++i) row.push_back(cell(s, i, columns_[size_t(i)].kind));
    rows_.push_back(std::move(row));
    return kOk;
  }

  /* The first row is kept raw until the kinds are known. */
  struct Raw {
    int type;
    std::string text;
    sqlite3_int64 i;
    double d;
  };
  static Raw raw_cell(sqlite3_stmt* s, int i) {
    Raw r{sqlite3_column_type(s, i), std::string(), sqlite3_column_int64(s, i), sqlite3_column_double(s, i)};
    if (r.type == SQLITE_TEXT || r.type == SQLITE_BLOB) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      r.text.assign(t, size_t(sqlite3_column_bytes(s, i)));
    }
    return r;
  }
  Row convert_first() const {
    Row row;
    char buf[64];
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Raw& r = first_raw_[i];
      const FieldKind kind = columns_[i].kind;
      if (r.type == SQLITE_NULL || kind == FIELD_UNKNOWN) {
        row.emplace_back();
      } else if (kind == FIELD_INTEGER || kind == FIELD_BOOLEAN) {
        if (r.type == SQLITE_FLOAT)
          std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(r.d));
        else
          std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(r.i));
        row.emplace_back(buf);
      } else if (kind == FIELD_FLOAT) {
        std::snprintf(buf, sizeof buf, "%.17g", r.d);
        row.emplace_back(buf);
      } else if (kind == FIELD_DATE || kind == FIELD_TIME || kind == FIELD_TIMESTAMP) {
        row.push_back(time_form(kind, r.type == SQLITE_TEXT ? r.text.c_str() : std::to_string(r.i).c_str()));
      } else if (r.type == SQLITE_TEXT || r.type == SQLITE_BLOB) {
        row.push_back(utf8_to_latin1(r.text));
      } else if (r.type == SQLITE_INTEGER) {
        row.push_back(std::to_string(r.i));
      } else {
        std::snprintf(buf, sizeof buf, "%.17g", r.d);
        row.emplace_back(buf);
      }
    }
    return row;
  }

  int read_all() {
    int rc;
    while ((rc = read_row()) == kOk) {
    }
    return rc < 0 ? rc : kOk;
  }

  int move_to(int64_t p, Row* row) {
    while (int64_t(rows_.size()) < p) {
      const int rc = read_row();
      if (rc != kOk) return rc;
    }
    pos_ = p;
    *row = rows_[size_t(p - 1)];
    return kOk;
  }

  Stmt stmt_;
  std::string* error_;
  std::vector<Column> columns_;
  std::vector<int> first_types_;
  std::vector<Raw> first_raw_;
  std::vector<Row> rows_;
  bool done_ = false;
  int64_t pos_ = 0; /* 1-based current row; 0 before the first */
};

class SqliteBackend : public Backend {
 public:
  SqliteBackend(sqlite3* db, const std::string& path) : db_(db), turns_path_(path + "-turns") {}
  /* A transaction still open is rolled back by the close, before the queue's next may begin. */
  ~SqliteBackend() override {
    statements_->clear();
    statements_->open = false;
    db_.reset();
    if (queue_fd_ >= 0) close(queue_fd_);
  }

  /* busy_timeout_ms: how long a request waits while the write lock does not change hands. */
  int begin(int busy_timeout_ms) {
    busy_timeout_ms_ = busy_timeout_ms;
    sqlite3_busy_handler(db_.get(), &SqliteBackend::busy, this);
    sqlite3_create_function(db_.get(), "NUM", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sql_num, nullptr,
                            nullptr);
    sqlite3_create_function(db_.get(), "UPPER", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sql_upper, nullptr,
                            nullptr);
    /*
    ** Commits do not wait for the disk unless the work asks for it
    ** (make_durable): in WAL mode that keeps the file consistent through a
    ** power cut and loses at most the last commits that only kept sessions.
    */
    if (run_plain("PRAGMA case_sensitive_like=ON") != kOk || run_plain("PRAGMA synchronous=NORMAL") != kOk ||
        begin_immediate() != kOk)
      return kError;
    open_ = true;
    return kOk;
  }

  int execute(std::string_view sql, const std::vector<std::string>& params) override {
    if (!in_transaction()) return kError;
    std::string table, model;
    if (parse_create_like(sql, &table, &model)) return create_like(table, model);
    Stmt s;
    int rc = prepare(translate(sql, Dialect::SQLite), params, &s);
    if (rc != kOk) return rc;
    const int step = sqlite3_step(s.get());
    if (step == SQLITE_ROW || step == SQLITE_DONE) {
      if (sqlite3_get_autocommit(db_.get())) { /* the statement ended the transaction itself */
        open_ = false;
        end_turn();
      }
      const std::string verb = first_word(sql);
      if ((verb == "UPDATE" || verb == "DELETE") && sqlite3_changes(db_.get()) == 0) return kNoRow;
      return kOk;
    }
    return failure(step);
  }

  int query(std::string_view sql, const std::vector<std::string>& params, std::unique_ptr<Cursor>* out) override {
    if (!in_transaction()) return kError;
    Stmt s;
    const int rc = prepare(translate(sql, Dialect::SQLite), params, &s);
    if (rc != kOk) return rc;
    auto cursor = std::make_unique<SqliteCursor>(std::move(s), &error_);
    const int opened = cursor->open();
    if (opened < 0) return opened;
    *out = std::move(cursor);
    return kOk;
  }

  /*
  ** Ends the transaction; the next statement begins another one.  A
  ** transaction that SQLite has rolled back after an error cannot be
  ** committed.
  */
  int commit() override {
    if (sqlite3_get_autocommit(db_.get())) return open_ ? lost() : kOk; /* nothing begun since the last one */
    const int rc = run_plain("COMMIT");
    if (rc != kOk) return rc;
    open_ = false;
    end_turn();
    if (!durable_) return kOk;
    durable_ = false;
    return sync_journal();
  }

  void make_durable() override { durable_ = true; }
  void serves_many_requests() override { many_requests_ = true; }
  void begin_reading() override { reading_next_ = true; }

  /*
  ** After each commit in WAL mode, with the frames now in the log.  A
  ** process that opens the database as its only connection (a CGI request)
  ** rebuilds the log's index by reading every frame, and SQLite starts the
  ** log afresh only for a connection that saw it checkpointed, which such a
  ** process never does: left alone, the log would grow with every request
  ** and make each one slower.  So once it holds kLogFramesKept frames the
  ** committer checkpoints it and truncates it to nothing, when that can be
  ** done at once (no other connection reading or writing it; such a
  ** connection keeps the log's index, and SQLite restarts the log as
  ** usual).  At a thousand frames it checkpoints without truncating, as
  ** SQLite's own automatic checkpoint does; that is all a connection that
  ** serves many requests does, as it keeps the log's index open for the
  ** next ones and a checkpoint's syncs would only hold up the queue.
  */
  static int log_grown(void* self, sqlite3* db, const char* schema, int frames) {
    auto* b = static_cast<SqliteBackend*>(self);
    if (frames < (b->many_requests_ ? kLogFramesAutomatic : kLogFramesKept)) return SQLITE_OK;
    sqlite3_busy_handler(db, nullptr, nullptr); /* no waiting for the others */
    const int rc = b->many_requests_ ? SQLITE_BUSY
                                     : sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc == SQLITE_BUSY && frames >= kLogFramesAutomatic)
      sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    sqlite3_busy_handler(db, &SqliteBackend::busy, b);
    return SQLITE_OK; /* the commit stands whatever the checkpoint did */
  }

  /*
  ** Puts the commits made so far on the disk: a sync of the write-ahead log,
  ** which is what a commit with synchronous=FULL ends with.  A database in
  ** another journal mode has synced at its commit already.
  */
  int sync_journal() {
    sqlite3_file* journal = nullptr;
    if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) != SQLITE_OK || !journal ||
        !journal->pMethods)
      return kOk;
    const int rc = journal->pMethods->xSync(journal, SQLITE_SYNC_NORMAL);
    if (rc == SQLITE_OK) return kOk;
    error_ = "the committed work could not be written to the disk (" + std::string(sqlite3_errstr(rc)) + ")";
    return kError;
  }

  int rollback() override {
    open_ = false;
    durable_ = false;
    reading_next_ = false;
    lost_reason_.clear();
    const int rc = sqlite3_get_autocommit(db_.get()) ? kOk /* nothing begun, or SQLite has rolled it back */
                                                      : run_plain("ROLLBACK");
    end_turn();
    return rc;
  }

  /* SQLite's own savepoints nest inside the request's BEGIN IMMEDIATE transaction. */
  int savepoint(std::string_view name) override {
    if (!savepoint_name(name)) return kError;
    if (!in_transaction()) return kError;
    return run_plain(("SAVEPOINT \"" + std::string(name) + "\"").c_str());
  }
  int rollback_to(std::string_view name) override {
    if (!savepoint_name(name)) return kError;
    return run_plain(("ROLLBACK TO SAVEPOINT \"" + std::string(name) + "\"").c_str());
  }
  int release(std::string_view name) override {
    if (!savepoint_name(name)) return kError;
    return run_plain(("RELEASE SAVEPOINT \"" + std::string(name) + "\"").c_str());
  }

  std::string error_message() const override { return error_; }

  int run_plain(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return kOk;
    error_ = utf8_to_latin1(message ? message : sqlite3_errmsg(db_.get()));
    sqlite3_free(message);
    return kError;
  }

 private:
  /* A savepoint name must be a plain identifier: it is written into the statement (quoted, as it may be a key word). */
  bool savepoint_name(std::string_view name) {
    if (is_plain_name(name)) return true;
    error_ = "not a savepoint name: " + std::string(name);
    return false;
  }

  /*
  ** Begins a transaction when none is open (after a commit).  When the open
  ** one has gone without a commit, SQLite has rolled it back after an
  ** error (a full disk, an I/O error): the work before it is lost, so the
  ** work after it must not be committed on its own.  Every later statement
  ** and the commit then fail.
  */
  bool in_transaction() {
    if (!sqlite3_get_autocommit(db_.get())) return true;
    if (open_) {
      lost();
      return false;
    }
    if (reading_next_) {
      /* A deferred transaction: it reads a snapshot and takes no lock until it writes. */
      reading_next_ = false;
      if (run_plain("BEGIN") != kOk) return false;
    } else if (begin_immediate() != kOk) {
      return false;
    }
    open_ = true;
    return true;
  }

  /* The transaction rolled back by SQLite: an error naming the first reason. */
  int lost() {
    if (lost_reason_.empty()) lost_reason_ = error_.empty() ? std::string("unknown error") : error_;
    error_ = "transaction rolled back: " + lost_reason_;
    return kError;
  }

  /* Takes the write lock for a new transaction (its turn in the queue first) and counts the turn. */
  int begin_immediate() {
    if (!take_turn()) return kError;
    const int rc = run_plain("BEGIN IMMEDIATE");
    if (rc == kOk)
      count_turn(turns_path_);
    else
      end_turn();
    return rc;
  }

  /*
  ** Waits for this connection's turn in the queue (see the top of the
  ** file); false with "database is locked" when the turns have not moved
  ** for the busy timeout.  Without the queue's file, or on a file system
  ** without flock(), true at once: SQLite's busy handler does the waiting.
  */
  bool take_turn() {
    if (queue_fd_ < 0) queue_fd_ = open(turns_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (queue_fd_ < 0) return true;
    if (flock(queue_fd_, LOCK_EX | LOCK_NB) == 0) return queued_ = true;
    if (errno != EWOULDBLOCK) return true;

    QueueTicker ticker(std::max(1, std::min(kQueueTickMs, busy_timeout_ms_)));
    uint64_t seen = read_turns(turns_path_);
    auto since = std::chrono::steady_clock::now();
    for (;;) {
      /* Without the timer, tries at short pauses. */
      const int rc = ticker.armed() ? flock(queue_fd_, LOCK_EX) : flock(queue_fd_, LOCK_EX | LOCK_NB);
      if (rc == 0) return queued_ = true;
      if (errno != EINTR && errno != EWOULDBLOCK) return true;
      if (!ticker.armed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto now = std::chrono::steady_clock::now();
      const uint64_t turns = read_turns(turns_path_);
      if (turns != seen) {
        seen = turns;
        since = now;
      }
      if (now - since >= std::chrono::milliseconds(busy_timeout_ms_)) {
        error_ = "database is locked";
        return false;
      }
    }
  }

  /* Gives the queue's turn to the next waiting request. */
  void end_turn() {
    if (!queued_) return;
    flock(queue_fd_, LOCK_UN);
    queued_ = false;
  }

  /*
  ** SQLite's busy handler: true to try again after a pause.  The limit
  ** runs from the start of the wait or from the last turn seen taken.
  */
  static int busy(void* self, int tries) {
    auto* b = static_cast<SqliteBackend*>(self);
    const auto now = std::chrono::steady_clock::now();
    const uint64_t turns = read_turns(b->turns_path_);
    if (tries == 0 || turns != b->turns_seen_) {
      b->turns_seen_ = turns;
      b->waiting_since_ = now;
    }
    if (now - b->waiting_since_ >= std::chrono::milliseconds(b->busy_timeout_ms_)) return 0;
    const size_t last = std::size(kBusyPauseUs) - 1;
    std::this_thread::sleep_for(std::chrono::microseconds(kBusyPauseUs[std::min(size_t(tries), last)]));
    return 1;
  }

  int prepare(const std::string& sql, const std::vector<std::string>& params, Stmt* out) {
    const std::string text = latin1_to_utf8(sql);
    sqlite3_stmt* raw = statements_->take(text);
    int rc = SQLITE_OK;
    if (!raw)
      rc = sqlite3_prepare_v3(db_.get(), text.c_str(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    *out = Stmt(raw, StmtReturner{statements_});
    if (rc != SQLITE_OK) return failure(rc);
    if (!raw) {
      error_ = "empty statement";
      return kError;
    }
    for (size_t i = 0; i < params.size() && int(i) < sqlite3_bind_parameter_count(raw); ++i) {
      const std::string value = latin1_to_utf8(params[i]);
      sqlite3_bind_text(raw, int(i + 1), value.data(), int(value.size()), SQLITE_TRANSIENT);
    }
    return kOk;
  }

  int failure(int rc) {
    const int extended = sqlite3_extended_errcode(db_.get());
    error_ = utf8_to_latin1(sqlite3_errmsg(db_.get()));
    if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY) return kDuplicateKey;
    return rc > 0 ? -rc : kError;
  }

  /*
  ** CREATE TABLE new LIKE model: the model's own CREATE statement under the
  ** new name, then each of the model's indexes on the new table (named
  ** new_index), as PostgreSQL's LIKE ... INCLUDING ALL does: a product
  ** table copied from a model keeps the index its lists read through.
  */
  int create_like(const std::string& table, const std::string& model) {
    Stmt s;
    int rc = prepare("select sql from sqlite_master where type='table' and name=? collate nocase", {model}, &s);
    if (rc != kOk) return rc;
    if (sqlite3_step(s.get()) != SQLITE_ROW) {
      error_ = "no such table: " + model;
      return kError;
    }
    const std::string definition = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    const size_t paren = definition.find('(');
    if (paren == std::string::npos) {
      error_ = "cannot copy the structure of " + model;
      return kError;
    }
    rc = run_once("CREATE TABLE " + table + " " + utf8_to_latin1(definition.substr(paren)));
    if (rc != kOk) return rc;

    /* Indexes made by the shop or the operator; those behind UNIQUE columns came with the definition. */
    std::vector<std::pair<std::string, std::string>> indexes;
    Stmt list;
    rc = prepare("select name, sql from sqlite_master where type='index' and tbl_name=? collate nocase and sql is not null",
                 {model}, &list);
    if (rc != kOk) return rc;
    while (sqlite3_step(list.get()) == SQLITE_ROW)
      indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 1)));
    for (const auto& [name, sql] : indexes) {
      const size_t columns = sql.find('(');
      if (columns == std::string::npos) continue;
      const bool unique = sqlite3_strnicmp(sql.c_str(), "CREATE UNIQUE", 13) == 0;
      rc = run_once(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                     quoted_identifier(table + "_" + utf8_to_latin1(name)) + " ON " + table + " " +
                     utf8_to_latin1(sql.substr(columns)));
      if (rc != kOk) return rc;
    }
    return kOk;
  }

  /* Prepares and runs one statement without result rows (its text in Latin-1). */
  int run_once(const std::string& sql) {
    Stmt st;
    const int rc = prepare(sql, {}, &st);
    if (rc != kOk) return rc;
    const int step = sqlite3_step(st.get());
    return step == SQLITE_DONE ? kOk : failure(step);
  }

  /* name in double quotes, its own double quotes doubled. */
  static std::string quoted_identifier(const std::string& name) {
    std::string out = "\"";
    for (const char c : name) {
      if (c == '"') out += '"';
      out += c;
    }
    return out + "\"";
  }

  std::unique_ptr<sqlite3, DbCloser> db_;
  std::shared_ptr<StmtCache> statements_ = std::make_shared<StmtCache>();
  std::string error_;
  bool open_ = false;        /* a transaction of ours is open, as far as we ended none */
  std::string lost_reason_;  /* why SQLite rolled it back; empty while it has not */
  std::string turns_path_; /* the database's turn counter */
  uint64_t turns_seen_ = 0;
  std::chrono::steady_clock::time_point waiting_since_;
  int busy_timeout_ms_ = 0;
  bool durable_ = false; /* the next commit waits for the disk */
  int queue_fd_ = -1;    /* the turns file, which the queue flock()s; -1 while not open */
  bool queued_ = false;  /* this connection holds the queue's flock */
  bool many_requests_ = false; /* the log is left to SQLite's automatic checkpoints (log_grown) */
  bool reading_next_ = false;  /* the next transaction only reads (begin_reading) */
};

std::unique_ptr<Backend> open_file(const std::string& path, int flags, std::string* error, int busy_timeout_ms) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  auto backend = std::make_unique<SqliteBackend>(raw, path);
  if (rc != SQLITE_OK) {
    *error = utf8_to_latin1(raw ? sqlite3_errmsg(raw) : "cannot open the database") + ": " + path;
    return nullptr;
  }
  /*
  ** A file that cannot be written is opened for reading only, and its
  ** transaction begins all the same; the first write would fail.
  */
  if (sqlite3_db_readonly(raw, "main") == 1) {
    *error = "the database file can only be read: " + path;
    return nullptr;
  }
  /*
  ** The write-ahead log stays when the connection closes, instead of
  ** costing every request a checkpoint, the log's removal and their syncs
  ** at its close.  Commits keep the log short (log_grown), which keeps the
  ** next request's rebuilding of its index cheap.
  */
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_wal_hook(raw, &SqliteBackend::log_grown, backend.get());
  if (flags & SQLITE_OPEN_CREATE) backend->run_plain("PRAGMA journal_mode=WAL");
  if (backend->begin(busy_timeout_ms < 0 ? 0 : busy_timeout_ms) != kOk) {
    *error = backend->error_message();
    return nullptr;
  }
  return backend;
}

}  // namespace

std::unique_ptr<Backend> open_sqlite(const std::string& path, std::string* error, int busy_timeout_ms) {
  return open_file(path, SQLITE_OPEN_READWRITE, error, busy_timeout_ms);
}

std::unique_ptr<Backend> create_sqlite(const std::string& path, std::string* error, int busy_timeout_ms) {
  return open_file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error, busy_timeout_ms);
}

}  // namespace db
