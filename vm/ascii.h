/*
** Letter case of ASCII letters only.  Names in the shop (form fields,
** columns, table and file objects, settings keys) compare without regard
** to the case of A-Z; bytes above 127 are compared as they are.
*/
#ifndef QUARN_VM_ASCII_H
#define QUARN_VM_ASCII_H

#include <string_view>

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

inline bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equals_ignoring_case(s.substr(0, prefix.size()), prefix);
}

#endif
