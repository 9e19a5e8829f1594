/*
** The connection object: the program's one access to the shop database.
**
** The request driver creates one CAdabasDB per process, makes it the
** global AdabasDB, connects it, commits the request's work with Finish()
** when the page is done, and destroys it; a connection destroyed without
** Finish() commits then.  A FastCGI process keeps its connection from one
** request to the next: each request begins with BeginRequest() and ends
** with Finish() or Abandon().  A process that ends without either (a template
** that does not compile) commits nothing of the request (session upkeep
** commits on its own before, see sessions.cpp).
**
** Six numbered cursor slots (0 to 5) hold open queries.  A query started
** in a slot replaces whatever was open there; callers use fixed slots:
**   0, 1, 2, ...  table objects, in the order of their first use
**   3             the basket list's second per-row lookup
**   4             session variables, single-row lookups, inner loops
**   5             session upkeep, the administrator check, the running
**                 shop lists and other outer loops
**
** Results: operations return 1 for success and 0 otherwise; database
** errors are reported in the page (SQLError) and the request goes on.
** Values from outside (request, session, templates) go in as bound
** parameters ("?" in the statement).
*/
#ifndef QUARN_DB_ADABAS_H
#define QUARN_DB_ADABAS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/backend.h"
#include "db/field.h"

using Params = std::vector<std::string>;

inline constexpr int kSlots = 6;

class CAdabasDB {
 public:
  CAdabasDB();
  ~CAdabasDB(); /* commits the request's work, unless Finish() has been called */
  CAdabasDB(const CAdabasDB&) = delete;
  CAdabasDB& operator=(const CAdabasDB&) = delete;

  /*
  ** Connects to the shop database: PostgreSQL when uri is not empty (with
  ** user and password), else the SQLite file <DBROOT>/<database>.db, where
  ** a request waits up to busy_timeout_ms for another one's transaction.
  ** A SQLite file that can only be read counts as a failure: every request
  ** writes.  A failure is reported in the page without details (they go
  ** to standard error); later statements then fail too.
  */
  void Connect(const std::string& database, const std::string& user, const std::string& password,
               const std::string& uri, int busy_timeout_ms = db::kDefaultBusyTimeoutMs);
  bool connected() const { return backend_ != nullptr; }

  /*
  ** Commits the work so far (session upkeep) and runs the rest of the
  ** request in a transaction that only reads, without the write lock.
  ** For a page that never changes the database; a change it made all the
  ** same would take the lock then, which may fail while others write.
  */
  void ReadsFromHere();

  /* Tells the connection that it serves many requests (a FastCGI process keeps it). */
  void ServesManyRequests() {
    if (backend_) backend_->serves_many_requests();
  }

  /*
  ** Marks the statements run while it lives as work that only keeps
  ** sessions, session variables, baskets and their stock reservations:
  ** their commit need not wait for the disk.  Every other statement (an
  ** order, payment data, a customer, any statement of a template) makes
  ** the commit wait until the work is on the disk.
  */
  class SessionWork {
   public:
    explicit SessionWork(CAdabasDB& db) : db_(db) { ++db_.session_work_; }
    ~SessionWork() { --db_.session_work_; }
    SessionWork(const SessionWork&) = delete;
    SessionWork& operator=(const SessionWork&) = delete;

   private:
    CAdabasDB& db_;
  };

  /*
  ** Commits the request's work at its end (cursors are closed first).  1
  ** on success; 0 when the database refused, with the reason written to
  ** standard error and nothing reported in the page (the caller decides
  ** what the visitor sees; SQLError() then reports the failure as the
  ** statement COMMIT).  Nothing of the work is kept then.  Later
  ** statements are not committed by the destructor.
  */
  int Finish();

  /*
  ** Ends the request's work without keeping any of it (a template that
  ** does not compile).  1 on success; 0 when the database refused, and the
  ** connection must not serve another request then.
  */
  int Abandon();

  /*
  ** Readies a connection kept from an earlier request for the next one:
  ** no query open in any slot, no fields, no statement remembered, the
  ** transaction that the last request's end began left for one of this
  ** request (so that the database's clock, now(), is this request's), and
  ** the next Finish() or Abandon() ends this request's work.  False when the connection cannot serve any more (the server
  ** closed it meanwhile): make a new one.
  */
  bool BeginRequest();

  /* Runs a query in a slot and makes its first row current; 1 when there is one. */
  int SQLSelect(int slot, std::string_view sql, const Params& params = {});

