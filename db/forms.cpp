/*
** Generated HTML forms for administration templates: the input element of
** a column of a slot's current row (with its selection list when the
** request names a category), saving the request's form entries into the
** row named by the entry INDEX, and the search query of a filled-in
** search form.  The way form entries become column assignments is shared
** with the payment data of an order (shop/orders.cpp).
**
** Everything from outside enters the statements as bound parameters: the
** texts, the INDEX key, the LIKE patterns and the numbers (checked to be
** numbers first).  Only the table name and the column names are written
** into the statement text; the table name must be a plain identifier and
** the column names are the ones the database described.
*/
#include "db/forms.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "cgi/errors.h"
#include "cgi/page.h"
#include "db/adabas.h"

namespace {

/* The slot the save form describes its table in. */
constexpr int kSaveFormSlot = 5;

/* Form entries are read as into buffers of these sizes (terminator included). */
constexpr size_t kCategoryBuffer = 21;
constexpr size_t kSaveValueBuffer = 499;
constexpr size_t kIndexBuffer = 500;
constexpr size_t kSearchValueBuffer = 500;

/* Length at which the text of a failed number check is cut, as database messages are. */
constexpr size_t kErrorTextMax = 70;

bool valid_slot(int slot) { return slot >= 0 && slot < kSlots; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

/* A number with six decimals and a decimal point ("%f"). */
std::string six_decimals(double d) {
  const int n = std::snprintf(nullptr, 0, "%f", d);
  if (n <= 0) return std::string();
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%f", d);
  out.resize(size_t(n));
  return out;
}

/* The column's current value as text, as selection lists compare it. */
std::string current_text(const CDBField& field) {
  switch (field.Type) {
    case FIELD_STRING: return field.StrValue;
    case FIELD_INTEGER:
    case FIELD_BOOLEAN: return std::to_string(field.IntValue);
    case FIELD_FLOAT: return six_decimals(field.FloatValue);
    default: return std::string();
  }
}

/* a-z to A-Z and the Latin-1 umlauts 0xE4, 0xF6, 0xFC to 0xC4, 0xD6, 0xDC; every other byte stays. */
std::string latin1_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z')
      c = char(u - 'a' + 'A');
    else if (u == 0xE4 || u == 0xF6 || u == 0xFC)
      c = char(u - 0x20);
  }
  return out;
}

std::string trim_blanks(std::string_view text) {
  size_t from = 0, to = text.size();
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
  return std::string(text.substr(from, to - from));
}

size_t digits_at(std::string_view s, size_t i) {
  size_t n = 0;
  while (i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '9') ++n;
  return n;
}

/* An optional sign and decimal digits. */
bool is_integer_text(std::string_view s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  const size_t n = digits_at(s, i);
  return n > 0 && i + n == s.size();
}

/* An optional sign, digits with at most one decimal point, an optional exponent. */
bool is_decimal_text(std::string_view s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  size_t mantissa = digits_at(s, i);
  i += mantissa;
  if (i < s.size() && s[i] == '.') {
    const size_t n = digits_at(s, i + 1);
    mantissa += n;
    i += 1 + n;
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const size_t n = digits_at(s, j);
    if (n == 0) return false;
    i = j + n;
  }
  return i == s.size();
}

/*
** The number an entry holds for a column of kind INTEGER or FLOAT (commas
** of a FLOAT entry read as decimal points), ready to be bound; false when
** the entry is not a number of that kind.
*/
bool entry_number(int32_t kind, std::string_view entry, std::string* number) {
  std::string text = trim_blanks(entry);
  if (kind == FIELD_FLOAT) {
    for (char& c : text)
      if (c == ',') c = '.';
    if (!is_decimal_text(text)) return false;
  } else if (!is_integer_text(text)) {
    return false;
  }
  *number = std::move(text);
  return true;
}

/* A statement the program will not run because an entry is not a number: reported like a rejected one. */
void report_not_a_number(std::string_view column, std::string_view entry, std::string_view statement) {
  std::string message = "not a number for column " + std::string(column) + ": " + std::string(entry);
  if (message.size() > kErrorTextMax) message.resize(kErrorTextMax);
  RuntimeError4(message, statement);
}

}  // namespace

