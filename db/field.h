/*
** Columns of a query's current row.
**
** CDBField is one column of the row a cursor slot shows: its name, its
** kind, and storage that every fetch of the slot overwrites.  CDBFieldList
** is the ordered list of a slot's columns (select-list order).  A slot's
** list is rebuilt at every select in the slot; until then its field
** objects stay put, so a CDBField pointer taken after a select shows the
** values of whatever row the slot fetched last.
*/
#ifndef QUARN_DB_FIELD_H
#define QUARN_DB_FIELD_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/backend.h"

using db::FIELD_BOOLEAN;
using db::FIELD_DATE;
using db::FIELD_FLOAT;
using db::FIELD_INTEGER;
using db::FIELD_STRING;
using db::FIELD_TEXT;
using db::FIELD_TIME;
using db::FIELD_TIMESTAMP;
using db::FIELD_UNKNOWN;

/* Longest column name kept; longer names are cut. */
inline constexpr size_t kFieldNameMax = 31;

struct CDBField {
  int32_t Type = FIELD_UNKNOWN;
  std::string Name;           /* cut at its first blank and at kFieldNameMax */
  std::string StrValue;       /* FIELD_STRING, FIELD_TEXT */
  int32_t Length = 0;         /* declared length of text columns */
  int32_t IntValue = 0;       /* FIELD_INTEGER, FIELD_BOOLEAN (non-zero is true) */
  double FloatValue = 0;      /* FIELD_FLOAT */
  std::string DateText;       /* FIELD_DATE: YYYYMMDD */
  std::string TimeText;       /* FIELD_TIME: HHHHMMSS */
  std::string TimestampText;  /* FIELD_TIMESTAMP: YYYYMMDDHHMMSS + 6 digits of microseconds */

  explicit CDBField(std::string_view name);
  CDBField(std::string_view name, int32_t length);

  /* Stores one fetched value (in the text form of its kind, db/backend.h). */
  void set(const std::string& value);
};

class CDBFieldList {
 public:
  /* Appends a field; the list owns it from now on. */
  void Add(std::unique_ptr<CDBField> field);
  /* Destroys every field. */
  void Clear();
  /* The first field whose name equals name, ASCII case ignored; nullptr if none. */
  CDBField* Seek(std::string_view name) const;
  /* The field at a 1-based position; nullptr for 0, negative or past the end. */
  CDBField* Seek(int position) const;
  int size() const { return int(fields_.size()); }

 private:
  std::vector<std::unique_ptr<CDBField>> fields_;
};

#endif
