/*
** The shop lists that the loop instruction drives (%%PRODUCTLIST,
** %%CATALOGLIST, %%BASKETLIST).  The shop provides them; the interpreter
** reaches them only through this table, which the shop fills in when it is
** part of the program.  A list whose operations are not provided selects
** no rows, so its body never runs.
**
** Each select makes the list's first row current and returns non-zero, or
** returns 0 when there is no row; each next makes the following row current
** and returns non-zero, or returns 0 when there is none.
*/
#ifndef QUARN_VM_LISTS_H
#define QUARN_VM_LISTS_H

#include <cstdint>
#include <string>

#include "vm/value.h"

struct ListOperations {
  int (*DBListSelect)(const std::string& table, int32_t count) = nullptr;
  int (*DBListNext)() = nullptr;
  int (*DBCatalogSelect)(const t_Value& first, const t_Value& second) = nullptr;
  int (*DBCatalogNext)() = nullptr;
  int (*DBBasketSelect)(const t_Value& count) = nullptr;
  int (*DBBasketNext)() = nullptr;
};

extern ListOperations list_operations;

#endif