std::vector<FormColumn> DescribeTable(int slot, const std::string& table) {
  std::vector<FormColumn> columns;
  if (!AdabasDB || !valid_slot(slot) || !is_plain_identifier(table)) return columns;
  AdabasDB->SQLSelect(slot, "select * from " + table + " where INDEX = ?", {std::string()});
  const int n = AdabasDB->GetNumCols(slot);
  for (int i = 1; i <= n; ++i)
    if (const CDBField* f = AdabasDB->GetField(slot, i)) columns.push_back({f->Name, f->Type});
  return columns;
}

FormAssignments AssignFormEntries(const std::vector<FormColumn>& columns, const FormAssignmentRules& rules) {
  FormAssignments out;
  for (const FormColumn& column : columns) {
    if (!rules.skip.empty() && column.name == rules.skip) continue;
    std::string entry;
    if (cgiFormString(column.name, &entry, rules.entry_buffer) == FORM_NOT_FOUND) continue;
    std::string assignment = column.name + "=";
    switch (column.kind) {
      case FIELD_STRING:
      case FIELD_DATE:
      case FIELD_TIME:
      case FIELD_TIMESTAMP:
        assignment += "?";
        out.params.push_back(entry);
        break;
      case FIELD_INTEGER:
      case FIELD_FLOAT: {
        std::string number;
        if (!entry_number(column.kind, entry, &number) && out.bad_column.empty()) {
          out.bad_column = column.name;
          out.bad_entry = entry;
        }
        assignment += "?";
        out.params.push_back(number);
        break;
      }
      case FIELD_BOOLEAN: {
        const bool is_false = rules.false_any_case ? equal_ignoring_case(entry, "FALSE") : entry == "FALSE";
        assignment += is_false ? "FALSE" : "TRUE";
        break;
      }
      default: RuntimeError2(rules.unsupported, column.name); continue;
    }
    if (!out.sql.empty()) out.sql += ", ";
    out.sql += assignment;
  }
  return out;
}

void ReportNotANumber(const FormAssignments& assignments, std::string_view statement) {
  report_not_a_number(assignments.bad_column, assignments.bad_entry, statement);
}

t_Value DBCreateInputField(int slot, int position) {
  if (!AdabasDB || !valid_slot(slot)) return t_Value::Bool(false);
  const CDBField* found = AdabasDB->GetField(slot, position);
  if (!found) return t_Value::Bool(false);
  /* A copy: a selection list runs in slot 5 and replaces that slot's fields. */
  const CDBField field = *found;
  const std::string& name = field.Name;
  std::string element;

  if (equal_ignoring_case(name, "INDEX")) {
    /* The key in quotes: a key with a blank must not add attributes to the element. */
    element = "<INPUT TYPE=HIDDEN NAME=\"" + name + "\" VALUE=\"" + html_escape(current_text(field)) +
              "\">\n<B>automatic</B>";
  } else {
    std::string category;
    const bool listed = cgiFormString("CATEGORY", &category, kCategoryBuffer) != FORM_NOT_FOUND &&
                        IsListField(category, field, &element) == 1;
    if (!listed) {
      switch (field.Type) {
        case FIELD_STRING:
          element = "<INPUT TYPE=TEXT NAME=\"" + name + "\" VALUE=\"" + html_escape(field.StrValue) +
                    "\" MAXLENGTH=" + std::to_string(field.Length - 1) + ">\n";
          break;
        case FIELD_INTEGER:
          element = "<INPUT TYPE=TEXT NAME=\"" + name + "\" VALUE=" + std::to_string(field.IntValue) +
                    " MAXLENGTH=18>\n";
          break;
        case FIELD_FLOAT:
          element = "<INPUT TYPE=TEXT NAME=\"" + name + "\" VALUE=" + six_decimals(field.FloatValue) +
                    " MAXLENGTH=18>\n";
          break;
        case FIELD_BOOLEAN:
          element = "<SELECT NAME=\"" + name + "\">\n";
          element += field.IntValue ? "<OPTION SELECTED>TRUE</OPTION>\n<OPTION >FALSE</OPTION>\n"
                                    : "<OPTION >TRUE</OPTION>\n<OPTION SELECTED>FALSE</OPTION>\n";
          element += "</SELECT>\n";
          break;
        case FIELD_TEXT:
          element = "<TEXTAREA NAME=\"" + name + "\" ROWS=3 COLS=30 WRAP=VIRTUAL>" + html_escape(field.StrValue) +
                    "</TEXTAREA>\n";
          break;
        default: element = "<B>UNKNOWN DATATYPE</B>"; break;
      }
    }
  }
  cgiOut.write(element);
  return t_Value::Bool(true);
}

