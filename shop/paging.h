/*
** What the shop's paged lists share: form values read as the lists read
** them, the offset applied row by row, and the previous/next page links.
**
** Lists page by offsets carried in links (QNSI, QNCI, QNBI) and a length
** the list of the page publishes (QNSL, QNCL, QNBL).  Offsets are applied
** by fetching and dropping rows after the query, never in SQL.
*/
#ifndef QUARN_SHOP_PAGING_H
#define QUARN_SHOP_PAGING_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vm/value.h"

/* Form entries as read into a buffer of 20 bytes (19 characters) and of 150 (HTML and carried values in links). */
inline constexpr size_t kNumberField = 20;
inline constexpr size_t kPagingField = 150;

/* The form entry cut to max - 1 characters; "" when absent. */
std::string form_value(std::string_view name, size_t max = kNumberField);

/* A form entry of at most 19 characters read like atoi (sign and leading digits; anything else 0). */
int64_t form_number(std::string_view name);

/*
** The format with each "%s" or "%i" replaced, in order, by the next of
** values.  Only the format is scanned: the values go in as they are.
*/
std::string fill(std::string_view format, const std::vector<std::string_view>& values);

/*
** Applies a list's offset to the query result found in slot 5: when offset
** is not empty and a first row is current, moves forward one row at a
** time, at most offset times, stopping at the first move that fails.
** Returns the result of the last move (found itself when nothing moved),
** so an offset at or beyond the last row gives 0.
*/
int skip_rows(int found, const std::string& offset);

/* One list's paging parameters, link format and the messages of its two builtins. */
struct Paging {
  const char* offset;  /* QNSI / QNCI / QNBI */
  const char* length;  /* QNSL / QNCL / QNBL */
  const char* carried; /* CATEGORY / QNCP: handed on to the next page; nullptr when none */
  const char* link;    /* "%s?HTML=%s&...=%i&ID=%s(&...=%s)" for CGIBIN, HTML, offset, ID, (carried,) text */
  const char* next_message;
  const char* prev_message;
};

/*
** The next-page link: printed (BOOL 1) unless slot 5 is at its end, that
** is unless the list's last fetch ran past the last row.  After the list
** this means: exactly when a row follows the last one shown.
*/
t_Value paging_next(const t_Value* args, const Paging& p);

/* The previous-page link: printed (BOOL 1) unless offset - length is negative; the cursor is not consulted. */
t_Value paging_prev(const t_Value* args, const Paging& p);

#endif
