/*
** Column objects and the list of a slot's columns.
*/
#include "db/field.h"

#include "vm/ascii.h"

#include <cstdlib>

namespace {

/* The name as it is kept: up to its first blank, at most kFieldNameMax characters. */
std::string field_name(std::string_view name) {
  // The name is cut at its first blank, then to kFieldNameMax characters; "PRICE NUMERIC" keeps
  // "PRICE".
  const size_t blank = name.find(' ');
  if (blank != std::string_view::npos) name = name.substr(0, blank);
  return std::string(name.substr(0, kFieldNameMax));
}

}  // namespace

CDBField::CDBField(std::string_view name) : Name(field_name(name)) {}

CDBField::CDBField(std::string_view name, int32_t length) : Name(field_name(name)), Length(length) {}

// The member written depends on Type, so Type must be set before values are fetched; dates and
// times keep their text.
void CDBField::set(const std::string& value) {
  switch (Type) {
    case FIELD_STRING:
    case FIELD_TEXT: StrValue = value; break;
    case FIELD_INTEGER:
    // Text without leading digits gives 0, as strtoll returns when nothing is read.
    case FIELD_BOOLEAN: IntValue = int32_t(std::strtoll(value.c_str(), nullptr, 10)); break;
    case FIELD_FLOAT: FloatValue = std::strtod(value.c_str(), nullptr); break;
    case FIELD_DATE: DateText = value; break;
    case FIELD_TIME: TimeText = value; break;
    case FIELD_TIMESTAMP: TimestampText = value; break;
    default: break; /* never fetched */
  }
}

void CDBFieldList::Add(std::unique_ptr<CDBField> field) { fields_.push_back(std::move(field)); }

void CDBFieldList::Clear() { fields_.clear(); }

CDBField* CDBFieldList::Seek(std::string_view name) const {
  // The first match wins, so of two columns named alike only the earlier is found by name.
  for (const auto& f : fields_)
    if (equals_ignoring_case(f->Name, name)) return f.get();
  return nullptr;
}

CDBField* CDBFieldList::Seek(int position) const {
  // With 3 fields, positions 1 to 3 map to fields_[0] to fields_[2]; 0 and 4 give nullptr.
  if (position < 1 || position > int(fields_.size())) return nullptr;
  return fields_[size_t(position - 1)].get();
}
