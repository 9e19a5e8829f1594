/*
** Paged lists: offsets and the previous/next page links.
*/
#include "shop/paging.h"

#include "cgi/cgi.h"
#include "cgi/errors.h"
#include "cgi/page.h"
#include "cgi/settings.h"
#include "db/adabas.h"
#include "shop/customer.h"

namespace {

// The cursor slot that every paged list's rows live in; skip_rows moves it and paging_next checks
// it for its end.
constexpr int kListSlot = 5;

/* Writes a paging link to offset with the text; the other parts come from the request. */
void write_paging_link(const Paging& p, int64_t offset, std::string_view text) {
  const std::string page = String2HREF(form_value("HTML", kPagingField));
  const std::string session = String2HREF(request_session());
  const std::string number = std::to_string(offset);
  // The order follows the link format: CGIBIN, HTML, offset, ID, then the carried value if any,
  // then the text. The views point into page, number, session and carried, so those strings must
  // live until fill has run.
  std::vector<std::string_view> values = {CGIBIN, page, number, session};
  std::string carried;
  if (p.carried) {
    carried = String2HREF(form_value(p.carried, kPagingField));
    values.push_back(carried);
  }
  values.push_back(text);
  cgiOut.write(fill(p.link, values));
}

}  // namespace

std::string form_value(std::string_view name, size_t max) {
  std::string value;
  cgiFormString(name, &value, max);
  return value;
}

int64_t form_number(std::string_view name) { return read_integer(form_value(name, kNumberField)); }

std::string fill(std::string_view format, const std::vector<std::string_view>& values) {
  std::string out;
  auto value = values.begin();
  // A "%" not followed by s or i, or met after the values are used up, is copied as it is: "%s=%i"
  // with the values {"a"} gives "a=%i".
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'i') &&
        value != values.end()) {
      out.append(*value++);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

int skip_rows(int found, const std::string& offset) {
  if (offset.empty() || !found || !AdabasDB) return found;
  const int32_t count = read_integer(offset);
  // A count of 0 or below, as read_integer gives for text that is not a number, moves nothing.
  for (int32_t i = 0; i < count; ++i) {
    found = AdabasDB->GetNext(kListSlot);
    if (!found) break;
  }
  return found;
}

t_Value paging_next(const t_Value* args, const Paging& p) {
  if (args[0].type != Kind::String) {
    RuntimeError1(p.next_message);
    return t_Value::Bool(false);
  }
  if (!AdabasDB || AdabasDB->IsEOF(kListSlot)) return t_Value::Bool(false);
  // An offset of 20 and a length of 10 link to offset 30.
  write_paging_link(p, form_number(p.offset) + form_number(p.length), args[0].str);
  return t_Value::Bool(true);
}

t_Value paging_prev(const t_Value* args, const Paging& p) {
  if (args[0].type != Kind::String) {
    RuntimeError1(p.prev_message);
    return t_Value::Bool(false);
  }
  const int64_t offset = form_number(p.offset) - form_number(p.length);
  // An offset of 5 and a length of 10 give -5, so there is no link. An offset of 10 gives 0, a
  // link to the first page.
  if (offset < 0) return t_Value::Bool(false);
  write_paging_link(p, offset, args[0].str);
  return t_Value::Bool(true);
}
