/*
** Price text, zero-padded digit fields, the digit pattern test and the
** German month and weekday names.
*/
#include "builtins/format.h"

#include <cstdio>
#include <utility>

namespace {

/* snprintf into a string of exactly the needed length ("" if the format fails). */
std::string two_decimals(double amount) {
  // Measures the text with a null buffer first, then writes into a string of exactly n bytes;
  // passing n + 1 lets the closing zero land on the byte std::string keeps past its end.
  const int n = std::snprintf(nullptr, 0, "%.2f", amount);
  if (n < 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, "%.2f", amount);
  return s;
}

// Pads the whole field, point and decimals included, to width characters; FillZeroFloat passes
// width + 1 because it removes the point afterwards.
std::string padded_hundredths(double amount, int width) {
  const int n = std::snprintf(nullptr, 0, "%0*.2f", width, amount);
  if (n < 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, "%0*.2f", width, amount);
  return s;
}

std::string padded_integer(long n, int width) {
  const int len = std::snprintf(nullptr, 0, "%0*ld", width, n);
  if (len < 0) return std::string();
  std::string s(static_cast<size_t>(len), '\0');
  std::snprintf(s.data(), s.size() + 1, "%0*ld", width, n);
  return s;
}

// Indexed the way tm_mon counts, 0 to 11; GermanMonthName checks the range before reading.
constexpr std::string_view kMonths[] = {"Januar", "Februar", "M\xE4rz",     "April",   "Mai",      "Juni",
                                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
constexpr std::string_view kWeekdays[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                          "Donnerstag", "Freitag", "Samstag"};

}  // namespace

bool IsOfForm(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] == 'd') {
      if (text[i] < '0' || text[i] > '9') return false;
    } else if (text[i] != pattern[i]) {
      return false;
    }
  }
  return true;
}

std::string price_text_of(std::string_view written) {
  std::string work(written);
  const size_t point = work.find('.');
  if (point == std::string::npos) {
    work += ".00";
  } else {
    // "12.3456" has its point at 2 and 4 decimals, so it is cut at point + 3 to "12.34"; "1234.5"
    // has 1 decimal and gets "0" appended.
    const size_t decimals = work.size() - point - 1;
    if (decimals == 0)
      work += "00";
    else if (decimals == 1)
      work += "0";
    else
      work.resize(point + 3);
  }
  // Only the first "." was taken as the point, but any later "." also becomes ",".
  for (char& c : work)
    if (c == '.') c = ',';

  /* work now ends in the comma and two decimals: group what stands in front. */
  std::string_view head(work.data(), work.size() - 3);
  std::string out;
  out.reserve(work.size() + work.size() / 3 + 1);
  // The sign comes off before grouping, so "-123,00" does not become "-.123,00".
  if (!head.empty() && head.front() == '-') {
    out += '-';
    head.remove_prefix(1);
  }
  for (size_t i = 0; i < head.size(); ++i) {
    // A dot goes before each digit that has a multiple of three digits after it: head "1234" (size
    // 4) gets one at i = 1, giving "1.234".
    if (i > 0 && (head.size() - i) % 3 == 0) out += '.';
    out += head[i];
  }
  out.append(work, work.size() - 3, 3);
  return out;
}

std::string price_text(double amount) { return price_text_of(two_decimals(amount)); }

std::string& FillZeroFloat(std::string& dest, float amount, int width) {
  std::string s = padded_hundredths(amount, width + 1);
  const size_t point = s.find('.');
  // An infinite or NaN amount formats without a point, so dest is left as it was.
  if (point == std::string::npos) return dest;
  s.erase(point, 1);
  dest = std::move(s);
  return dest;
}

std::string& FillZeroInt(std::string& dest, long n, int width) {
  dest = padded_integer(n, width);
  return dest;
}

std::string_view GermanMonthName(int month) {
  return (month >= 0 && month < 12) ? kMonths[month] : std::string_view();
}

std::string_view GermanWeekdayName(int weekday) {
  return (weekday >= 0 && weekday < 7) ? kWeekdays[weekday] : std::string_view();
}
