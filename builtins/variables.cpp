/*
** Variables and expressions: %%eval, %%random, %%env, %%getconfig, %%var,
** %%setvar and %%tmpvar.
**
** Variables are read back by name from two places: the form entries of the
** request (request parameters and everything added with InsertEntry while
** the request runs) and the session variables in the database, keyed by
** the form entry "ID".  Every value read back is a text.
*/
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "builtins/builtins.h"
#include "builtins/format.h"
#include "cgi/cgi.h"
#include "cgi/errors.h"
#include "cgi/settings.h"
#include "db/adabas.h"

namespace {

/* The session identifier is read as into a 20-byte buffer: at most 19 characters. */
constexpr size_t kSessionIdBuffer = 20;

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool contains_nocase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < part.size() && ascii_upper(text[at + i]) == ascii_upper(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

bool equals_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && contains_nocase(a, b);
}

/*
** Names that %%env and %%getconfig never look up: the database user and
** password, the database connection URI, which may carry both, and the
** payment provider's URL, which may carry the shop's access to it.
*/
bool is_protected(std::string_view name) {
  return contains_nocase(name, "_DBUSER") || contains_nocase(name, "_DBPASSWORD") ||
         contains_nocase(name, "_DATABASE") || contains_nocase(name, "_PAYMENTURL");
}

/* The stored text of a value: STRING as it is, INTEGER and BOOL "%ld", FLOAT "%f"; nothing for other kinds. */
std::optional<std::string> stored_text(const t_Value& v) {
  switch (v.type) {
    case Kind::String: return v.str;
    case Kind::Integer:
    case Kind::Bool: return format("%ld", long(v.ival));
    case Kind::Float: return format("%f", double(v.fval));
    default: return std::nullopt;
  }
}

/* The current session identifier, "" when the request has none. */
std::string session_id() {
  std::string id;
  cgiFormString("ID", &id, kSessionIdBuffer);
  return id;
}

/* %%setvar and %%tmpvar: the value as a form entry, and as session variable when in_session. */
t_Value store_variable(const t_Value* args, std::string_view builtin, bool in_session) {
  const std::string head = "%%" + std::string(builtin) + "[PARAMETER1,PARAMETER2] - ";
  if (args[0].type != Kind::String) {
    RuntimeError1(head + "PARAMETER1 must be STRING");
    return t_Value::NotSet();
  }
  const std::optional<std::string> text = stored_text(args[1]);
  if (!text) {
    RuntimeError1(head + "PARAMETER2 must be STRING/INTEGER/FLOAT");
    return t_Value::NotSet();
  }
  InsertEntry(args[0].str, *text);
  if (in_session && AdabasDB) {
    const std::string id = session_id();
    if (!AdabasDB->UpdateVar(id, args[0].str, *text)) AdabasDB->InsertVar(id, args[0].str, *text);
  }
  return t_Value::NotSet();
}

}  // namespace

/*
** %%eval[x]: the value of x, so that an expression can be printed (an
** expression cannot stand alone as a statement).  A BOOL comes back as an
** INTEGER, so that %%eval of a builtin's truth value prints 1 or 0.  No argument:
** NOTSET.
*/
t_Value base_eval(const t_Value* args) {
  t_Value v = args[0];
  if (v.type == Kind::Bool) v.type = Kind::Integer;
  return v;
}

/*
** %%random[n]: a number from 0 to abs(n) - 1 from rand(), seeded once per
** process with process id plus time.  n missing, 0, or not an INTEGER or
** BOOL: a line in the server's error log, nothing in the page, NOTSET.
*/
t_Value base_random(const t_Value* args) {
  static bool seeded = false;
  if (!seeded) {
    seeded = true;
    std::srand(unsigned(getpid()) + unsigned(std::time(nullptr)));
    std::rand();
  }
  const t_Value& n = args[0];
  if ((n.type == Kind::Integer || n.type == Kind::Bool) && n.ival != 0) {
    const int r = std::rand();  // 0 .. RAND_MAX, so the remainder is never negative
    return t_Value::Integer(int32_t(r % n.ival));
  }
  std::fputs("random requieres one argument (integer != 0)\n", stderr);
  return t_Value::NotSet();
}

