/*
** The PostgreSQL module's entry: a plain C table of functions.
**
** The module (quarn_pg.so, linked with libpq) is loaded with dlopen only by
** a request whose settings select PostgreSQL, so a SQLite request never
** pays for loading libpq and its libraries.  The boundary is C so that the
** module and the program need not share a C++ runtime.
**
** Statements arrive already translated to PostgreSQL's SQL ($1, $2, ...
** placeholders); texts are ISO 8859-1 (the connection's client encoding is
** LATIN1, the server converts).  Result codes are the program's: 0, 100
** (no row; an UPDATE/DELETE that matched nothing), 200 (unique-key
** violation), negative for errors.  A failed statement does not spoil the
** request's transaction: the module runs each statement under a savepoint
** and rolls back to it on error, so the request goes on as with any
** database that keeps a transaction alive after a failed statement.
**
** Fetched values come back per column as texts in the forms of
** db/backend.h (booleans "1"/"0", dates YYYYMMDD, times HHHHMMSS,
** timestamps YYYYMMDDHHMMSS + 6 digits of microseconds, NULL as "").
*/
#ifndef QUARN_DB_PG_PG_MODULE_H
#define QUARN_DB_PG_PG_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUARN_PG_API_VERSION 3
#define QUARN_PG_API_SYMBOL "quarn_pg_api"

typedef struct QuarnPgConn QuarnPgConn;
typedef struct QuarnPgCursor QuarnPgCursor;

/* Directions of quarn_pg_api.fetch. */
enum { QUARN_PG_FIRST = 1, QUARN_PG_LAST = 2, QUARN_PG_NEXT = 3, QUARN_PG_PRIOR = 4, QUARN_PG_ABSOLUTE = 5 };

/* Operations of quarn_pg_api.savepoint. */
enum { QUARN_PG_SAVEPOINT = 1, QUARN_PG_ROLLBACK_TO = 2, QUARN_PG_RELEASE = 3 };

typedef struct QuarnPgApi {
  int version; /* QUARN_PG_API_VERSION */

  /* Connects and begins the transaction.  NULL on failure, with the message in error (static or per-call buffer of the module, valid until the next call). */
  QuarnPgConn* (*open)(const char* uri, const char* user, const char* password, const char** error);
  /* Commits (when commit is non-zero; otherwise rolls back) and closes. */
  int (*close)(QuarnPgConn* conn, int commit);
  int (*commit)(QuarnPgConn* conn);
  /* Message of the last failed call on conn. */
  const char* (*error_message)(QuarnPgConn* conn);

  /* A statement without result rows; params are NUL-terminated texts. */
  int (*execute)(QuarnPgConn* conn, const char* sql, int nparams, const char* const* params);

  /* Opens a scrollable cursor over a query; on 0, *cursor is set. */
  int (*query)(QuarnPgConn* conn, const char* sql, int nparams, const char* const* params, QuarnPgCursor** cursor);
  int (*column_count)(QuarnPgCursor* cursor);
  /* Column i (0-based): name (upper-cased), field kind (FIELD_* of db/backend.h), declared length of text columns. */
  const char* (*column_name)(QuarnPgCursor* cursor, int i);
  int (*column_kind)(QuarnPgCursor* cursor, int i);
  int (*column_length)(QuarnPgCursor* cursor, int i);
  /* Moves (position is used by QUARN_PG_ABSOLUTE, 1-based); 0 with a row current, 100 without, negative on error. */
  int (*fetch)(QuarnPgCursor* cursor, int direction, int64_t position);
  /* Value of column i of the current row, NUL-terminated, length in *length; valid until the next fetch. */
  const char* (*value)(QuarnPgCursor* cursor, int i, int64_t* length);
  /* Number of rows of the result. */
  int64_t (*row_count)(QuarnPgCursor* cursor);
  void (*close_cursor)(QuarnPgCursor* cursor);

  /*
  ** Sets, rolls back to or releases the savepoint name (a plain
  ** identifier), as db::Backend describes them.  The statements run in
  ** between nest their own per-statement savepoints inside it.  Cursors
  ** opened after a savepoint to which the work is rolled back are closed
  ** by the server; their moves fail.  0, or a negative code (an unknown
  ** name changes nothing).
  */
  int (*savepoint)(QuarnPgConn* conn, int operation, const char* name);

  /* Rolls the transaction back and begins the next one (cursors are closed by it). */
  int (*rollback)(QuarnPgConn* conn);
} QuarnPgApi;

/* The one exported symbol of the module. */
const QuarnPgApi* quarn_pg_api(void);

#ifdef __cplusplus
}
#endif

#endif
