/*
** Database builtins: %%dbupdate, %%dbsql, %%dbinsert, %%dbdelete,
** %%dbcopytable, %%dbdrop, %%dbsaveform.
**
** Templates change the database directly with these.  Each checks the
** kinds of its arguments in order, reports the first wrong one and then
** returns BOOL false without touching the database; otherwise it returns
** the BOOL of the statement.  Queries with result rows belong to the table
** objects (tables.cpp).
**
** Statements are the template's own: their "?" placeholders are filled
** with the values textually (quotes doubled), which is how template
** authors write them.  Table names, which may come from the request, are
** accepted only as plain identifiers; keys go in as bound parameters.
*/
#include "builtins/builtins.h"
#include "builtins/tables.h"
#include "cgi/errors.h"
#include "db/bridge.h"
#include "db/forms.h"
#include "vm/dispatch.h"

namespace {

/* The statement of args[0] with its placeholders filled from the values after it; nothing when too long. */
std::optional<std::string> statement(const t_Value* args, std::string_view call) {
  return fill_placeholders(args[0].str, args + 1, kMaxArgs, call);
}

/* True when args[i] is a STRING; otherwise reports the message. */
bool is_string(const t_Value* args, int i, std::string_view message) {
  if (args[i].type == Kind::String) return true;
  RuntimeError1(message);
  return false;
}

}  // namespace

/* %%dbupdate[statement, values...]: runs a statement without result rows; BOOL, true on code 0. */
t_Value base_dbupdate(const t_Value* args) {
  if (!is_string(args, 0, "%%dbupdate[PARAMETER1,(PARAMETER2,...)] - PARAMETER1 must be STRING"))
    return t_Value::Bool(false);
  const std::optional<std::string> sql = statement(args, "%%dbupdate[PARAMETER1,(PARAMETER2,...)]");
  return sql ? DBUpdate(*sql) : t_Value::Bool(false);
}

/* %%dbsql[statement, values...]: the same as %%dbupdate. */
t_Value base_dbsql(const t_Value* args) {
  if (!is_string(args, 0, "%%dbsql[PARAMETER1,(PARAMETER2,...)] - PARAMETER1 must be STRING"))
    return t_Value::Bool(false);
  const std::optional<std::string> sql = statement(args, "%%dbsql[PARAMETER1,(PARAMETER2,...)]");
  return sql ? DBSQL(*sql) : t_Value::Bool(false);
}

/* %%dbinsert[table]: a new row with only its generated INDEX, which becomes the form entry INDEX. */
t_Value base_dbinsert(const t_Value* args) {
  if (!is_string(args, 0, "%%dbinsert[PARAMETER] - PARAMETER must be STRING")) return t_Value::Bool(false);
  return DBInsert(args[0].str);
}

/* %%dbdelete[table, key]: deletes the rows whose INDEX is the key. */
t_Value base_dbdelete(const t_Value* args) {
  if (!is_string(args, 0, "%%dbdelete[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING") ||
      !is_string(args, 1, "%%dbdelete[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING"))
    return t_Value::Bool(false);
  return DBDelete(args[0].str, args[1].str);
}

/* %%dbcopytable[new table, model table]: a new table with the model's structure. */
t_Value base_dbcopytable(const t_Value* args) {
  if (!is_string(args, 0, "%%dbcopytable[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING") ||
      !is_string(args, 1, "%%dbcopytable[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING"))
    return t_Value::Bool(false);
  return DBCopyTable(args[0].str, args[1].str);
}

/* %%dbdrop[table]: drops the table. */
t_Value base_dbdrop(const t_Value* args) {
  if (!is_string(args, 0, "%%dbdrop[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING"))
    return t_Value::Bool(false);
  return DBDrop(args[0].str);
}

/* %%dbsaveform[table]: saves the request's form entries into the row named by the form entry INDEX. */
t_Value base_dbsaveform(const t_Value* args) {
  if (!is_string(args, 0, "%%dbsaveform[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING"))
    return t_Value::Bool(false);
  return DBSaveForm(args[0].str);
}
