/*
** The catalog browser: the row sources of %%PRODUCTLIST and %%CATALOGLIST,
** their column lookups %%PRODUCT.[NAME] and %%CATALOG.[NAME], the paging
** links (%%productnext, %%productprev, %%catalognext, %%catalogprev) and
** the detail links %%PRODUCTLINK and %%CATALOGLINK.
**
** A list's rows live in cursor slot 5; the link builtins' single-row
** lookups use slot 4.  Paging state travels between pages only in the
** query parameters of the links written here; within a request it is the
** position of slot 5 plus the form entries the lists add:
**   QNSL, CATEGORY, QNPINDEX   by the product list
**   QNCL, QNCINDEX             by the category list
** A later entry hides an earlier one of the same name, so these shadow
** whatever the request brought.  Offsets (QNSI, QNCI) come only from the
** request.
**
** Request, session and database values enter statements as bound
** parameters; a table name reaches SQL only when it is a plain identifier.
** Values taken from form entries are encoded with String2HREF where they
** go into a link; offsets are plain numbers.
*/
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "cgi/cgi.h"
#include "cgi/errors.h"
#include "cgi/page.h"
#include "cgi/settings.h"
#include "db/adabas.h"
#include "db/bridge.h"
#include "shop/amounts.h"
#include "shop/customer.h"
#include "shop/paging.h"
#include "shop/shop.h"

namespace {

constexpr int kListSlot = 5;
constexpr int kLookupSlot = 4;

/* Form-entry limits, counted as buffers with their NUL: 20 keeps 19 characters. */
constexpr size_t kFallbackField = 100; /* HTML as the detail links' fallback page */
constexpr size_t kKeyField = 20;       /* CATEGORY in the product link, QNCP in the category list */

constexpr const char* kProductQuery = " where ACTIVE=TRUE order by priority";
constexpr const char* kCategoryQuery =
    "select * from PRODUCTCATEGORIES where NUM(INDEX) > 10 and PARENT=? and ACTIVE=TRUE order by priority";
constexpr const char* kTemplatePathQuery = "SELECT PATH FROM HTML_TEMPLATES WHERE INDEX=?";

constexpr const char* kProductPagingLink = "<A HREF=\"%s?HTML=%s&QNSI=%i&ID=%s&CATEGORY=%s\">%s</A>";
constexpr const char* kCatalogPagingLink = "<A HREF=\"%s?HTML=%s&QNCI=%i&ID=%s&QNCP=%s\">%s</A>";
constexpr const char* kProductLink = "%s?HTML=%s&ID=%s&CATEGORY=%s&INDEX=%s";
constexpr const char* kCatalogLink = "%s?HTML=%s&ID=%s&CATEGORY=%s&QNCP=%s";

constexpr Paging kProductPaging = {"QNSI", "QNSL", "CATEGORY", kProductPagingLink,
                                   "%%productnext[PARAMETER] - PARAMETER must be STRING",
                                   "%%productprev[PARAMETER] - PARAMETER must be STRING"};
constexpr Paging kCatalogPaging = {"QNCI", "QNCL", "QNCP", kCatalogPagingLink,
                                   "%%catalognext[PARAMETER] - PARAMETER must be STRING",
                                   "%%catalogprev[PARAMETER] - PARAMETER must be STRING"};

/*
** Publishes the INDEX of slot 5's current row as the form entry name,
** when the slot has that column.  After a failed move the fields still
** hold the last row, which is then named.
*/
void publish_current_index(std::string_view name) {
  if (const CDBField* index = AdabasDB->GetField(kListSlot, "INDEX")) InsertEntry(name, column_text(index));
}

/*
** The template path of a template index, read in slot 4: the PATH of its
** HTML_TEMPLATES row, or, when there is none or it is empty, the current
** page (HTML, 99 characters).
*/
std::string template_path(const std::string& template_index) {
  std::string path;
  if (AdabasDB->SQLSelect(kLookupSlot, kTemplatePathQuery, {template_index}))
    path = column_text(AdabasDB->GetField(kLookupSlot, "PATH"));
  if (path.empty()) path = form_value("HTML", kFallbackField);
  return path;
}

/* The named column of slot 5's current row, or the message and NOTSET when the name is not a STRING. */
t_Value list_lookup(const t_Value* args, std::string_view message) {
  if (args[0].type != Kind::String) {
    RuntimeError1(message);
    return t_Value::NotSet();
  }
  return DBGetColumn(kListSlot, args[0].str);
}

}  // namespace

/*
** %%PRODUCTLIST[table, limit]: selects the active rows of the product
** table in priority order into slot 5 and skips QNSI rows.  Non-zero when
** a row is current after that.  Publishes QNPINDEX (the current row),
** QNSL (the limit) and CATEGORY (the table).  A table name that is not a
** plain identifier runs nothing and publishes nothing: the list is empty
** and slot 5 counts as at its end, so no next-page link follows.
*/
int DBListSelect(const std::string& table, int32_t limit) {
  if (!AdabasDB) return 0;
  if (!is_plain_identifier(table)) {
    AdabasDB->EndOfData[kListSlot] = 1;
    return 0;
  }
  const std::string offset = form_value("QNSI", kNumberField);
  const int found = skip_rows(AdabasDB->SQLSelect(kListSlot, "select * from " + table + kProductQuery), offset);
  publish_current_index("QNPINDEX");
  InsertEntry("QNSL", std::to_string(limit));
  InsertEntry("CATEGORY", table);
  return found;
}