  int GetFirst(int slot);
  int GetLast(int slot);
  int GetNext(int slot);
  int GetPrev(int slot);
  int GetAt(int slot, int64_t position);
  int IsEOF(int slot) const { return EndOfData[slot]; }
  int GetCurrentRow(int slot) const { return CurrentRow[slot]; }
  int GetNumRows(int slot);
  int GetNumCols(int slot) const { return Fields[slot].size(); }
  CDBField* GetField(int slot, std::string_view name) const { return Fields[slot].Seek(name); }
  CDBField* GetField(int slot, int position) const { return Fields[slot].Seek(position); }

  /* A statement without result rows; 1 when the database returned 0. */
  int SQLUpdate(std::string_view sql, const Params& params = {});
  /*
  ** Inserts a row with a new generated key into table: the seconds since
  ** the epoch, then the process number modulo 100.  The seconds go on from
  ** the last key this process made (never before now, never the same twice
  ** in the process); a key taken by another process moves on a second.
  */
  int SQLInsert(std::string_view table, std::string* key);
  int SQLCreate(std::string_view table, std::string_view model);
  int SQLDrop(std::string_view table);
  int SQLDelete(std::string_view table, std::string_view key);

  /*
  ** Savepoints in the request's transaction, for work that must be done
  ** completely or not at all: Savepoint marks the present state under a
  ** name (a plain identifier), RollbackTo undoes everything since (the
  ** savepoint stays), Release forgets it and keeps the work.  Statements in
  ** between behave as always (a failed one is reported and undoes only
  ** itself).  Cursors opened after the savepoint may be closed by a
  ** rollback to it; slots opened before it stay usable.  1/0; a failure is
  ** reported.
  */
  int Savepoint(std::string_view name);
  int RollbackTo(std::string_view name);
  int Release(std::string_view name);

  /*
  ** Commits the work done so far; the next statement begins the next
  ** transaction.  Every slot's query is closed.  1/0; a failure is reported.
  */
  int Commit();

  /* The statement last run or prepared, as it was written (what error reports show). */
  const std::string& LastStatement() const { return SQLVarQueryString; }

  /* The selection list of a column in slot 5: name and value of each entry. */
  int GetFirstListField(std::string_view category, std::string_view column, std::string* name, std::string* value);
  int GetNextListField(std::string* name, std::string* value);

  /* Reports the last database error with the statement last prepared. */
  void SQLError();

  /* Sessions (sessions.cpp). */
  int CreateSession(const std::string& id);
  int UpdateSession(const std::string& id);
  /*
  ** Gives the live session id a new random key, for a visitor who has just
  ** logged in: the session row, its variables and its basket move to the
  ** new key, and the old key, which may have been handed to the visitor by
  ** someone else, opens nothing any more.  Returns the new key; empty when
  ** the session could not be moved (nothing of it has moved then).
  */
  std::string RenewSession(const std::string& id);
  int UpdateVar(const std::string& id, std::string_view name, std::string_view value);
  int InsertVar(const std::string& id, std::string_view name, std::string_view value);
  /* The value, or nothing; read in slot 4. */
  std::optional<std::string> GetVar(const std::string& id, std::string_view name);

  int32_t CurrentRow[kSlots] = {};
  int32_t EndOfData[kSlots] = {};
  int32_t RowCount[kSlots] = {};
  CDBFieldList Fields[kSlots];

 private:
  /* Runs a statement; reports a negative code unless told not to.  Returns the code. */
  int run(std::string_view sql, const Params& params, bool report = true);
  /* Runs one savepoint operation of the backend; shown in a report as statement. */
  int mark(const std::string& statement, int (db::Backend::*operation)(std::string_view), std::string_view name);
  /* Applies a move's outcome to the slot's fields; returns the code. */
  int fetch(int slot, int code, const db::Row& row);

  std::unique_ptr<db::Backend> backend_;
  std::unique_ptr<db::Cursor> cursors_[kSlots];
  std::string SQLVarQueryString; /* the statement last prepared (shown in error reports) */
  std::string connect_error_;

  /* Ends the request's work with end (commit or rollback); statement and what name it in reports. */
  int end_work(const char* statement, int (db::Backend::*end)(), const char* what);
  /* Closes every slot's query (before a commit). */
  void close_slots();
  bool finished_ = false; /* Finish() has been called */
  int session_work_ = 0;   /* SessionWork markers alive */
};

/* The process's connection (set by the request driver). */
extern CAdabasDB* AdabasDB;

/* True when name is a plain identifier: letters, digits and "_", not starting with a digit. */
bool is_plain_identifier(std::string_view name);

/* The current local time as YYYYMMDDHHMMSS. */
std::string timestamp14();

#endif
