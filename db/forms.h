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

#include "db/field.h"
#include "vm/value.h"

/* Writes the input element of the column at a 1-based position; BOOL false when there is none. */
t_Value DBCreateInputField(int slot, int position);

/* The selection list of a column for a category into *output; 1, or 0 when the column has none. */
int IsListField(std::string_view category, const CDBField& field, std::string* output);

/* Updates the row named by the form entry INDEX from the form entries; BOOL true on code 0. */
t_Value DBSaveForm(std::string_view table);

/* Runs the search query of a filled-in search form in the slot; BOOL true when a first row was found. */
t_Value DBSearchForm(int slot, std::string_view table);

#endif
