/*
** The shopping basket: the rows of BASKETITEMS whose BASKETID is the
** session key.  Here are the basket list (%%BASKETLIST with %%BASKET.[..]),
** its paging links, the put-in links, putting in, changing and removing
** rows, the stock query and the basket amounts.
**
** Stock is reserved while goods are in a basket: a product's units in
** baskets are missing from its INVENTORYCONTROL row (a product without a
** stock row is unlimited).  Every stock change is relative to the stored
** value (ONSTOCK=ONSTOCK-n), and a reservation checks the blocking rule in
** the same UPDATE that takes the units, so parallel requests neither lose
** units nor push a blocking product below its minimum.  A basket change
** and its stock change go together: the units are taken first, and given
** back when the basket change then fails, so neither stays half done.
**
** Cursor slots: the list walks the basket in slot 5, reads the category
** name in slot 4 and the product row in slot 3; single-row work uses slot
** 4; the basket walks of the sums, the whole-basket removal and the stock
** query use slot 5.  Every request or session value enters a statement as
** a bound parameter; a product table name is used only when it is a plain
** identifier.
*/
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/format.h"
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

constexpr const char* kLookupMessage = "%%basket.[FIELDNAME] - FIELDNAME must be NAME";
constexpr Paging kBasketPaging = {"QNBI", "QNBL", nullptr, "<A HREF=\"%s?HTML=%s&QNBI=%i&ID=%s\">%s</A>",
                                  "%%basketnext[PARAMETER] - PARAMETER must be STRING",
                                  "%%basketprev[PARAMETER] - PARAMETER must be STRING"};
constexpr const char* kWindowMessage = "%%tobasketwindow[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING";
constexpr const char* kInsertMessage = "%%basketinsert[PARAMETER] - PARAMETER must be STRING";
constexpr const char* kUpdateMessage = "%%basketupdate[PARAMETER] - PARAMETER must be STRING";
constexpr const char* kAvailable1Message = "%%evailable[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING";
constexpr const char* kAvailable2Message = "%%evailable[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING";

/* A value as the page shows it: a STRING's text as it is, anything else in its page form. */
std::string text_of(const t_Value& v) { return v.type == Kind::String ? v.str : value_text(v); }

/* The text of a column of the current row of slot ("" when there is no such column). */
std::string column(int slot, std::string_view name) { return column_text(AdabasDB->GetField(slot, name)); }

/* A count for a statement: integers are bound as their decimal text. */
std::string decimal(int64_t n) { return std::to_string(n); }

/*
** A basket row (INDEX, BASKETID) goes, or gets a new quantity, only while
** it still holds the quantity the caller read.  Counts are bound as texts,
** so they are cast where they meet an expression (SQLite would otherwise
** compare the number with the text and never find them equal).
*/
constexpr const char* kDeleteRow =
    "delete from BASKETITEMS where INDEX=? and BASKETID=? and COALESCE(QUANTITY,0)=CAST(? AS BIGINT)";
constexpr const char* kSetQuantity =
    "update BASKETITEMS set QUANTITY=? where INDEX=? and BASKETID=? and COALESCE(QUANTITY,0)=CAST(? AS BIGINT)";

/* ---- Stock ---- */

/* The columns of a product's stock row that the basket reads. */
struct StockRow {
  int64_t onstock = 0;
  int64_t minimum = 0;
  bool blocking = false; /* BLOCKONMINIMUM reads 1 */
};

/* The stock row of product in the category with INDEX category, read in slot 4; nothing when there is none. */
std::optional<StockRow> stock_row(const std::string& category, const std::string& product) {
  if (!AdabasDB->SQLSelect(4,
                           "select BLOCKONMINIMUM, MINIMUM, ONSTOCK from INVENTORYCONTROL "
                           "where CATEGORY=? and PRODUCTINDEX=?",
                           {category, product}))
    return std::nullopt;
  StockRow s;
  s.blocking = int64_t(column_number(AdabasDB->GetField(4, "BLOCKONMINIMUM"))) == 1;
  s.minimum = int64_t(column_number(AdabasDB->GetField(4, "MINIMUM")));
  s.onstock = int64_t(column_number(AdabasDB->GetField(4, "ONSTOCK")));
  return s;
}