int IsListField(std::string_view category, const CDBField& field, std::string* output) {
  if (!AdabasDB) return 0;
  /* Taken before the list query: field may belong to slot 5, which that query replaces. */
  const std::string column = field.Name;
  const std::string current = current_text(field);
  std::string entry_name, entry_value;
  if (!AdabasDB->GetFirstListField(category, column, &entry_name, &entry_value)) return 0;
  std::string list = "<SELECT NAME=\"" + column + "\" SIZE=1>\n";
  do {
    list += "<OPTION VALUE=\"" + html_escape(entry_value) + "\"";
    if (entry_value == current) list += " SELECTED";
    list += ">" + html_escape(entry_name) + "</OPTION>";
  } while (AdabasDB->GetNextListField(&entry_name, &entry_value));
  list += "</SELECT>";
  *output = std::move(list);
  return 1;
}

t_Value DBSaveForm(std::string_view table_name) {
  if (!AdabasDB || !is_plain_identifier(table_name)) return t_Value::Bool(false);
  const std::string table(table_name);
  FormAssignments set = AssignFormEntries(DescribeTable(kSaveFormSlot, table),
                                          {kSaveValueBuffer, "DBSaveForm unsupported typ of column ", "", false});
  std::string index;
  cgiFormString("INDEX", &index, kIndexBuffer);
  set.params.push_back(index);
  const std::string sql = "update " + table + " set " + set.sql + " where INDEX=?";
  if (!set.bad_column.empty()) {
    ReportNotANumber(set, sql);
    return t_Value::Bool(false);
  }
  return t_Value::Bool(AdabasDB->SQLUpdate(sql, set.params) == 1);
}

t_Value DBSearchForm(int slot, std::string_view table_name) {
  if (!AdabasDB || !valid_slot(slot) || !is_plain_identifier(table_name)) return t_Value::Bool(false);
  const std::string table(table_name);
  const std::vector<FormColumn> columns = DescribeTable(slot, table);

  std::string conditions;
  Params params;
  std::string bad_column, bad_entry;
  for (const FormColumn& column : columns) {
    std::string entry;
    if (cgiFormString(column.name, &entry, kSearchValueBuffer) == FORM_NOT_FOUND) continue;
    std::string condition;
    switch (column.kind) {
      case FIELD_STRING:
      case FIELD_DATE:
      case FIELD_TIME:
      case FIELD_TIMESTAMP:
        /*
        ** The column as text, upper-cased by the backend's UPPER, which maps
        ** exactly the letters latin1_upper maps (the SQLite backend and the
        ** PostgreSQL support functions supply it for VARCHAR).
        */
        condition = "UPPER(CAST(" + column.name + " AS VARCHAR)) LIKE ?";
        params.push_back("%" + latin1_upper(entry) + "%");
        break;
      case FIELD_INTEGER:
      case FIELD_FLOAT: {
        if (entry.empty()) continue;
        std::string number;
        if (!entry_number(column.kind, entry, &number) && bad_column.empty()) {
          bad_column = column.name;
          bad_entry = entry;
        }
        condition = column.name + "=?";
        params.push_back(number);
        break;
      }
      case FIELD_BOOLEAN: condition = column.name + (entry == "FALSE" ? "=FALSE" : "=TRUE"); break;
      default: RuntimeError2("DBSearchForm unsupported typ of column ", column.name); continue;
    }
    if (!conditions.empty()) conditions += " OR ";
    conditions += condition;
  }

  const std::string sql = "select * from " + table + " where " + conditions;
  if (!bad_column.empty()) {
    report_not_a_number(bad_column, bad_entry, sql);
    return t_Value::Bool(false);
  }
  return t_Value::Bool(AdabasDB->SQLSelect(slot, sql, params) == 1);
}
