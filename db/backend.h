/*
** The database backends beneath the connection object.
**
** The connection object (adabas.h) speaks one small interface: run a
** statement, open a scrollable cursor over a query, commit.  Two real
** implementations stand behind it: SQLite (embedded, the default; the file
** quarn.db in the database root) and PostgreSQL through libpq (for shops
** that outgrow one machine; a separate module that is loaded only when the
** PostgreSQL setting names a server, so a SQLite request never loads libpq).
**
** Statements arrive in the shop dialect (dialect.h) and are translated by
** the backend.  Texts inside the program are ISO 8859-1; each backend
** converts to and from the database's own encoding.  Values from outside
** are passed as parameters for "?" placeholders, bound as text.
**
** Result codes, as the program has always seen them:
**     0    success (a fetch delivered a row)
**   100    no row: a fetch found none, or an UPDATE/DELETE matched no row
**   200    duplicate key on insert
**   < 0    an error; error_message() tells what
*/
#ifndef QUARN_DB_BACKEND_H
#define QUARN_DB_BACKEND_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace db {

inline constexpr int kOk = 0;
inline constexpr int kNoRow = 100;
inline constexpr int kDuplicateKey = 200;
inline constexpr int kError = -1;

/* Field kinds of a column (the values are the program's FIELD_* codes). */
enum FieldKind : int32_t {
  FIELD_STRING = 0,
  FIELD_INTEGER = 1,
  FIELD_BOOLEAN = 2,
  FIELD_FLOAT = 3,
  FIELD_DATE = 4,
  FIELD_TIME = 5,
  FIELD_TIMESTAMP = 6,
  FIELD_UNKNOWN = 7,
  FIELD_TEXT = 9,
};

/* Declared length given to text columns whose type names none (TEXT). */
inline constexpr int32_t kDefaultTextLength = 254;

struct Column {
  std::string name;  /* as the database describes it, upper-cased (the shop's identifiers are) */
  FieldKind kind = FIELD_UNKNOWN;
  int32_t length = 0;  /* declared length of text columns; 0 for the others */
};

/*
** One fetched row: one text per column, in the form its kind is delivered in:
**   FIELD_INTEGER, FIELD_BOOLEAN  decimal integer ("1"/"0" for booleans)
**   FIELD_FLOAT                   a decimal number that reads back exactly
**   FIELD_STRING, FIELD_TEXT      the text, ISO 8859-1
**   FIELD_DATE                    YYYYMMDD
**   FIELD_TIME                    HHHHMMSS (four-digit hours)
**   FIELD_TIMESTAMP               YYYYMMDDHHMMSS and six digits of microseconds
** A NULL is delivered as the empty text.
*/
using Row = std::vector<std::string>;

/*
** A scrollable cursor over one query.  Rows are read from the database as
** the cursor moves (a list that shows 10 rows of a big table does not read
** the rest); moves that need the end of the result read to it.
*/
class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual const std::vector<Column>& columns() const = 0;

  /* Each move returns kOk with *row filled, kNoRow, or an error code. */
  virtual int fetch_first(Row* row) = 0;
  virtual int fetch_last(Row* row) = 0;
  virtual int fetch_next(Row* row) = 0;
  virtual int fetch_prior(Row* row) = 0;
  /* 1-based; positions outside the result give kNoRow. */
  virtual int fetch_absolute(int64_t position, Row* row) = 0;

  /* Number of rows of the result (computed when first asked). */
  virtual int64_t row_count() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  /*
  ** Runs a statement that returns no rows.  kNoRow when an UPDATE or
  ** DELETE matched no row; kDuplicateKey for a unique-key violation.
  */
  virtual int execute(std::string_view sql, const std::vector<std::string>& params) = 0;

  /* Prepares and opens a query; on kOk *cursor is set (positioned before the first row). */
  virtual int query(std::string_view sql, const std::vector<std::string>& params,
                    std::unique_ptr<Cursor>* cursor) = 0;

  /* Commits the request's work (one transaction per request, begun at connect). */
  virtual int commit() = 0;

  /*
  ** The work since the last commit must survive a power cut: the next
  ** commit returns only once it is on the disk.  Work that merely keeps
  ** sessions and baskets does not ask for this, so a power cut may lose
  ** its last moments (never corrupting the database).  A backend whose
  ** every commit waits anyway ignores it.
  */
  virtual void make_durable() {}

  /*
  ** The connection stays open for many requests (a FastCGI process): it
  ** may leave upkeep that pays off only for connections of one request to
  ** the backend's own means.
  */
  virtual void serves_many_requests() {}

  /*
  ** The next transaction only reads: it need not wait for, nor hold, the
  ** lock that writers take (a backend whose readers never wait ignores
  ** this).  The transactions after it are ordinary ones again.
  */
  virtual void begin_reading() {}

  /*
  ** Undoes the request's work; the next statement begins another
  ** transaction.  For a process that serves the next request on the same
  ** connection after one that must not be committed.
  */
  virtual int rollback() = 0;

  /*
  ** Savepoints inside the request's transaction, for work that must happen
  ** completely or not at all.  savepoint() marks the present state under a
  ** name (a plain identifier; savepoints nest, a later one inside an
  ** earlier one); rollback_to() undoes everything done since the innermost
  ** savepoint of that name, which stays set; release() forgets it and every
  ** savepoint set after it, keeping their work in the transaction.  The
  ** statements run in between nest inside it: a failed statement undoes
  ** only itself, as always.  A commit ends every savepoint.  Cursors opened
  ** after a savepoint to which the work is rolled back may be closed by it
  ** (their moves then fail); cursors opened before it stay usable.
  ** kOk, or an error code (an unknown name is an error and changes nothing).
  */
  virtual int savepoint(std::string_view name) = 0;
  virtual int rollback_to(std::string_view name) = 0;
  virtual int release(std::string_view name) = 0;

  /* The message of the last failed call (what the error report shows). */
  virtual std::string error_message() const = 0;
};

/* How long a SQLite connection waits for another one's transaction, unless told otherwise. */
inline constexpr int kDefaultBusyTimeoutMs = 10000;

/*
** Opens the SQLite shop database file at path and begins the request's
** transaction, waiting up to busy_timeout_ms for another connection's
** transaction to end.  nullptr with *error set when that fails, also when
** the file can only be read (the shop writes at every request).
*/
std::unique_ptr<Backend> open_sqlite(const std::string& path, std::string* error,
                                     int busy_timeout_ms = kDefaultBusyTimeoutMs);

/* As open_sqlite, but creates the file when it does not exist (for quarn-admin init and tests). */
std::unique_ptr<Backend> create_sqlite(const std::string& path, std::string* error,
                                       int busy_timeout_ms = kDefaultBusyTimeoutMs);

/*
** Connects to PostgreSQL (libpq connection URI; user and password may be
** empty to use those of the URI) and begins the transaction.  Loads the
** PostgreSQL module on first use.  nullptr with *error set on failure.
*/
std::unique_ptr<Backend> open_postgres(const std::string& uri, const std::string& user,
                                       const std::string& password, std::string* error);

}  // namespace db

#endif