/* %%PRODUCTEND: the next row of slot 5; QNPINDEX names the current (or, at the end, the last) row. */
int DBListNext() {
  if (!AdabasDB) return 0;
  const int found = AdabasDB->GetNext(kListSlot);
  publish_current_index("QNPINDEX");
  return found;
}

/*
** %%CATALOGLIST[...]: selects into slot 5 the active sub-categories (those
** with NUM(INDEX) > 10) of a parent in priority order and skips QNCI rows.
** With a STRING first argument that is the parent and the length is the
** second argument's integer (0 unless an INTEGER); otherwise the parent
** is QNCP ("0" when absent or empty) and the length the first argument's
** integer.  Publishes QNCINDEX and QNCL; non-zero when a row is current.
*/
int DBCatalogSelect(const t_Value& first, const t_Value& second) {
  if (!AdabasDB) return 0;
  std::string parent;
  int32_t length = 0;
  if (first.type == Kind::String) {
    parent = first.str;
    length = second.type == Kind::Integer ? second.ival : 0;
  } else {
    parent = form_value("QNCP", kKeyField);
    if (parent.empty()) parent = "0";
    length = first.ival;
  }
  const std::string offset = form_value("QNCI", kNumberField);
  const int found = skip_rows(AdabasDB->SQLSelect(kListSlot, kCategoryQuery, {parent}), offset);
  publish_current_index("QNCINDEX");
  InsertEntry("QNCL", std::to_string(length));
  return found;
}

/* %%CATALOGEND: the next row of slot 5; QNCINDEX names the current (or, at the end, the last) row. */
int DBCatalogNext() {
  if (!AdabasDB) return 0;
  const int found = AdabasDB->GetNext(kListSlot);
  publish_current_index("QNCINDEX");
  return found;
}

/* %%PRODUCT.[NAME]: the column of the current list row; NOTSET when there is none. */
t_Value product_lookup(const t_Value* args) {
  return list_lookup(args, "%%product[FIELDNAME] - FIELDNAME must be NAME");
}

/* %%CATALOG.[NAME]: the same for the category list. */
t_Value catalog_lookup(const t_Value* args) {
  return list_lookup(args, "%%catalog.[FIELDNAME] - FIELDNAME must be NAME");
}

/* %%productnext[text]: link to the page after this one (offset QNSI + QNSL); BOOL, true when written. */
t_Value base_productnext(const t_Value* args) { return paging_next(args, kProductPaging); }

/* %%productprev[text]: link to the page before this one (offset QNSI - QNSL); BOOL, true when written. */
t_Value base_productprev(const t_Value* args) { return paging_prev(args, kProductPaging); }

/* %%catalognext[text]: as %%productnext, for the category list (QNCI, QNCL, QNCP). */
t_Value base_catalognext(const t_Value* args) { return paging_next(args, kCatalogPaging); }

/* %%catalogprev[text]: as %%productprev, for the category list. */
t_Value base_catalogprev(const t_Value* args) { return paging_prev(args, kCatalogPaging); }

/*
** %%PRODUCTLINK: the URL of the current product's page.  The product is
** the row QNPINDEX of the product table CATEGORY; its page is the
** template its TEMPLATE names in HTML_TEMPLATES, else the current page.
** "" when there is no CATEGORY entry, the name is not a plain identifier,
** or the row does not exist.
*/
t_Value base_productlink(const t_Value*) {
  std::string category;
  if (cgiFormString("CATEGORY", &category, kKeyField) == FORM_NOT_FOUND) return t_Value::String("");
  const std::string product = form_value("QNPINDEX", kNumberField);
  if (!AdabasDB || !is_plain_identifier(category) ||
      !AdabasDB->SQLSelect(kLookupSlot, "select * from " + category + " where INDEX=?", {product}))
    return t_Value::String("");
  const std::string path = template_path(column_text(AdabasDB->GetField(kLookupSlot, "TEMPLATE")));
  return t_Value::String(fill(kProductLink, {CGIBIN, String2HREF(path), String2HREF(request_session()),
                                             String2HREF(category), String2HREF(product)}));
}

/*
** %%CATALOGLINK: the URL of the current category's page, which receives
** the category's product table as CATEGORY and the category as the parent
** QNCP of its own category list.  The category is the PRODUCTCATEGORIES
** row QNCINDEX; its page is found as for %%PRODUCTLINK.  "" when there is
** no such row.
*/
t_Value base_cataloglink(const t_Value*) {
  const std::string category = form_value("QNCINDEX", kNumberField);
  if (!AdabasDB || !AdabasDB->SQLSelect(kLookupSlot, "select * from PRODUCTCATEGORIES where INDEX=?", {category}))
    return t_Value::String("");
  const std::string name = column_text(AdabasDB->GetField(kLookupSlot, "NAMEOFCATEGORY"));
  const std::string path = template_path(column_text(AdabasDB->GetField(kLookupSlot, "TEMPLATE")));
  return t_Value::String(
      fill(kCatalogLink, {CGIBIN, String2HREF(path), String2HREF(request_session()), String2HREF(name), category}));
}
