/*
** Table objects: %%[TABLE].method[...] and %%[TABLE].[FIELD].
**
** A table object is a named cursor.  The first use of a name that may start
** a query (the field lookup, get, select, searchform) gives the object the
** next of the connection's cursor slots, 0, 1, 2, ... in the order of first
** use; its methods then move through whatever query was last run in that
** slot, by whichever part of the program ran it.  Slots 3 to 5 are shared
** with the shop's own lookups and lists.  Names are compared ignoring case.
** The registry lives for the process, that is for one request.
**
** Every builtin here gets the table's name as its first argument (the
** compiler puts it there).  Messages read "%%[TABLE].<method> - <problem>";
** those saying there is no select end with the table's name.
*/
#include "builtins/tables.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <vector>

#include "builtins/builtins.h"
#include "cgi/errors.h"
#include "db/adabas.h"
#include "db/bridge.h"
#include "db/forms.h"
#include "vm/ascii.h"
#include "vm/dispatch.h"

namespace {

/* ---- The registry -------------------------------------------------------- */

struct Recordset {
  std::string name; /* as first used */
  int index = -1;   /* the cursor slot, -1 while the object has none */
};

std::vector<Recordset> recordsets;
int next_select_index = 0;

/* The object of that name (case ignored), made on first use without a slot. */
Recordset& GetRecordset(std::string_view name) {
  for (Recordset& r : recordsets)
    if (equals_ignoring_case(r.name, name)) return r;
  recordsets.push_back(Recordset{std::string(name)});
  return recordsets.back();
}

}  // namespace

void reset_tables() {
  recordsets.clear();
  next_select_index = 0;
}