enum class Reservation { Unlimited, Taken, Refused };

/*
** Takes units from a product's stock (a negative count gives units back),
** in one statement that also checks the blocking rule against the stored
** stock: where BLOCKONMINIMUM is set, the units are taken only while
** ONSTOCK - check > MINIMUM holds at that moment.  Parallel requests
** therefore all see each other's reservations (the database serialises
** updates of one row).  A NULL stock or minimum counts as 0, a NULL flag
** as not blocking, as the program reads them.
** Unlimited: the product has no stock row, nothing was changed.
** Taken: the stock was changed.  Refused: the rule (or the database) said no.
*/
Reservation take_stock(const std::string& category, const std::string& product, int64_t units, int64_t check) {
  if (!stock_row(category, product)) return Reservation::Unlimited;
  const bool taken = AdabasDB->SQLUpdate(
      "update INVENTORYCONTROL set ONSTOCK=COALESCE(ONSTOCK,0)-CAST(? AS BIGINT) "
      "where CATEGORY=? and PRODUCTINDEX=? and (BLOCKONMINIMUM IS NULL or BLOCKONMINIMUM<>TRUE or "
      "COALESCE(ONSTOCK,0)-CAST(? AS BIGINT) > COALESCE(MINIMUM,0))",
      {decimal(units), category, product, decimal(check)});
  return taken ? Reservation::Taken : Reservation::Refused;
}

/* Gives units back to a product's stock (a negative count takes them), unconditionally; no stock row: nothing. */
void give_back(const std::string& category, const std::string& product, int64_t units) {
  AdabasDB->SQLUpdate(
      "update INVENTORYCONTROL set ONSTOCK=COALESCE(ONSTOCK,0)+CAST(? AS BIGINT) where CATEGORY=? and PRODUCTINDEX=?",
      {decimal(units), category, product});
}

/* ---- The basket list ---- */

/*
** Shows the basket row current in slot 5: QNBINDEX and CATEGORY become
** its key and its category name, and slot 3 holds its product row.  False
** when the category or the product cannot be read (the list ends there).
*/
int show_basket_row() {
  InsertEntry("QNBINDEX", column(5, "INDEX"));
  const std::string category = column(5, "CATEGORYID");
  const std::string product = column(5, "PRODUCTID");
  if (!AdabasDB->SQLSelect(4, "SELECT NAMEOFCATEGORY from PRODUCTCATEGORIES where INDEX=?", {category})) return 0;
  const std::string table = column(4, "NAMEOFCATEGORY");
  InsertEntry("CATEGORY", table);
  if (!is_plain_identifier(table)) return 0;
  return AdabasDB->SQLSelect(3, "SELECT * from " + table + " where INDEX=?", {product});
}

/*
** A put-in link for the product index (the STRING at args[index_at], else
** the form entry INDEX) in the category CATEGORY, with " TARGET=window"
** when a window is given.  Printed unless the category is unknown or the
** product's stock is blocked at its minimum; true when printed.
*/
t_Value put_in_link(const t_Value* args, int index_at, const std::string* window) {
  const std::string category = form_value("CATEGORY");
  const std::string product = args[index_at].type == Kind::String ? args[index_at].str : form_value("INDEX");
  if (!AdabasDB) return t_Value::Bool(false);
  const std::optional<std::string> category_key = category_index(category, 4);
  if (!category_key) return t_Value::Bool(false);
  if (const std::optional<StockRow> s = stock_row(*category_key, product); s && s->blocking && s->onstock <= s->minimum)
    return t_Value::Bool(false);
  std::string link = "<A HREF=\"";
  link += CGIBIN;
  link += "?HTML=basket/2basket.htm&ID=" + String2HREF(form_value("ID"));
  link += "&CATEGORY=" + String2HREF(category);
  link += "&INDEX=" + String2HREF(product);
  link += "\"";
  if (window) link += " TARGET=" + *window;
  link += ">";
  link += text_of(args[index_at - 1]);
  link += "</A>";
  cgiOut.write(link);
  return t_Value::Bool(true);
}

/* ---- Amounts ---- */

