/*
** Operators and comparisons.
**
** Operands fall into four classes: N (BOOL, INTEGER: the value is ival),
** F (FLOAT), S (STRING: the text, or a number read from it) and X (every
** other kind).  Integer arithmetic is 32-bit two's complement and wraps;
** anything with a FLOAT or a number read from a text is computed in double
** precision and stored as a single-precision FLOAT.
**
** The rules are not symmetric: a text on the left of an integer is read as
** an integer, a text on the right as a decimal; which comparisons read a
** decimal comma differs from operator to operator.  The tables below are
** the rules; keep them that way.
*/
#include "vm/operators.h"

#include <climits>
#include <string>

#include "cgi/page.h"

using pcode::Operator;

namespace {

enum class Class { N, F, S, X };

Class class_of(Kind k) {
  switch (k) {
    case Kind::Bool:
    case Kind::Integer: return Class::N;
    case Kind::Float: return Class::F;
    case Kind::String: return Class::S;
    default: return Class::X;
  }
}

Class class_of(const t_Value& v) { return class_of(v.type); }

/* Writes first, L's kind name, second, R's kind name, third. */
void ShowType(const char* first, Kind l, const char* second, Kind r, const char* third) {
  cgiOut.write(first);
  cgiOut.write(kind_name(l));
  cgiOut.write(second);
  cgiOut.write(kind_name(r));
  cgiOut.write(third);
}

/* ---- Comparisons -------------------------------------------------------- */

/* Which reading a text operand of a comparison gets. */
bool comma_aware_reading(Operator op, Class l, Class r) {
  if (op == Operator::Lt) return true;
  if (op == Operator::Le) return l == Class::N && r == Class::S;
  return false;
}

/* The numeric value of an N, F or S operand for comparing with a number. */
double number_of(const t_Value& v, bool comma_aware) {
  switch (class_of(v)) {
    case Class::N: return double(v.ival);
    case Class::F: return double(v.fval);
    default: return read_decimal(v.str, comma_aware);
  }
}

/* The relation between two numbers, or between a text comparison's result and 0. */
template <typename T>
bool relation(Operator op, T a, T b) {
  switch (op) {
    case Operator::Lt: return a < b;
    case Operator::Le: return a <= b;
    case Operator::Eq: return a == b;
    case Operator::Ge: return a >= b;
    case Operator::Gt: return a > b;
    default: return a != b; /* Ne */
  }
}

void compare_unsupported(Operator op, Kind l, Kind r) {
  switch (op) {
    case Operator::Lt: ShowType("<BR><B>NOT IMPLEMENTED LOWER ", l, "<", r, "</B><BR>"); break;
    case Operator::Le: cgiOut.write("<BR><B>NOT IMPLEMENTED LOWER/EQUAL</B><BR>"); break;
    case Operator::Eq:
      switch (class_of(l)) {
        case Class::N: cgiOut.write("<BR><B>NOT IMPLEMENTED EQUAL (INTEGER = ?)</B><BR>"); break;
        case Class::F: cgiOut.write("<BR><B>NOT IMPLEMENTED EQUAL (FLOAT = ?)</B><BR>"); break;
        case Class::S: cgiOut.write("<BR><B>NOT IMPLEMENTED EQUAL (STRING = ?)</B><BR>"); break;
        case Class::X: ShowType("<BR><B>NOT IMPLEMENTED EQUAL ", l, "=", r, "</B><BR>"); break;
      }
      break;
    case Operator::Ge: cgiOut.write("<BR><B>NOT IMPLEMENTED GREATER/EQUAL</B><BR>"); break;
    case Operator::Gt: ShowType("<BR><B>NOT IMPLEMENTED GREATER ", l, ">", r, "</B><BR>"); break;
    default: cgiOut.write("<BR><B>NOT IMPLEMENTED NOT EQUAL</B><BR>"); break;
  }
}

bool compare(Operator op, const t_Value& L, const t_Value& R) {
  const Class l = class_of(L), r = class_of(R);
  if (l == Class::X || r == Class::X) {
    compare_unsupported(op, L.type, R.type);
    return false;
  }
  if (l == Class::S && r == Class::S) return relation(op, L.str.compare(R.str), 0);
  if (l == Class::N && r == Class::N) return relation(op, L.ival, R.ival);
  /* Mixed: widen without loss; a NaN makes all but OP_NE false. */
  const bool comma = comma_aware_reading(op, l, r);
  return relation(op, number_of(L, comma), number_of(R, comma));
}

/* ---- Arithmetic ---------------------------------------------------------- */

const char* arithmetic_message(Operator op) {
  switch (op) {
    case Operator::Plus: return "<BR><B>NOT IMPLEMENTED PLUS</B><BR>";
    case Operator::Minus: return "<BR><B>NOT IMPLEMENTED MINUS</B><BR>";
    default: return "<BR><B>NOT IMPLEMENTED DIV</B><BR>";
  }
}

/* The unsupported pair: a message, and BOOL 0 (or L with ival 0 for an X on the left). */
void arithmetic_unsupported(Operator op, t_Value& L, const t_Value& R) {
  if (op == Operator::Times)
    ShowType("<BR><B>NOT IMPLEMENTED MUL ", L.type, "*", R.type, "</B><BR>");
  else
    cgiOut.write(arithmetic_message(op));
  if (class_of(L) == Class::X)
    L.ival = 0;
  else
    L = t_Value::Bool(false);
}

/*
** 32-bit integer arithmetic with wrap-around.  Division truncates; a
** division by zero, and INT_MIN / -1, write the DIV message and give 0.
*/
bool integer_arithmetic(Operator op, int32_t a, int32_t b, int32_t* result) {
  const uint32_t ua = uint32_t(a), ub = uint32_t(b);
  switch (op) {
    case Operator::Plus: *result = int32_t(ua + ub); return true;
    case Operator::Minus: *result = int32_t(ua - ub); return true;
    case Operator::Times: *result = int32_t(ua * ub); return true;
    default:
      if (b == 0 || (a == INT_MIN && b == -1)) {
        cgiOut.write("<BR><B>NOT IMPLEMENTED DIV</B><BR>");
        *result = 0;
        return false;
      }
      *result = a / b;
      return true;
  }
}

float float_arithmetic(Operator op, double a, double b) {
  switch (op) {
    case Operator::Plus: return float(a + b);
    case Operator::Minus: return float(a - b);
    case Operator::Times: return float(a * b);
    default: return float(a / b);
  }
}

void arithmetic(Operator op, t_Value& L, t_Value& R) {
  const Class l = class_of(L), r = class_of(R);
  if (l == Class::X || r == Class::X) return arithmetic_unsupported(op, L, R);
  int32_t n;
  if (l == Class::N && r == Class::N) {
    L = t_Value::Integer(integer_arithmetic(op, L.ival, R.ival, &n) ? n : 0);
  } else if (l == Class::S && r == Class::N) {
    /* A text on the left of an integer is read as an integer. */
    if (integer_arithmetic(op, read_integer(L.str), R.ival, &n))
      L = t_Value::Float(float(n));
    else
      L = t_Value::Integer(0);
  } else if (l == Class::S && r == Class::S) {
    if (op != Operator::Plus) return arithmetic_unsupported(op, L, R);
    L.str += R.str; /* the result takes over L's text */
  } else {
    L = t_Value::Float(float_arithmetic(op, number_of(L, false), number_of(R, false)));
  }
}

/* Remainder: INTEGER with INTEGER only (not BOOL); the sign is L's. */
void modulo(t_Value& L, const t_Value& R) {
  if (L.type == Kind::Integer && R.type == Kind::Integer && R.ival != 0) {
    L = t_Value::Integer(R.ival == -1 ? 0 : L.ival % R.ival);
    return;
  }
  cgiOut.write("<BR><B>NOT IMPLEMENTED MOD</B><BR>");
  L = t_Value::Integer(0);
}

/* ---- Logic ----------------------------------------------------------------- */

void logic(Operator op, t_Value& L, const t_Value& R) {
  const Class l = class_of(L);
  if (l != Class::N) {
    cgiOut.write(op == Operator::And ? "<BR><B>NOT IMPLEMENTED AND</B><BR>" : "<BR><B>NOT IMPLEMENTED OR</B><BR>");
    return;
  }
  if (class_of(R) != Class::N) return; /* L stays as it is */
  const bool a = L.ival != 0, b = R.ival != 0;
  L.ival = (op == Operator::And ? (a && b) : (a || b)) ? 1 : 0;
}

}  // namespace

void operator_binary(Operator op, t_Value& L, t_Value& R) {
  switch (op) {
    case Operator::Lt:
    case Operator::Le:
    case Operator::Eq:
    case Operator::Ge:
    case Operator::Gt:
    case Operator::Ne: L = t_Value::Bool(compare(op, L, R)); break;
    case Operator::Plus:
    case Operator::Minus:
    case Operator::Times:
    case Operator::Div: arithmetic(op, L, R); break;
    case Operator::Mod: modulo(L, R); break;
    case Operator::And:
    case Operator::Or: logic(op, L, R); break;
    default: break; /* the unary ones never reach here */
  }
}

void operator_unary(Operator op, t_Value& top) {
  const Class c = class_of(top);
  if (op == Operator::Neg) {
    if (c == Class::N)
      top.ival = int32_t(0u - uint32_t(top.ival));
    else if (c == Class::F)
      top.fval = -top.fval;
    else
      cgiOut.write("<BR><B>NOT IMPLEMENTED NEG</B><BR>");
    return;
  }
  /* OP_NOT */
  if (c == Class::N)
    top.ival = top.ival == 0 ? 1 : 0;
  else
    cgiOut.write("<BR><B>NOT IMPLEMENTED NOT</B><BR>");
}
