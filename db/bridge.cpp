/*
** Query results as script values: columns to t_Values, and the slot
** operations of the connection object wrapped for builtins.
*/
#include "db/bridge.h"

#include <cstdlib>
#include <ctime>

#include "cgi/cgi.h"
#include "db/adabas.h"

namespace {

/* The connection, when there is one and the slot is one of its six. */
CAdabasDB* connection(int slot) {
  return (AdabasDB && slot >= 0 && slot < kSlots) ? AdabasDB : nullptr;
}

/* The number in characters [from, from + count) of text, read like atoi; 0 when there are none. */
int number_at(std::string_view text, size_t from, size_t count) {
  if (from >= text.size()) return 0;
  const std::string digits(text.substr(from, count));
  return std::atoi(digits.c_str());
}

/*
** YYYYMMDD... : the date part of a DATE or TIMESTAMP text, with a time of
** day.  Dates are read as standard time (isdst 0); a timestamp leaves
** daylight saving time to the system (isdst -1), so a timestamp written in
** summer reads back as the hour it was written with.
*/
int64_t date_instant(std::string_view text, int hour, int minute, int second, int isdst = 0) {
  return local_instant(number_at(text, 0, 4), number_at(text, 4, 2), number_at(text, 6, 2), hour, minute, second,
                       isdst);
}

t_Value move_result(int fetched) { return t_Value::Bool(fetched != 0); }

}  // namespace

t_Value DBToQNL(const CDBField* field) {
  if (!field) return t_Value::NotSet();
  switch (field->Type) {
    case FIELD_STRING:
    case FIELD_TEXT: return t_Value::String(field->StrValue);
    case FIELD_INTEGER: return t_Value::Integer(field->IntValue);
    case FIELD_BOOLEAN: return t_Value::Integer(field->IntValue != 0 ? 1 : 0);
    case FIELD_FLOAT: return t_Value::Float(float(field->FloatValue));
    /* A NULL date, time or timestamp (delivered as empty text) is no value, not day 0 of year 0. */
    case FIELD_DATE:
      if (field->DateText.empty()) return t_Value::NotSet();
      return t_Value::Time(Kind::Date, date_instant(field->DateText, 0, 0, 0));
    case FIELD_TIME: {
      if (field->TimeText.empty()) return t_Value::NotSet();
      /* Year, month and day 0: the day before 1 January 1900; only the time of day counts. */
      const std::string& t = field->TimeText;
      return t_Value::Time(Kind::Time,
                           local_instant(1900, 1, 0, number_at(t, 0, 4), number_at(t, 4, 2), number_at(t, 6, 2), 0));
    }
    case FIELD_TIMESTAMP: {
      const std::string& t = field->TimestampText;
      if (t.empty()) return t_Value::NotSet();
      return t_Value::Time(Kind::Timestamp,
                           date_instant(t, number_at(t, 8, 2), number_at(t, 10, 2), number_at(t, 12, 2), -1));
    }
    default: return t_Value::NotSet();
  }
}

t_Value DBGetColumn(int slot, std::string_view name) {
  const CAdabasDB* db = connection(slot);
  return db ? DBToQNL(db->GetField(slot, name)) : t_Value::NotSet();
}

t_Value DBGetColumnByIndex(int slot, int position) {
  const CAdabasDB* db = connection(slot);
  return db ? DBToQNL(db->GetField(slot, position)) : t_Value::NotSet();
}

t_Value DBGetColumnName(int slot, int position) {
  const CAdabasDB* db = connection(slot);
  const CDBField* field = db ? db->GetField(slot, position) : nullptr;
  return field ? t_Value::String(field->Name) : t_Value::NotSet();
}

t_Value DBGetFirst(int slot) {
  CAdabasDB* db = connection(slot);
  return move_result(db ? db->GetFirst(slot) : 0);
}

t_Value DBGetLast(int slot) {
  CAdabasDB* db = connection(slot);
  return move_result(db ? db->GetLast(slot) : 0);
}

t_Value DBGetNext(int slot) {
  CAdabasDB* db = connection(slot);
  return move_result(db ? db->GetNext(slot) : 0);
}

t_Value DBGetPrev(int slot) {
  CAdabasDB* db = connection(slot);
  return move_result(db ? db->GetPrev(slot) : 0);
}

t_Value DBGetAt(int slot, int position) {
  CAdabasDB* db = connection(slot);
  return move_result(db ? db->GetAt(slot, position) : 0);
}

t_Value DBGetCurrentRow(int slot) {
  const CAdabasDB* db = connection(slot);
  return t_Value::Integer(db ? db->GetCurrentRow(slot) : 0);
}

t_Value DBGetRows(int slot) {
  CAdabasDB* db = connection(slot);
  return t_Value::Integer(db ? db->GetNumRows(slot) : 0);
}

t_Value DBGetColumns(int slot) {
  const CAdabasDB* db = connection(slot);
  return t_Value::Integer(db ? db->GetNumCols(slot) : 0);
}

t_Value DBIsEOF(int slot) {
  const CAdabasDB* db = connection(slot);
  return t_Value::Bool(db ? db->IsEOF(slot) != 0 : true);
}

t_Value DBIsBOF(int slot, int length) {
  const CAdabasDB* db = connection(slot);
  const int64_t row = db ? db->GetCurrentRow(slot) : 0;
  return t_Value::Bool(row <= int64_t(length) + 1);
}

t_Value DBSeek(int slot, int page, int length) {
  CAdabasDB* db = connection(slot);
  if (page <= 1 || length <= 0) return t_Value::Bool(true);
  /* Every move either fetches a row or sets the end flag, so the loop ends within the result. */
  const int64_t moves = int64_t(page - 1) * length;
  for (int64_t i = 0; i < moves; ++i) {
    if (!db || db->IsEOF(slot)) return t_Value::Bool(false);
    db->GetNext(slot);
  }
  return t_Value::Bool(true);
}

t_Value DBSelect(int slot, std::string_view sql) {
  CAdabasDB* db = connection(slot);
  return t_Value::Bool(db && db->SQLSelect(slot, sql));
}

t_Value DBUpdate(std::string_view sql) { return t_Value::Bool(AdabasDB && AdabasDB->SQLUpdate(sql)); }

t_Value DBSQL(std::string_view sql) { return DBUpdate(sql); }

t_Value DBInsert(std::string_view table) {
  std::string key;
  if (!AdabasDB || !AdabasDB->SQLInsert(table, &key)) return t_Value::Bool(false);
  InsertEntry("INDEX", key);
  return t_Value::Bool(true);
}

t_Value DBCopyTable(std::string_view table, std::string_view model) {
  return t_Value::Bool(AdabasDB && AdabasDB->SQLCreate(table, model));
}

t_Value DBDelete(std::string_view table, std::string_view key) {
  return t_Value::Bool(AdabasDB && AdabasDB->SQLDelete(table, key));
}

t_Value DBDrop(std::string_view table) { return t_Value::Bool(AdabasDB && AdabasDB->SQLDrop(table)); }

void DBReplace(std::string* text) {
  for (size_t i = text->find('\''); i != std::string::npos; i = text->find('\'', i + 2)) text->insert(i, 1, '\'');
}