/* Gross amount and contained tax of the whole basket of the request's session (walked in slot 5). */
RowAmounts basket_totals() {
  RowAmounts total;
  const std::string id = request_session();
  if (id.empty() || !AdabasDB || !select_basket(id)) return total;
  do {
    const std::string table = column(5, "NAMEOFCATEGORY");
    if (const std::optional<RowAmounts> row = basket_row_amounts(5, 4, table)) {
      total.gross = float(total.gross + row->gross);
      total.tax = float(total.tax + row->tax);
    }
  } while (AdabasDB->GetNext(5));
  return total;
}

/* The amounts of the basket row named by QNBINDEX, if it is a row of the request's basket (read in slot 4). */
RowAmounts current_row_amounts() {
  const std::string id = request_session();
  std::string row;
  if (id.empty() || !AdabasDB || cgiFormString("QNBINDEX", &row, kNumberField) == FORM_NOT_FOUND) return RowAmounts();
  if (!AdabasDB->SQLSelect(4,
                           "select PRODUCTCATEGORIES.NAMEOFCATEGORY, BASKETITEMS.* from BASKETITEMS, "
                           "PRODUCTCATEGORIES where PRODUCTCATEGORIES.INDEX=BASKETITEMS.CATEGORYID and "
                           "BASKETITEMS.INDEX=? and BASKETITEMS.BASKETID=?",
                           {row, id}))
    return RowAmounts();
  const std::string table = column(4, "NAMEOFCATEGORY");
  return basket_row_amounts(4, 4, table).value_or(RowAmounts());
}

/* ---- Removing rows ---- */

/*
** Removes the row with key index from the basket id and gives its units
** back to stock.  The row is deleted only with the quantity just read, so
** units are returned exactly once and exactly as many as the row held,
** also when another request changes or removes the row meanwhile.  True
** when the row was deleted.  Uses slot 4.
*/
bool remove_row(const std::string& id, const std::string& index) {
  if (!AdabasDB->SQLSelect(4, "select CATEGORYID, PRODUCTID, QUANTITY from BASKETITEMS where INDEX=? and BASKETID=?",
                           {index, id}))
    return false;
  const std::string category = column(4, "CATEGORYID");
  const std::string product = column(4, "PRODUCTID");
  const int64_t quantity = int64_t(column_number(AdabasDB->GetField(4, "QUANTITY")));
  if (!AdabasDB->SQLUpdate(kDeleteRow, {index, id, decimal(quantity)})) return false;
  give_back(category, product, quantity);
  return true;
}

/* The quantity argument of %%basketupdate: a STRING read like atol, an INTEGER, else 0. */
int64_t quantity_of(const t_Value& v) {
  if (v.type == Kind::String) return std::strtoll(v.str.c_str(), nullptr, 10);
  if (v.type == Kind::Integer) return v.ival;
  return 0;
}

}  // namespace

/*
** The basket list's select: the session's basket rows in slot 5 (in key
** order, so that pages are stable), QNBI rows skipped, QNBL set to the
** list's limit.  Non-zero when a row is current and its product row is in
** slot 3.
*/
int DBBasketSelect(const t_Value& limit) {
  InsertEntry("QNBL", limit.type == Kind::Integer ? decimal(limit.ival) : "0");
  if (!AdabasDB) return 0;
  const std::string skip = form_value("QNBI");
  const std::string id = request_session();
  const int current =
      skip_rows(AdabasDB->SQLSelect(5, "select * from BASKETITEMS where BASKETID=? order by INDEX", {id}), skip);
  return current ? show_basket_row() : 0;
}

/* The basket list's next row; non-zero when it is current and its product row is in slot 3. */
int DBBasketNext() {
  if (!AdabasDB || !AdabasDB->GetNext(5)) return 0;
  return show_basket_row();
}

/* %%BASKET.[NAME]: the column of the current basket row, else of its product row; NOTSET when neither has it. */
t_Value basket_lookup(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1(kLookupMessage);
    return t_Value::NotSet();
  }
  if (!AdabasDB) return t_Value::NotSet();
  if (const CDBField* f = AdabasDB->GetField(5, args[0].str)) return DBToQNL(f);
  return DBToQNL(AdabasDB->GetField(3, args[0].str));
}

/* %%basketnext[text]: the link to the next basket page, unless the list reached its end. */
t_Value base_basketnext(const t_Value* args) { return paging_next(args, kBasketPaging); }

