/*
** Variables and expressions: %%eval.
*/
#include "builtins/builtins.h"

/*
** %%eval[x]: the value of x, so that an expression can be printed (an
** expression cannot stand alone as a statement).  A BOOL comes back as an
** INTEGER, so that %%eval of a comparison prints 1 or 0.  No argument:
** NOTSET.
*/
t_Value base_eval(const t_Value* args) {
  t_Value v = args[0];
  if (v.type == Kind::Bool) v.type = Kind::Integer;
  return v;
}
