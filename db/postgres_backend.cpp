/*
** The PostgreSQL backend: db::Backend over the PostgreSQL module.
**
** The module (quarn_pg.so, beside the executable) links libpq; this side
** only loads it, with dlopen, the first time a request opens a PostgreSQL
** connection, so a SQLite request never maps libpq and its libraries.
** Statements are translated from the shop dialect here and handed to the
** module as they are; the module does the rest (savepoints, cursors,
** value forms).
*/
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/backend.h"
#include "db/dialect.h"
#include "db/pg/pg_module.h"

namespace db {
namespace {

constexpr const char* kModuleFile = "quarn_pg.so";

/* The directory of the running executable ("" when it cannot be read). */
std::string executable_dir() {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (size_t(n) < buf.size()) {
      const std::string path(buf.data(), size_t(n));
      const size_t slash = path.rfind('/');
      return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }
    buf.resize(buf.size() * 2);
  }
}

struct Module {
  const QuarnPgApi* api = nullptr;
  std::string error; /* why it could not be loaded */
};

Module load_module() {
  Module m;
  const std::string dir = executable_dir();
  if (dir.empty()) {
    m.error = "cannot load the PostgreSQL module: the program's own path is unknown (/proc/self/exe)";
    return m;
  }
  const std::string path = dir + "/" + kModuleFile;
  if (access(path.c_str(), F_OK) != 0) {
    m.error = "the PostgreSQL module " + path + " is missing (it is built with the program, beside it)";
    return m;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    const std::string reason = why ? why : "unknown error";
    m.error = "cannot load the PostgreSQL module " + path + ": " + reason;
    if (reason.find("libpq") != std::string::npos) m.error += " (libpq comes with the Debian package libpq5)";
    return m;
  }
  using Entry = const QuarnPgApi* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, QUARN_PG_API_SYMBOL));
  const QuarnPgApi* api = entry ? entry() : nullptr;
  if (!api || api->version != QUARN_PG_API_VERSION) {
    m.error = "the PostgreSQL module " + path + " does not fit this program (missing or other version of " +
              QUARN_PG_API_SYMBOL + ")";
    return m;
  }
  m.api = api;
  return m;
}

/* Loaded once per process; a failure is remembered and reported each time. */
const Module& module() {
  static const Module m = load_module();
  return m;
}

/* The parameters as the NUL-terminated texts the module takes. */
std::vector<const char*> c_texts(const std::vector<std::string>& params) {
  std::vector<const char*> out;
  out.reserve(params.size());
  for (const std::string& p : params) out.push_back(p.c_str());
  return out;
}

struct ConnClose {
  const QuarnPgApi* api;
  /* Without an explicit commit() the request's work is rolled back, as with SQLite. */
  void operator()(QuarnPgConn* c) const { api->close(c, 0); }
};

struct CursorClose {
  const QuarnPgApi* api;
  void operator()(QuarnPgCursor* c) const { api->close_cursor(c); }
};

class PgCursor : public Cursor {
 public:
  PgCursor(const QuarnPgApi* api, QuarnPgCursor* cursor) : api_(api), cursor_(cursor, CursorClose{api}) {
    const int n = api_->column_count(cursor);
    for (int i = 0; i < n; ++i) {
      Column c;
      c.name = api_->column_name(cursor, i);
      c.kind = static_cast<FieldKind>(api_->column_kind(cursor, i));
      c.length = api_->column_length(cursor, i);
      columns_.push_back(std::move(c));
    }
  }

  const std::vector<Column>& columns() const override { return columns_; }
  int fetch_first(Row* row) override { return move(QUARN_PG_FIRST, 0, row); }
  int fetch_last(Row* row) override { return move(QUARN_PG_LAST, 0, row); }
  int fetch_next(Row* row) override { return move(QUARN_PG_NEXT, 0, row); }
  int fetch_prior(Row* row) override { return move(QUARN_PG_PRIOR, 0, row); }
  int fetch_absolute(int64_t position, Row* row) override { return move(QUARN_PG_ABSOLUTE, position, row); }

  /* 0 when the count cannot be had (the error is the connection's). */
  int64_t row_count() override {
    const int64_t n = api_->row_count(cursor_.get());
    return n < 0 ? 0 : n;
  }

 private:
  int move(int direction, int64_t position, Row* row) {
    const int rc = api_->fetch(cursor_.get(), direction, position);
    if (rc != kOk) return rc;
    row->clear();
    row->reserve(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
      int64_t length = 0;
      const char* text = api_->value(cursor_.get(), int(i), &length);
      row->emplace_back(text, size_t(length));
    }
    return kOk;
  }

  const QuarnPgApi* api_;
  std::unique_ptr<QuarnPgCursor, CursorClose> cursor_;
  std::vector<Column> columns_;
};

class PgBackend : public Backend {
 public:
  PgBackend(const QuarnPgApi* api, QuarnPgConn* conn) : api_(api), conn_(conn, ConnClose{api}) {}

  int execute(std::string_view sql, const std::vector<std::string>& params) override {
    const std::string text = translate(sql, Dialect::PostgreSQL);
    const std::vector<const char*> values = c_texts(params);
    return api_->execute(conn_.get(), text.c_str(), int(values.size()), values.data());
  }

  int query(std::string_view sql, const std::vector<std::string>& params, std::unique_ptr<Cursor>* cursor) override {
    const std::string text = translate(sql, Dialect::PostgreSQL);
    const std::vector<const char*> values = c_texts(params);
    QuarnPgCursor* opened = nullptr;
    const int rc = api_->query(conn_.get(), text.c_str(), int(values.size()), values.data(), &opened);
    if (rc != kOk) return rc;
    *cursor = std::make_unique<PgCursor>(api_, opened);
    return kOk;
  }

  int commit() override { return api_->commit(conn_.get()); }
  int rollback() override { return api_->rollback(conn_.get()); }

  int savepoint(std::string_view name) override { return mark(QUARN_PG_SAVEPOINT, name); }
  int rollback_to(std::string_view name) override { return mark(QUARN_PG_ROLLBACK_TO, name); }
  int release(std::string_view name) override { return mark(QUARN_PG_RELEASE, name); }

  std::string error_message() const override { return api_->error_message(conn_.get()); }

 private:
  int mark(int operation, std::string_view name) {
    const std::string text(name);
    return api_->savepoint(conn_.get(), operation, text.c_str());
  }

  const QuarnPgApi* api_;
  std::unique_ptr<QuarnPgConn, ConnClose> conn_;
};

}  // namespace

std::unique_ptr<Backend> open_postgres(const std::string& uri, const std::string& user, const std::string& password,
                                       std::string* error) {
  const Module& m = module();
  if (!m.api) {
    if (error) *error = m.error;
    return nullptr;
  }
  const char* why = nullptr;
  QuarnPgConn* conn = m.api->open(uri.c_str(), user.c_str(), password.c_str(), &why);
  if (!conn) {
    if (error) *error = why ? why : "cannot connect to PostgreSQL";
    return nullptr;
  }
  return std::make_unique<PgBackend>(m.api, conn);
}

}  // namespace db