/* %%basketprev[text]: the link to the previous basket page, unless this is the first. */
t_Value base_basketprev(const t_Value* args) { return paging_prev(args, kBasketPaging); }

/* %%tobasket[text, index]: the put-in link of a product. */
t_Value base_tobasket(const t_Value* args) { return put_in_link(args, 1, nullptr); }

/* %%tobasketwindow[window, text, index]: the put-in link, opened in the named window. */
t_Value base_tobasketwindow(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1(kWindowMessage);
    return t_Value::Bool(false);
  }
  return put_in_link(args, 2, &args[0].str);
}

/*
** %%basketinsert[index]: puts one unit of the product with that index of
** the category CATEGORY into the session's basket, with the customer's
** discount and tax for the category frozen into the row.
** Result: true when the product is in the basket afterwards (put in now,
** or already there: its quantity is left alone); false when nothing was
** put in: no session, no or an unknown category, a product its table does
** not hold, stock blocked at its minimum, or a failing statement.  A
** blocking product is taken only while ONSTOCK > MINIMUM, so its stock
** never falls below the minimum.
*/
t_Value base_basketinsert(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1(kInsertMessage);
    return t_Value::Bool(false);
  }
  const std::string& product = args[0].str;
  const std::string id = request_session();
  std::string category;
  if (id.empty() || cgiFormString("CATEGORY", &category, kNumberField) == FORM_NOT_FOUND || !AdabasDB)
    return t_Value::Bool(false);
  const std::optional<std::string> key = category_index(category, 4);
  if (!key) return t_Value::Bool(false);
  if (AdabasDB->SQLSelect(4, "select INDEX from BASKETITEMS where BASKETID=? and CATEGORYID=? and PRODUCTID=?",
                          {id, *key, product}))
    return t_Value::Bool(true);
  /* Only a product of the category's table can be ordered later. */
  if (!is_plain_identifier(category) ||
      !AdabasDB->SQLSelect(4, "select INDEX from " + category + " where INDEX=?", {product}))
    return t_Value::Bool(false);
  const float discount = GetCustomDisc(*key);
  const float tax = GetCustomVat(*key);

  CAdabasDB::SessionWork work(*AdabasDB);
  const Reservation stock = take_stock(*key, product, 1, 0);
  if (stock == Reservation::Refused) return t_Value::Bool(false);
  std::string row;
  bool done = AdabasDB->SQLInsert("BASKETITEMS", &row);
  if (done) {
    done = AdabasDB->SQLUpdate(
        "update BASKETITEMS set BASKETID=?, CATEGORYID=?, PRODUCTID=?, CUSTOMDISC=?, CUSTOMVAT=?, QUANTITY=1 "
        "where INDEX=?",
        {id, *key, product, format("%f", double(discount)), format("%f", double(tax)), row});
    if (!done) AdabasDB->SQLDelete("BASKETITEMS", row);
  }
  if (!done && stock == Reservation::Taken) give_back(*key, product, 1);
  return t_Value::Bool(done);
}

/*
** %%basketupdate[row, quantity]: sets the quantity of a row of the
** session's basket and moves the difference between basket and stock;
** quantity 0 (or none) removes the row.
** Result: false when the blocking rule refuses the stock after the change
** (ONSTOCK + old - new <= MINIMUM), when the quantity is negative or too
** large, or when the change failed; true otherwise, also when the row is
** not in this basket or the quantity is unchanged (nothing happens then).
*/
t_Value base_basketupdate(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1(kUpdateMessage);
    return t_Value::Bool(false);
  }
  const std::string& row = args[0].str;
  const int64_t quantity = quantity_of(args[1]);
  const std::string id = request_session();
  if (id.empty() || !AdabasDB) return t_Value::Bool(true);
  if (!AdabasDB->SQLSelect(4, "select CATEGORYID, PRODUCTID, QUANTITY from BASKETITEMS where INDEX=? and BASKETID=?",
                           {row, id}))
    return t_Value::Bool(true);
  const std::string category = column(4, "CATEGORYID");
  const std::string product = column(4, "PRODUCTID");
  const int64_t old = int64_t(column_number(AdabasDB->GetField(4, "QUANTITY")));
  if (quantity == old) return t_Value::Bool(true);
  /* A negative quantity would make units (and a negative amount) out of nothing. */
  if (quantity < 0 || quantity > INT32_MAX) return t_Value::Bool(false);

  const int64_t units = quantity - old;
  CAdabasDB::SessionWork work(*AdabasDB);
  const Reservation stock = take_stock(category, product, units, units);
  if (stock == Reservation::Refused) return t_Value::Bool(false);
  /* The row changes only if it still holds the quantity the difference was computed from. */
  const bool done = quantity == 0 ? AdabasDB->SQLUpdate(kDeleteRow, {row, id, decimal(old)})
                                  : AdabasDB->SQLUpdate(kSetQuantity, {decimal(quantity), row, id, decimal(old)});
  if (!done && stock == Reservation::Taken) give_back(category, product, units);
  return t_Value::Bool(done);
}

