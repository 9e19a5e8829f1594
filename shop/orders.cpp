/*
** Orders: %%basketorder turns the session's basket into an order, and
** %%ordersum, %%ordervat, %%orderrowsum and %%orderrowvat compute the
** amounts of a placed order.
**
** Placing an order writes an ORDERS row, one ORDERITEMS row per basket
** row (with copies of the product's name, short description and list
** price and of the percentages frozen in the basket row, so the order
** keeps its amounts when the catalog changes), a PAYMENTDATA row filled
** from the order form's fields named like its columns, adds the order's
** gross amount to the customer's TOTAL_REVENUE and empties the basket.
** Stock is not touched: it was taken when the goods went into the basket.
**
** All of it happens under one savepoint: an order is placed completely or
** not at all.  When a step fails, its report is written as it always was
** (for the steps that say so, the text of the failed statement, as plain
** text), everything written since the savepoint is rolled back, and the
** basket stays as it was, so the order can be tried again without leaving
** an orphan or a duplicate behind.
**
** New rows get their keys from CAdabasDB::SQLInsert and are then filled by
** an update that names them by that key.  Every value from the request,
** the session or the database enters a statement as a bound parameter;
** the one name written into a statement, the product table's, must be a
** plain identifier.
**
** Cursor slots: the basket and the customer are read in slot 5, products
** in slot 4; the payment data's columns are described in slot 5; the
** order amounts walk or read ORDERITEMS in slot 5.  Any of these called
** inside a list replaces that list's rows.
*/
#include <cstdint>
#include <string>
#include <string_view>

#include "builtins/format.h"
#include "cgi/errors.h"
#include "cgi/page.h"
#include "db/adabas.h"
#include "db/forms.h"
#include "shop/amounts.h"
#include "shop/customer.h"
#include "shop/shop.h"

