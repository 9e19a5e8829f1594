/*
** Texts and numbers: %%strcmp, %%left, %%right, %%mid, %%upper, %%lower,
** %%length, %%pos, %%in, %%filter, %%include, %%crypt, %%tofloat,
** %%toint, %%showfloat and %%round; and the utilities Mid and Replace.
**
** Texts are ISO 8859-1 bytes; positions and lengths count bytes, and
** positions start at 1.  A FLOAT where a count or position is needed is
** truncated toward zero.  A wrong argument kind gives its message and
** NOTSET (BOOL 0 for %%strcmp); nothing here stops the page.
*/
#include "builtins/strings.h"

#include <md5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "builtins/builtins.h"
#include "cgi/errors.h"
#include "cgi/page.h"

namespace {

/* Working sizes: longer texts are cut to these many bytes first. */
constexpr size_t kCutText = 1999;   /* %%left, %%right, %%mid */
constexpr size_t kCaseText = 499;   /* %%upper, %%lower, %%filter */
constexpr size_t kShownFloat = 19;  /* longest %%showfloat result */

bool is_number(const t_Value& v) { return v.type == Kind::Integer || v.type == Kind::Float; }

/* A float truncated toward zero; out of range it sticks at the limit, NaN gives 0. */
int32_t truncated(float f) {
  if (std::isnan(f)) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

/* The count or position an INTEGER or FLOAT argument stands for. */
int64_t count_of(const t_Value& v) { return v.type == Kind::Integer ? v.ival : truncated(v.fval); }

std::string_view cut(const std::string& s, size_t limit) { return std::string_view(s).substr(0, limit); }

char upper_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || u == 0xE4 || u == 0xF6 || u == 0xFC) return static_cast<char>(u - 0x20);
  return c;
}

char lower_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || u == 0xC4 || u == 0xD6 || u == 0xDC) return static_cast<char>(u + 0x20);
  return c;
}

/* A number for %%showfloat and %%round: a text reads with a point, not a comma. */
float text_float(const std::string& s) { return static_cast<float>(read_decimal(s, false)); }

}  // namespace

std::string Mid(std::string_view src, size_t len) {
  src = src.substr(0, len);
  return std::string(src.substr(0, src.find('\0')));
}

void Replace(std::string& buf, char from, char to) {
  if (from == '\0') return;
  for (size_t i = 0; i < buf.size(); ++i) {
    if (buf[i] != from) continue;
    if (to == '\0') {
      buf.resize(i);
      return;
    }
    buf[i] = to;
  }
}

/* %%strcmp[a, b]: BOOL 1 when the texts are byte for byte equal; a non-text gives BOOL 0. */
t_Value base_strcmp(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%strcmp[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING");
    return t_Value::Bool(false);
  }
  if (args[1].type != Kind::String) {
    RuntimeError1("%%strcmp[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING");
    return t_Value::Bool(false);
  }
  return t_Value::Bool(args[0].str == args[1].str);
}

/*
** %%left[s, n]: the first n bytes of s.  A negative n, or one not less
** than the length, gives the whole text.  Texts count only their first
** 1999 bytes.
*/
t_Value base_left(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%left[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING");
    return t_Value::NotSet();
  }
  if (!is_number(args[1])) {
    RuntimeError1("%%left[PARAMETER1,PARAMETER2] - PARAMETER2 must be INTEGER/FLOAT");
    return t_Value::NotSet();
  }
  const std::string_view s = cut(args[0].str, kCutText);
  const int64_t n = count_of(args[1]);
  if (n >= 0 && n < static_cast<int64_t>(s.size())) return t_Value::String(s.substr(0, size_t(n)));
  return t_Value::String(s);
}

/* %%right[s, n]: the last n bytes of s; otherwise as %%left. */
t_Value base_right(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%right[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING");
    return t_Value::NotSet();
  }
  if (!is_number(args[1])) {
    RuntimeError1("%%right[PARAMETER1,PARAMETER2] - PARAMETER2 must be INTEGER/FLOAT");
    return t_Value::NotSet();
  }
  const std::string_view s = cut(args[0].str, kCutText);
  const int64_t n = count_of(args[1]);
  if (n >= 0 && n < static_cast<int64_t>(s.size())) return t_Value::String(s.substr(s.size() - size_t(n)));
  return t_Value::String(s);
}

