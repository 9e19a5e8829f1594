/*
** The fifteen operators of template expressions (op 6).
**
** A binary operator computes L op R into L's value; the caller then drops
** R.  Unsupported kind pairs never stop the page: they write a bold
** "NOT IMPLEMENTED" line into it and leave a substitute result.
*/
#ifndef QUARN_VM_OPERATORS_H
#define QUARN_VM_OPERATORS_H

#include "vm/pcode.h"
#include "vm/value.h"

/* Binary operators: L becomes the result.  R is left for the caller to drop. */
void operator_binary(pcode::Operator op, t_Value& L, t_Value& R);

/* OP_NEG and OP_NOT on the top value, in place. */
void operator_unary(pcode::Operator op, t_Value& top);

#endif