/*
** %%env[name]: the request's variable (CGI variables, passed headers) or
** else the process's environment variable, "" when unset.  QUARN_CGIBIN and
** QUARN_BASEREF (any letter case) name this program's own settings under
** whatever name it runs.  Protected names and names that cannot be
** variable names (holding "=") give "".  A name that is not a STRING:
** message, NOTSET.
*/
t_Value base_env(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%env[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  std::string name = args[0].str;
  if (is_protected(name)) return t_Value::String("");
  if (equals_nocase(name, "QUARN_CGIBIN")) {
    name = PROGRAMNAME + "_CGIBIN";
  } else if (equals_nocase(name, "QUARN_BASEREF")) {
    name = PROGRAMNAME + "_BASEREF";
  }
  if (name.find('=') != std::string::npos) return t_Value::String("");
  const char* value = cgiVariable(name.c_str());
  return t_Value::String(value ? value : "");
}

/*
** %%getconfig[key]: the value of the first line of the configuration file
** that begins with key (letter case ignored), "" when none does.  The
** environment is not consulted.  A protected key gives "", and so does a
** line whose own key is protected but is matched by a shorter key
** (QUARN_DB matches the line QUARN_DBPASSWORD ...): its first word is key
** plus the value up to the first blank.  Not a STRING, or no file:
** message, NOTSET.
*/
t_Value base_getconfig(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%getconfig[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  const std::string& key = args[0].str;
  if (is_protected(key)) return t_Value::String("");
  if (!OpenIniFile(ConfigFilePath())) {
    RuntimeError1("%%getconfig[PARAMETER] - Can't open quarn.conf");
    return t_Value::NotSet();
  }
  const std::optional<std::string> value = GetFirstParam(key);
  CloseIniFile();
  if (!value) return t_Value::String("");
  if (is_protected(key + value->substr(0, value->find(' ')))) return t_Value::String("");
  return t_Value::String(*value);
}

/*
** %%var[name(,default)]: the form entry of that name (letter case ignored),
** else the session variable, else the default: a FLOAT, INTEGER, BOOL or
** STRING default as it is, any other default or none as "".  A name that
** is not a STRING: message, NOTSET.
*/
t_Value base_var(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%var[PARAMETER1(,PARAMETER2)] - PARAMETER1 must be STRING");
    return t_Value::NotSet();
  }
  if (const std::string* entry = cgiString(args[0].str)) return t_Value::String(*entry);
  const std::string id = session_id();
  if (!id.empty() && AdabasDB) {
    if (std::optional<std::string> value = AdabasDB->GetVar(id, args[0].str)) return t_Value::String(*value);
  }
  const t_Value& fallback = args[1];
  switch (fallback.type) {
    case Kind::Float: return t_Value::Float(fallback.fval);
    case Kind::Integer:
    case Kind::Bool: {
      t_Value same;
      same.type = fallback.type;
      same.ival = fallback.ival;
      return same;
    }
    case Kind::String: return t_Value::String(fallback.str);
    default: return t_Value::String("");
  }
}

/*
** %%setvar[name, value]: stores the value's text as form entry (for the
** rest of the request) and as session variable.  A name that is not a
** STRING, or a value that is not a STRING, INTEGER, BOOL or FLOAT: message,
** nothing stored.  NOTSET.
*/
t_Value base_setvar(const t_Value* args) { return store_variable(args, "setvar", true); }

/* %%tmpvar[name, value]: as %%setvar, for the request only. */
t_Value base_tmpvar(const t_Value* args) { return store_variable(args, "tmpvar", false); }
