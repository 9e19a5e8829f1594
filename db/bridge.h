/*
** Query results as script values.
**
** Builtins hand their results to the interpreter as t_Values.  These
** functions wrap the slot operations of the connection object (adabas.h):
** each takes the slot number first where it has one, runs the operation on
** AdabasDB and returns a script value.  The table objects, the database
** builtins and the shop's list lookups are built on them.
**
** Results: BOOL 1/0 for moves and statements (a failed move or statement
** is BOOL false), NOTSET for a column that does not exist.  Database
** errors are reported by the connection object, never here.  Without a
** connection, or with a slot outside 0 to 5, every function gives the
** result of a failure.
*/
#ifndef QUARN_DB_BRIDGE_H
#define QUARN_DB_BRIDGE_H

#include <string>
#include <string_view>

#include "db/field.h"
#include "vm/value.h"

/*
** One column as a script value:
**   FIELD_STRING, FIELD_TEXT   STRING, a copy of the text (later moves of
**                              the slot do not change it)
**   FIELD_INTEGER              INTEGER
**   FIELD_BOOLEAN              INTEGER 1 or 0 (not a BOOL)
**   FIELD_FLOAT                FLOAT (single precision)
**   FIELD_DATE                 DATE: YYYYMMDD at 00:00:00
**   FIELD_TIME                 TIME: HHHHMMSS on the day before 1 January 1900
**   FIELD_TIMESTAMP            TIMESTAMP: YYYYMMDDHHMMSS, microseconds ignored
**   FIELD_UNKNOWN, no field    NOTSET
** Points in time are local standard time (mktime with the daylight-saving
** flag 0); each number is read like atoi from exactly its characters.
*/
t_Value DBToQNL(const CDBField* field);

/* The column of the slot's current row by name / by 1-based position; NOTSET if none. */
t_Value DBGetColumn(int slot, std::string_view name);
t_Value DBGetColumnByIndex(int slot, int position);
/* STRING with the name of the column at a 1-based position; NOTSET if none. */
t_Value DBGetColumnName(int slot, int position);

/* Cursor moves: BOOL, true when a row was fetched. */
t_Value DBGetFirst(int slot);
t_Value DBGetLast(int slot);
t_Value DBGetNext(int slot);
t_Value DBGetPrev(int slot);
t_Value DBGetAt(int slot, int position);

/* INTEGERs: current row number, rows of the result, columns of the query. */
t_Value DBGetCurrentRow(int slot);
t_Value DBGetRows(int slot);
t_Value DBGetColumns(int slot);

/* BOOL: the slot's end flag. */
t_Value DBIsEOF(int slot);
/* BOOL: the current row number is at most length + 1 (the first page of a list). */
t_Value DBIsBOF(int slot, int length);
/*
** Moves (page - 1) * length rows forward from the current row, testing the
** end flag before each move: BOOL false as soon as it is set, else true
** (so a seek whose last move runs past the end is still true).  A page of
** 1 or less, or a length of 0 or less, moves nothing.
*/
t_Value DBSeek(int slot, int page, int length);

/* Runs a query in the slot: BOOL, true when a first row is current. */
t_Value DBSelect(int slot, std::string_view sql);
/* Runs a statement without result rows: BOOL, true on code 0 (DBSQL is the same). */
t_Value DBUpdate(std::string_view sql);
t_Value DBSQL(std::string_view sql);
/*
** Inserts a row with a new key into the table.  On success the key becomes
** the form entry INDEX (so a later save form or link of the request
** addresses the new row) and the result is BOOL true; otherwise false and
** no entry.
*/
t_Value DBInsert(std::string_view table);
/* Table statements (the connection refuses names that are not plain identifiers): BOOL. */
t_Value DBCopyTable(std::string_view table, std::string_view model);
t_Value DBDelete(std::string_view table, std::string_view key);
t_Value DBDrop(std::string_view table);

/* Doubles every single quote of the text in place: how a text is written inside a '...' literal. */
void DBReplace(std::string* text);

#endif