/*
** %%mid[s, start(, count)]: the bytes of s from position start on.
** Without a count, a start not less than the length gives the whole text
** (so the last byte alone cannot be had that way).  With a count, the rest
** is cut to count bytes; a start past the end gives the empty text, and a
** negative count too.  A start below 1 counts as 1.  Texts count only
** their first 1999 bytes.  A third argument that is NOTSET counts as none.
*/
t_Value base_mid(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%mid[PARAMETER1,PARAMETER2(,PARAMETER3)] - PARAMETER1 must be STRING");
    return t_Value::NotSet();
  }
  if (!is_number(args[1])) {
    RuntimeError1("%%mid[PARAMETER1,PARAMETER2(,PARAMETER3)] - PARAMETER2 must be INTEGER/FLOAT");
    return t_Value::NotSet();
  }
  const bool has_count = args[2].type != Kind::NotSet;
  if (has_count && !is_number(args[2])) {
    RuntimeError1("%%mid[PARAMETER1,PARAMETER2(,PARAMETER3)] - PARAMETER3 must be INTEGER/FLOAT");
    return t_Value::NotSet();
  }
  const std::string_view s = cut(args[0].str, kCutText);
  const int64_t length = static_cast<int64_t>(s.size());
  const int64_t start = count_of(args[1]);
  const size_t first = start < 1 ? 0 : size_t(std::min(start - 1, length));
  if (!has_count) return t_Value::String(start < length ? s.substr(first) : s);
  const int64_t count = count_of(args[2]);
  if (count < 0) return t_Value::String("");
  return t_Value::String(s.substr(first, size_t(count)));
}