namespace {

int SavePaymentData(std::string* id);
float OrdersSum(std::string_view order);

/* The savepoint that makes placing an order all or nothing. */
constexpr const char* kOrderSavepoint = "quarn_order";

/* The customer id of an order whose customer has no CUSTOMERS row. */
constexpr const char* kUnknownCustomer = "UNKNOWN";

/* The message of the order amount builtins for an argument that is not a STRING (the same for all four). */
constexpr const char* kOrderArgument = "%%ordersum[PARAMETER] - PARAMETER must be STRING";

/* Form entries for payment data are read as into a buffer of this size (499 characters). */
constexpr size_t kPaymentEntryBuffer = 500;

/* The columns of ORDERITEMS that the amounts need. */
constexpr const char* kAmountColumns = "select PRICE, CUSTOMDISC, CUSTOMVAT, QUANTITY from ORDERITEMS";

/* Numbers as they are written into statements: six decimals, integers in decimal. */
std::string six_decimals(double d) { return format("%f", d); }

/* Writes the statement the connection ran last into the page, as plain text. */
void write_last_statement() { cgiOut.write(AdabasDB->LastStatement()); }

/* The amounts of the ORDERITEMS row current in slot 5. */
RowAmounts order_row_amounts() {
  const RowTerms terms = row_terms(5);
  return row_amounts(float(column_number(AdabasDB->GetField(5, "PRICE"))), terms.discount, terms.tax, terms.quantity);
}

/* The sum of the gross amounts (or of the taxes) of an order's rows, as a 32-bit float; 0 for none. */
float order_total(std::string_view order, bool tax) {
  if (!AdabasDB) return 0;
  float sum = 0;
  if (!AdabasDB->SQLSelect(5, std::string(kAmountColumns) + " where ORDERID=?", {std::string(order)})) return 0;
  do {
    const RowAmounts a = order_row_amounts();
    sum = float(sum + (tax ? a.tax : a.gross));
  } while (AdabasDB->GetNext(5));
  return sum;
}

/* The gross amount (or the tax) of the ORDERITEMS row whose INDEX is row; 0 when there is none. */
float order_row(std::string_view row, bool tax) {
  if (!AdabasDB || !AdabasDB->SQLSelect(5, std::string(kAmountColumns) + " where INDEX=?", {std::string(row)}))
    return 0;
  const RowAmounts a = order_row_amounts();
  return tax ? a.tax : a.gross;
}

/*
** Copies the basket row current in slot 5 into a new ORDERITEMS row of the
** order, reading the product in slot 4.  False when the product cannot be
** read or the row cannot be made; the product's select and the row's
** update write their statement into the page when they fail.
*/
bool order_basket_row(const std::string& order) {
  const std::string table = column_text(AdabasDB->GetField(5, "NAMEOFCATEGORY"));
  const std::string category = column_text(AdabasDB->GetField(5, "CATEGORYID"));
  const std::string product = column_text(AdabasDB->GetField(5, "PRODUCTID"));
  const int32_t quantity = int32_t(column_number(AdabasDB->GetField(5, "QUANTITY")));
  const double discount = column_number(AdabasDB->GetField(5, "CUSTOMDISC"));
  const double tax = column_number(AdabasDB->GetField(5, "CUSTOMVAT"));

  const std::string select = "select PRICE,NAME,SHORTDESCR from " + table + " where INDEX=?";
  if (!is_plain_identifier(table)) {
    /* Never run: the name is the operator's data, so it is escaped on its way into the page. */
    cgiOut.write(html_escape(select));
    return false;
  }
  if (!AdabasDB->SQLSelect(4, select, {product})) {
    write_last_statement();
    return false;
  }
  const float price = float(column_number(AdabasDB->GetField(4, "PRICE")));
  const std::string name = column_text(AdabasDB->GetField(4, "NAME"));
  const std::string description = column_text(AdabasDB->GetField(4, "SHORTDESCR"));

  std::string item;
  if (!AdabasDB->SQLInsert("ORDERITEMS", &item)) return false;
  if (!AdabasDB->SQLUpdate("update ORDERITEMS set ORDERID=?, CATEGORYID=?, PRODUCTID=?, QUANTITY=?, "
                           "NAMEOFCATEGORY=?, PRODUCTNAME=?, SHORTDESCR=?, PRICE=?, CUSTOMDISC=?, CUSTOMVAT=? "
                           "where INDEX=?",
                           {order, category, product, std::to_string(quantity), table, name, description,
                            six_decimals(price), six_decimals(discount), six_decimals(tax), item})) {
    write_last_statement();
    return false;
  }
  return true;
}

/* Runs one of the order's closing statements; writes its text into the page when it fails. */
bool closing_update(std::string_view sql, const Params& params) {
  if (AdabasDB->SQLUpdate(sql, params)) return true;
  write_last_statement();
  return false;
}

/* Every step of an order after the basket's first row was found in slot 5; true when all succeeded. */
bool place_order(const std::string& session) {
  std::string order;
  if (!AdabasDB->SQLInsert("ORDERS", &order)) return false;
  do {
    if (!order_basket_row(order)) return false;
  } while (AdabasDB->GetNext(5));

  std::string payment;
  if (!SavePaymentData(&payment)) return false;

  std::string customer = kUnknownCustomer;
  if (AdabasDB->SQLSelect(5, "select INDEX from CUSTOMERS where LOGIN=?", {current_customer()}))
    customer = column_text(AdabasDB->GetField(5, "INDEX"));
  const float amount = OrdersSum(order);

  /*
  ** The revenue grows relative to the stored value, so that parallel
  ** orders of one customer lose nothing; a customer without a revenue yet
  ** starts from 0.  No row (the customer "UNKNOWN") makes this step fail.
  */
  return closing_update("update PAYMENTDATA set ORDERID=?, CUSTOMERID=? where INDEX=?", {order, customer, payment}) &&
         closing_update("update ORDERS set CUSTOMER=?, PAYMENTDATA=?, PAID=0 where INDEX=?",
                        {customer, payment, order}) &&
         closing_update("update CUSTOMERS set TOTAL_REVENUE=COALESCE(TOTAL_REVENUE,0)+? where INDEX=?",
                        {format("%.2f", double(amount)), customer}) &&
         closing_update("delete from BASKETITEMS where BASKETID=?", {session});
}

/* The STRING argument of an order amount builtin; reports the message when it is not one. */
bool order_argument(const t_Value* args) {
  if (args[0].type == Kind::String) return true;
  RuntimeError1(kOrderArgument);
  return false;
}

/*
** Creates the PAYMENTDATA row of an order, its key in *id, and fills it
** from the form entries named like its columns (all but INDEX), each
** converted by the column's kind.  1 when the row was created and filled;
** 0 when either failed, when an entry of a number column is not a number
** (reported), and when no column has an entry (nothing to fill).  A column
** of a kind that cannot be filled from a form is reported and left out.
*/
int SavePaymentData(std::string* id) {
  if (!AdabasDB || !AdabasDB->SQLInsert("PAYMENTDATA", id)) return 0;
  FormAssignments set = AssignFormEntries(DescribeTable(5, "PAYMENTDATA"),
                                          {kPaymentEntryBuffer, "SavePayment - unsupported typ of column ", "INDEX",
                                           /* a form's "false" means FALSE too */ true});
  if (set.sql.empty()) return 0;
  set.params.push_back(*id);
  const std::string sql = "update PAYMENTDATA set " + set.sql + " where INDEX=?";
  if (!set.bad_column.empty()) {
    ReportNotANumber(set, sql);
    return 0;
  }
  return AdabasDB->SQLUpdate(sql, set.params);
}

/* The gross amount of an order: the sum of its rows' gross amounts as a 32-bit float; 0 when it has none. */
float OrdersSum(std::string_view order) { return order_total(order, false); }

}  // namespace