/*
** %%basketdelete[row] removes that row of the session's basket,
** %%basketdelete the whole basket (walked in slot 5); the units go back
** to stock.  Result: true when every row concerned was deleted, false when
** there was none (an empty basket, a row of another basket) or a deletion
** failed.  An argument of another kind (a number, say) is no row key and
** removes nothing (false) rather than the whole basket.
*/
t_Value base_basketdelete(const t_Value* args) {
  const std::string id = request_session();
  if (id.empty() || !AdabasDB) return t_Value::Bool(false);
  std::vector<std::string> rows;
  if (args[0].type == Kind::String) {
    rows.push_back(args[0].str);
  } else if (args[0].type == Kind::NotSet) {
    /* In product order, as session expiry gives stock back: requests take stock rows in one order. */
    if (AdabasDB->SQLSelect(5, "select INDEX from BASKETITEMS where BASKETID=? order by CATEGORYID, PRODUCTID, INDEX",
                            {id})) {
      do rows.push_back(column(5, "INDEX"));
      while (AdabasDB->GetNext(5));
    }
  } else {
    return t_Value::Bool(false);
  }
  bool all = !rows.empty();
  CAdabasDB::SessionWork work(*AdabasDB);
  for (const std::string& row : rows) all = remove_row(id, row) && all;
  return t_Value::Bool(all);
}

/* %%evailable[category name, index]: INTEGER ONSTOCK - MINIMUM of the product (slot 5); 0 without a stock row. */
t_Value base_evailable(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1(kAvailable1Message);
    return t_Value::Integer(0);
  }
  if (args[1].type != Kind::String) {
    RuntimeError1(kAvailable2Message);
    return t_Value::Integer(0);
  }
  if (!AdabasDB || !AdabasDB->SQLSelect(5,
                                        "select INVENTORYCONTROL.ONSTOCK, INVENTORYCONTROL.MINIMUM from "
                                        "INVENTORYCONTROL, PRODUCTCATEGORIES where PRODUCTCATEGORIES.NAMEOFCATEGORY=? "
                                        "and INVENTORYCONTROL.CATEGORY=PRODUCTCATEGORIES.INDEX and "
                                        "INVENTORYCONTROL.PRODUCTINDEX=?",
                                        {args[0].str, args[1].str}))
    return t_Value::Integer(0);
  const int64_t onstock = int64_t(column_number(AdabasDB->GetField(5, 1)));
  const int64_t minimum = int64_t(column_number(AdabasDB->GetField(5, 2)));
  return t_Value::Integer(int32_t(onstock - minimum));
}

/* %%basketsum: FLOAT gross amount of the session's basket; 0 when it is empty or there is no session. */
t_Value base_basketsum(const t_Value*) { return t_Value::Float(basket_totals().gross); }

/* %%basketvat: FLOAT tax contained in the session's basket. */
t_Value base_basketvat(const t_Value*) { return t_Value::Float(basket_totals().tax); }

/* %%basketrowsum: FLOAT gross amount of the basket row QNBINDEX; 0 when there is none. */
t_Value base_basketrowsum(const t_Value*) { return t_Value::Float(current_row_amounts().gross); }

/* %%basketrowvat: FLOAT tax contained in the basket row QNBINDEX. */
t_Value base_basketrowvat(const t_Value*) { return t_Value::Float(current_row_amounts().tax); }