/* %%upper[s]: a-z and the bytes of ä, ö, ü upper-cased, every other byte (ß too) kept; first 499 bytes. */
t_Value base_upper(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%upper[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  std::string s(cut(args[0].str, kCaseText));
  for (char& c : s) c = upper_byte(c);
  return t_Value::String(s);
}

/* %%lower[s]: A-Z and the bytes of Ä, Ö, Ü lower-cased, every other byte kept; first 499 bytes. */
t_Value base_lower(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%lower[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  std::string s(cut(args[0].str, kCaseText));
  for (char& c : s) c = lower_byte(c);
  return t_Value::String(s);
}

/* %%length[s]: the number of bytes of s. */
t_Value base_length(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%length[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  return t_Value::Integer(static_cast<int32_t>(args[0].str.size()));
}

/*
** %%pos[s, chars]: the position of the first occurrence in s of the first
** byte of chars, or 0.  An empty chars looks for the end of the text and
** finds it at length + 1.
*/
t_Value base_pos(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%pos[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING");
    return t_Value::NotSet();
  }
  if (args[1].type != Kind::String) {
    RuntimeError1("%%pos[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING");
    return t_Value::NotSet();
  }
  const std::string& s = args[0].str;
  const char c = args[1].str.empty() ? '\0' : args[1].str[0];
  const size_t at = s.find(c);
  if (at != std::string::npos) return t_Value::Integer(static_cast<int32_t>(at + 1));
  return t_Value::Integer(c == '\0' ? static_cast<int32_t>(s.size() + 1) : 0);
}

/* %%in[s, set]: INTEGER 1 when any byte of set occurs in s, else 0 (an empty set gives 0). */
t_Value base_in(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%in[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING");
    return t_Value::NotSet();
  }
  if (args[1].type != Kind::String) {
    RuntimeError1("%%in[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING");
    return t_Value::NotSet();
  }
  const std::string& set = args[1].str;
  return t_Value::Integer(!set.empty() && args[0].str.find_first_of(set) != std::string::npos ? 1 : 0);
}

/*
** %%filter[s, pattern]: s without any occurrence of pattern, searched
** from the start; occurrences do not overlap.  An empty pattern changes
** nothing.  Texts count only their first 499 bytes.
*/
t_Value base_filter(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%filter[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING");
    return t_Value::NotSet();
  }
  if (args[1].type != Kind::String) {
    RuntimeError1("%%filter[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING");
    return t_Value::NotSet();
  }
  const std::string_view s = cut(args[0].str, kCaseText);
  const std::string_view pattern = args[1].str;
  if (pattern.empty()) return t_Value::String(s);
  std::string out;
  size_t from = 0;
  for (size_t at; (at = s.find(pattern, from)) != std::string_view::npos; from = at + pattern.size())
    out.append(s.substr(from, at - from));
  out.append(s.substr(from));
  return t_Value::String(out);
}

/*
** %%include[path]: writes the file's bytes to the page unchanged.  A
** relative path is taken from the program's working directory.  A file
** that cannot be opened gives its message and writes nothing.  Always
** NOTSET.
*/
t_Value base_include(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%include[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  const std::string& path = args[0].str;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  if (!file) {
    RuntimeError2("%%include[PARAMETER] - File not found ", path);
    return t_Value::NotSet();
  }
  char chunk[8192];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) cgiOut.write(std::string_view(chunk, n));
  return t_Value::NotSet();
}

/*
** %%crypt[s]: the MD5 digest of the bytes of s as raw bytes, up to (not
** including) its first 0 byte: 16 bytes, or fewer when the digest holds a
** 0.  Not converted to hexadecimal.
*/
t_Value base_crypt(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%crypt[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  const std::string& s = args[0].str;
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  uint8_t digest[MD5_DIGEST_LENGTH];
  MD5Final(digest, &context);
  size_t n = 0;
  while (n < MD5_DIGEST_LENGTH && digest[n] != 0) ++n;
  return t_Value::String(std::string_view(reinterpret_cast<const char*>(digest), n));
}

/*
** %%tofloat[s]: the leading decimal number of s, a comma counting as the
** point (1,5 is 1.5; 1.234,56 is 1.234), as a FLOAT; 0 without one.
*/
t_Value base_tofloat(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%tofloat[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  return t_Value::Float(static_cast<float>(read_decimal(args[0].str, true)));
}

/*
** %%toint[v]: a text's leading decimal integer (0 without one), a FLOAT
** truncated toward zero (out of range: the nearest limit; NaN: 0), an
** INTEGER as it is.  Other kinds, BOOL included, give the message.
*/
t_Value base_toint(const t_Value* args) {
  switch (args[0].type) {
    case Kind::String: return t_Value::Integer(read_integer(args[0].str));
    case Kind::Float: return t_Value::Integer(truncated(args[0].fval));
    case Kind::Integer: return t_Value::Integer(args[0].ival);
    default:
      RuntimeError1("%%toint[PARAMETER] - PARAMETER must be STRING/FLOAT");
      return t_Value::NotSet();
  }
}

/*
** %%showfloat[x, digits]: x (a FLOAT, or a text read with a point) with 1
** to 4 decimals as digits says, 5 for any other digits (0 and negative
** too), and a decimal comma.  The text is cut to 19 bytes (only numbers
** of 10^13 and more need longer).
*/
t_Value base_showfloat(const t_Value* args) {
  float x;
  if (args[0].type == Kind::Float) {
    x = args[0].fval;
  } else if (args[0].type == Kind::String) {
    x = text_float(args[0].str);
  } else {
    RuntimeError1("%%showfloat[PARAMETER1,PARAMETER2] - PARAMETER1 must be FLOAT");
    return t_Value::NotSet();
  }
  if (args[1].type != Kind::Integer) {
    RuntimeError1("%%showfloat[PARAMETER1,PARAMETER2] - PARAMETER2 must be INTEGER");
    return t_Value::NotSet();
  }
  const int digits = args[1].ival >= 1 && args[1].ival <= 4 ? args[1].ival : 5;
  /* The longest text: sign, 39 digits of the largest float, point, 5 decimals. */
  std::array<char, 64> buf;
  const int n = std::snprintf(buf.data(), buf.size(), "%.*f", digits, double(x));
  std::string text(buf.data(), std::min({size_t(std::max(n, 0)), buf.size() - 1, kShownFloat}));
  Replace(text, '.', ',');
  return t_Value::String(text);
}

/*
** %%round[x, n]: the FLOAT x + x / (100 n), worked out in double.  x is a
** FLOAT, a text read with a point, an INTEGER or BOOL by its number; any
** other kind counts as 0.  n = 0 gives an infinite value (NaN for x = 0).
*/
t_Value base_round(const t_Value* args) {
  double x = 0;
  switch (args[0].type) {
    case Kind::Float: x = args[0].fval; break;
    case Kind::String: x = text_float(args[0].str); break;
    case Kind::Integer:
    case Kind::Bool: x = args[0].ival; break;
    default: break;
  }
  if (args[1].type != Kind::Integer) {
    RuntimeError1("%%round[PARAMETER1,PARAMETER2] - PARAMETER2 must be INTEGER");
    return t_Value::NotSet();
  }
  return t_Value::Float(static_cast<float>(x + x / (100.0 * args[1].ival)));
}