namespace {

/* ---- Messages -------------------------------------------------------------- */

/* "%%[TABLE].<method> - <problem>" */
void report(std::string_view method, std::string_view problem) {
  std::string message = "%%[TABLE].";
  message.append(method).append(" - ").append(problem);
  RuntimeError1(message);
}

void report_no_select(std::string_view method, std::string_view table) {
  std::string message = "%%[TABLE].";
  message.append(method).append(" - No Select for TABLE ");
  RuntimeError2(message, table);
}

/* The table's name: the first argument of every table builtin. */
std::string_view table_name(const t_Value* args) { return args[0].str; }

/*
** The slot of the named object; when it has none, reports that the table
** has no select (for that method) and gives -1.
*/
int selected_slot(const t_Value* args, std::string_view method) {
  const Recordset& r = GetRecordset(table_name(args));
  if (r.index < 0) report_no_select(method, table_name(args));
  return r.index;
}

/*
** The slot of the named object, giving it the next slot when it has none.
** With all six slots given away already, reports that the table has no
** select and gives -1.
*/
int query_slot(const t_Value* args, std::string_view method) {
  Recordset& r = GetRecordset(table_name(args));
  if (r.index < 0 && next_select_index < kSlots) r.index = next_select_index++;
  if (r.index < 0) report_no_select(method, table_name(args));
  return r.index;
}

/* The slot of the named object for a column read: an object given its slot now first selects its whole table. */
int lookup_slot(const t_Value* args, std::string_view method) {
  const bool had_slot = GetRecordset(table_name(args)).index >= 0;
  const int slot = query_slot(args, method);
  if (!had_slot && slot >= 0) DBSelect(slot, "select * from " + std::string(table_name(args)));
  return slot;
}

/* ---- Arguments ------------------------------------------------------------- */

/* x truncated toward zero, held within the range of int. */
int truncated(double x) {
  if (!(x == x)) return 0;
  if (x <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (x >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return int(x);
}

/* A position, page or length: an INTEGER, or a FLOAT truncated toward zero; nothing for other kinds. */
std::optional<int> whole_number(const t_Value& v) {
  if (v.type == Kind::Integer) return v.ival;
  if (v.type == Kind::Float) return truncated(v.fval);
  return std::nullopt;
}

/* As whole_number, and a STRING read as a number from its start (like atof) and truncated. */
std::optional<int> whole_number_or_text(const t_Value& v) {
  if (v.type == Kind::String) return truncated(read_decimal(v.str, false));
  return whole_number(v);
}

/* The text a value stands for in a statement; nothing for NOTSET and kinds without one. */
std::string placeholder_text(const t_Value& v) {
  switch (v.type) {
    case Kind::Bool:
    case Kind::Integer: return std::to_string(v.ival);
    case Kind::Float: {
      char buf[64]; /* the largest float has 39 integer digits */
      std::snprintf(buf, sizeof buf, "%f", double(v.fval));
      return buf;
    }
    case Kind::String: {
      std::string s = v.str;
      DBReplace(&s);
      return s;
    }
    case Kind::Date: return local_time_text(v.tval, "%Y%m%d");
    case Kind::Time: return local_time_text(v.tval, "%H%M");
    case Kind::Timestamp: return local_time_text(v.tval, "%Y%m%d%H%M");
    default: return std::string();
  }
}

/* Shared by the methods with a position (or length) argument. */
t_Value at_position(const t_Value* args, std::string_view method, t_Value fallback, t_Value (*fn)(int, int)) {
  const std::optional<int> position = whole_number(args[1]);
  if (!position) {
    report(method, "PARAMETER must be INTEGER/FLOAT");
    return fallback;
  }
  const int slot = selected_slot(args, method);
  return slot < 0 ? fallback : fn(slot, *position);
}

/* Shared by the methods without arguments. */
t_Value on_slot(const t_Value* args, std::string_view method, t_Value fallback, t_Value (*fn)(int)) {
  const int slot = selected_slot(args, method);
  return slot < 0 ? fallback : fn(slot);
}

}  // namespace

std::optional<std::string> fill_placeholders(std::string_view statement, const t_Value* values, int count,
                                             std::string_view call) {
  std::string out;
  int next = 0;
  for (size_t from = 0;;) {
    const size_t mark = statement.find('?', from);
    out.append(statement.substr(from, mark == std::string_view::npos ? mark : mark - from));
    if (mark == std::string_view::npos) break;
    const t_Value* v = next < count ? &values[next] : nullptr;
    ++next;
    if (!v || v->type == Kind::NotSet)
      RuntimeError2(call, " - Not enough parameters");
    else
      out.append(placeholder_text(*v));
    from = mark + 1;
  }
  if (out.size() > kStatementMax) {
    RuntimeError2(call, " - Statement longer than 2047 characters with its values filled in; not run");
    return std::nullopt;
  }
  return out;
}

/* %%[TABLE].[FIELD]: the column of the current row; a new object first selects all of its table. */
t_Value table_lookup(const t_Value* args) {
  if (args[1].type != Kind::String) return t_Value::NotSet();
  const int slot = lookup_slot(args, "[FIELD]");
  return slot < 0 ? t_Value::NotSet() : DBGetColumn(slot, args[1].str);
}

/* %%[TABLE].get[column]: by name (STRING) or 1-based position (INTEGER, FLOAT truncated), as the lookup. */
t_Value table_get(const t_Value* args) {
  constexpr std::string_view method = "get[PARAMETER]";
  const t_Value& column = args[1];
  const std::optional<int> position = whole_number(column);
  if (column.type != Kind::String && !position) {
    report(method, "PARAMETER must be STRING/INTEGER/FLOAT");
    return t_Value::NotSet();
  }
  const int slot = lookup_slot(args, method);
  if (slot < 0) return t_Value::NotSet();
  return position ? DBGetColumnByIndex(slot, *position) : DBGetColumn(slot, column.str);
}

/* %%[TABLE].columnname[position]: the column's name, NOTSET if there is none. */
t_Value table_columnname(const t_Value* args) {
  return at_position(args, "columnname[PARAMETER]", t_Value::NotSet(), DBGetColumnName);
}

/* %%[TABLE].inputfield[position]: writes the column's input element into the page; BOOL. */
t_Value table_inputfield(const t_Value* args) {
  return at_position(args, "inputfield[PARAMETER]", t_Value::NotSet(), DBCreateInputField);
}

t_Value table_first(const t_Value* args) { return on_slot(args, "first", t_Value::Bool(false), DBGetFirst); }
t_Value table_last(const t_Value* args) { return on_slot(args, "last", t_Value::Bool(false), DBGetLast); }
t_Value table_next(const t_Value* args) { return on_slot(args, "next", t_Value::Bool(false), DBGetNext); }
t_Value table_prev(const t_Value* args) { return on_slot(args, "prev", t_Value::Bool(false), DBGetPrev); }

/* %%[TABLE].at[position]: fetches the row at a 1-based position; BOOL. */
t_Value table_at(const t_Value* args) { return at_position(args, "at[PARAMETER]", t_Value::Bool(false), DBGetAt); }

/* %%[TABLE].eof: the end flag; true without a select, so a loop on it ends at once. */
t_Value table_eof(const t_Value* args) { return on_slot(args, "eof", t_Value::Bool(true), DBIsEOF); }

/* %%[TABLE].bof[length]: the current row is on the first page of that length. */
t_Value table_bof(const t_Value* args) { return at_position(args, "bof[PARAMETER]", t_Value::Bool(true), DBIsBOF); }

t_Value table_columns(const t_Value* args) { return on_slot(args, "columns", t_Value::Integer(0), DBGetColumns); }
t_Value table_rows(const t_Value* args) { return on_slot(args, "rows", t_Value::Integer(0), DBGetRows); }
t_Value table_row(const t_Value* args) { return on_slot(args, "row", t_Value::Integer(0), DBGetCurrentRow); }

/*
** %%[TABLE].select[statement, values...]: runs the statement, its "?"
** filled with the values, in the object's slot (given now if it has none;
** no query of its own).  BOOL: a first row is current.
*/
t_Value table_select(const t_Value* args) {
  constexpr std::string_view method = "select[PARAMETER1,(PARAMETER2,...)]";
  if (args[1].type != Kind::String) {
    report(method, "PARAMETER1 must be STRING");
    return t_Value::Bool(false);
  }
  const int slot = query_slot(args, method);
  if (slot < 0) return t_Value::Bool(false);
  const std::optional<std::string> sql =
      fill_placeholders(args[1].str, args + 2, kMaxArgs - 1, "%%[TABLE].select[PARAMETER1,(PARAMETER2,...)]");
  return sql ? DBSelect(slot, *sql) : t_Value::Bool(false);
}

/* %%[TABLE].searchform[table]: the search query of the request's search form, in the object's slot. */
t_Value table_searchform(const t_Value* args) {
  constexpr std::string_view method = "searchform[PARAMETER]";
  if (args[1].type != Kind::String) {
    report(method, "PARAMETER must be STRING");
    return t_Value::Bool(false);
  }
  const int slot = query_slot(args, method);
  return slot < 0 ? t_Value::Bool(false) : DBSearchForm(slot, args[1].str);
}

/* %%[TABLE].seek[page, length]: moves (page - 1) * length rows ahead; BOOL false once past the end. */
t_Value table_seek(const t_Value* args) {
  constexpr std::string_view method = "seek[PARAMETER1,PARAMETER2]";
  const std::optional<int> page = whole_number_or_text(args[1]);
  if (!page) {
    report(method, "PARAMETER1 must be INTEGER/FLOAT/STRING");
    return t_Value::Bool(false);
  }
  const std::optional<int> length = whole_number_or_text(args[2]);
  if (!length) {
    report(method, "PARAMETER2 must be INTEGER/FLOAT/STRING");
    return t_Value::Bool(false);
  }
  const int slot = selected_slot(args, method);
  return slot < 0 ? t_Value::Bool(false) : DBSeek(slot, *page, *length);
}