/*
** %%basketorder: places the session's basket as an order.  BOOL 1 when the
** order was placed completely or the basket was empty (nothing written);
** BOOL 0 when a step failed, and then nothing of the order remains and
** the basket is unchanged.
*/
t_Value base_basketorder(const t_Value*) {
  if (!AdabasDB) return t_Value::Bool(false);
  const std::string session = request_session();
  if (!select_basket(session)) return t_Value::Bool(true);
  if (!AdabasDB->Savepoint(kOrderSavepoint)) return t_Value::Bool(false);
  if (!place_order(session)) {
    AdabasDB->RollbackTo(kOrderSavepoint);
    AdabasDB->Release(kOrderSavepoint);
    return t_Value::Bool(false);
  }
  return t_Value::Bool(AdabasDB->Release(kOrderSavepoint) == 1);
}

/* %%ordersum[order INDEX]: FLOAT, the order's gross amount. */
t_Value base_ordersum(const t_Value* args) {
  if (!order_argument(args)) return t_Value::Float(0);
  return t_Value::Float(OrdersSum(args[0].str));
}

/* %%ordervat[order INDEX]: FLOAT, the sum of the tax amounts of the order's rows. */
t_Value base_ordervat(const t_Value* args) {
  if (!order_argument(args)) return t_Value::Float(0);
  return t_Value::Float(order_total(args[0].str, true));
}

/* %%orderrowsum[order row INDEX]: FLOAT, the row's gross amount; 0 when there is no such row. */
t_Value base_orderrowsum(const t_Value* args) {
  if (!order_argument(args)) return t_Value::Float(0);
  return t_Value::Float(order_row(args[0].str, false));
}

/* %%orderrowvat[order row INDEX]: FLOAT, the tax contained in the row's gross amount; 0 when there is no such row. */
t_Value base_orderrowvat(const t_Value* args) {
  if (!order_argument(args)) return t_Value::Float(0);
  return t_Value::Float(order_row(args[0].str, true));
}
