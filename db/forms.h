/*
** Generated HTML forms: input elements for the columns of a slot's current
** row, saving the request's form entries into a row, and searching a
** table with a filled-in search form.  Columns, names and kinds come from
** describing the table; values from the current row and from the form
** entries named like the columns.
*/
#ifndef QUARN_DB_FORMS_H
#define QUARN_DB_FORMS_H

#include <string>
#include <string_view>
#include <vector>

#include "db/adabas.h"
#include "db/field.h"
#include "vm/value.h"

/* Writes the input element of the column at a 1-based position; BOOL false when there is none. */
t_Value DBCreateInputField(int slot, int position);

/* The selection list of a column for a category into *output; 1, or 0 when the column has none. */
int IsListField(std::string_view category, const CDBField& field, std::string* output);

/* A column of a table, as a describing query gives it. */
struct FormColumn {
  std::string name;
  int32_t kind;
};

/* The columns of table (a plain identifier) in their order, described by an empty query in slot. */
std::vector<FormColumn> DescribeTable(int slot, const std::string& table);

/* How AssignFormEntries turns form entries into assignments. */
struct FormAssignmentRules {
  size_t entry_buffer;          /* entries are read as into a buffer of this size */
  std::string_view unsupported; /* reported with the column's name for a column of another kind, which is left out */
  std::string_view skip;        /* the name of a column that is never assigned ("" for none) */
  bool false_any_case;          /* a boolean entry "false" in any letter case means FALSE (else only "FALSE") */
};

/* The assignments of one update, from the form entries named like the columns. */
struct FormAssignments {
  std::string sql;   /* "NAME=?, FLAG=TRUE, ..." in column order; empty when no column has an entry */
  Params params;     /* one per "?", in order */
  std::string bad_column, bad_entry; /* the first entry that is not a number for its column ("" when none) */
};

/*
** For every column with a form entry of its name: texts, dates and times
** bound as they are, INTEGER and FLOAT entries bound once checked to be
** numbers (commas of a FLOAT read as points; a bad one is remembered, not
** reported), booleans as the literal TRUE or FALSE.  Nothing from the
** entries enters the text of the assignments.
*/
FormAssignments AssignFormEntries(const std::vector<FormColumn>& columns, const FormAssignmentRules& rules);

/* Reports a statement that is not run because an entry is not a number, as a rejected statement is reported. */
void ReportNotANumber(const FormAssignments& assignments, std::string_view statement);

/* Updates the row named by the form entry INDEX from the form entries; BOOL true on code 0. */
t_Value DBSaveForm(std::string_view table);

/* Runs the search query of a filled-in search form in the slot; BOOL true when a first row was found. */
t_Value DBSearchForm(int slot, std::string_view table);

#endif
