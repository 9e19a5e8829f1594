/*
** Text forms shared by the builtins and the shop: the price text, the
** zero-padded digit fields of the payment parameters, the digit pattern
** test behind the date and time readings, and the German names of months
** and weekdays.  Every result is an owning string of whatever length it
** needs.
*/
#ifndef QUARN_BUILTINS_FORMAT_H
#define QUARN_BUILTINS_FORMAT_H

#include <cstdio>
#include <string>
#include <string_view>

/*
** True when text has the length of pattern and, position by position, a
** decimal digit where the pattern has "d" and the same byte elsewhere.
** An empty text matches an empty pattern.
*/
bool IsOfForm(std::string_view text, std::string_view pattern);

/*
** The price text of an amount: two decimals rounded as "%.2f" rounds, a
** decimal comma, and "." between groups of three integer digits; a
** leading minus sign stays in front (1234.5 gives 1.234,50).
*/
std::string price_text(double amount);

/*
** The price text of a written amount, taken as it stands: the decimals
** after the first "." are cut or filled with zeros to two ("1234.5" gives
** 1.234,50, "12.3456" gives 12,34, "1234" gives 1.234,00), every "." then
** becomes ",", and everything in front of the last three characters is
** grouped by threes from the right, a leading minus sign not counted.
*/
std::string price_text_of(std::string_view written);

/*
** dest becomes amount in hundredths, zero-padded on the left to width
** digits ("%0*.2f" with width + 1, decimal point removed): 12.5 with width
** 12 gives 000000001250.  A longer number gives a longer text.  When the
** formatted amount has no point (not a finite number) dest is left as it
** was.  Returns dest.
*/
std::string& FillZeroFloat(std::string& dest, float amount, int width);

/* dest becomes n in decimal, zero-padded to width ("%0*ld": -5 with 3 is -05).  Returns dest. */
std::string& FillZeroInt(std::string& dest, long n, int width);

/* German names, ISO 8859-1: month 0 is "Januar", weekday 0 is "Sonntag"; "" outside the range. */
std::string_view GermanMonthName(int month);
std::string_view GermanWeekdayName(int weekday);

/* One value formatted with printf into a string of whatever size the text needs. */
template <typename T>
std::string format(const char* fmt, T value) {
  const int n = std::snprintf(nullptr, 0, fmt, value);
  if (n <= 0) return std::string();
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, value);
  out.resize(size_t(n));
  return out;
}

#endif
