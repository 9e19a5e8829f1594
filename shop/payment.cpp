/*
** Payment: the payment methods the current customer's group may use
** (%%PAYMENTLIST ... %%PAYMENTEND with %%PAYMENT.[NAME]) and the applet
** element of the outside payment provider (%%payorder[kind, ok, failed]).
**
** The payment list is two ordinary builtin calls around the body: the
** body runs once after base_paymentlist and again while base_paymentend
** finds a next row.  Its rows live in slot 5, which every other list
** shares.
**
** The applet element carries the basket's total and its items in the
** provider's own parameter R_INFO.  The provider's base URL is the
** installation setting <PROGRAMNAME>_PAYMENTURL (QUARN_PAYMENTURL),
** scheme and host of its server; the applet's paths are appended to it.
** The basket is walked twice in slot 5, product rows are read in slot 4.
*/
#include <optional>
#include <string>
#include <string_view>

#include "builtins/format.h"
#include "cgi/cgi.h"
#include "cgi/errors.h"
#include "cgi/page.h"
#include "cgi/settings.h"
#include "db/adabas.h"
#include "db/bridge.h"
#include "shop/amounts.h"
#include "shop/customer.h"
#include "shop/shop.h"

namespace {

constexpr const char* kPayorderArguments =
    "%%payorder[PARAMETER1,PARAMETER2,PARAMETER3] - PARAMETER must be INTEGER";
constexpr const char* kPayorderProperties = "%%payorder : Fehler beim Lesen der Tabelle IVPROPERTIES";
constexpr const char* kPaymentLookupArgument = "%%payment.[FIELDNAME] - FIELDNAME must be NAME";

/*
** Makes the first payment method of the current customer's group the
** current row of slot 5.  Non-zero when there is one.  Whatever the
** result, slot 5 holds the last query run here (the group query when the
** customer or his group is missing, else the payment query).
*/
int DBPaymentSelect() {
  if (!AdabasDB) return 0;
  const std::string customer = current_customer();
  if (!AdabasDB->SQLSelect(5,
                           "select CUSTOMERGROUPS.PAYMENTGROUP, CUSTOMERGROUPS.INDEX, CUSTOMERS.GROUP, "
                           "CUSTOMERS.LOGIN from CUSTOMERS, CUSTOMERGROUPS where "
                           "CUSTOMERS.GROUP=CUSTOMERGROUPS.INDEX and CUSTOMERS.LOGIN=?",
                           {customer}))
    return 0;
  const std::string group = column_text(AdabasDB->GetField(5, "PAYMENTGROUP"));
  return AdabasDB->SQLSelect(5,
                             "SELECT PAYMENTS.DESCRIPTION,PAYMENTS.INDEX,HTML_TEMPLATES.PATH AS TEMPLATE  "
                             "from PAYMENTS,HTML_TEMPLATES WHERE HTML_TEMPLATES.INDEX=PAYMENTS.TEMPLATE AND "
                             "PAYMENTGROUP=?",
                             {group});
}

/* Moves slot 5 to its next row; non-zero when there is one. */
int DBPaymentNext() { return AdabasDB ? AdabasDB->GetNext(5) : 0; }

/* A column of slot 5's current row as a script value; NOTSET when slot 5 has no such column. */
t_Value DBPaymentGetColumn(std::string_view name) { return DBGetColumn(5, name); }

/* The applet and logo of a payment kind. */
struct PaymentKind {
  const char* applet; /* nullptr: no applet named, no logo, no kind-specific parameters */
  const char* logo;
};

PaymentKind payment_kind(int32_t kind) {
  switch (kind) {
    case 0: return {"Kreditkarte", "visa.gif"};
    case 1: return {"Kreditkarte", "mastercard.gif"};
    case 2: return {"Kreditkarte", "amex.gif"};
    case 3: return {"Kreditkarte", "diners.gif"};
    case 4: return {"Geldkarte", "geldkarte.gif"};
    case 5: return {"ELastschrift", "elv.gif"};
    default: return {nullptr, nullptr};
  }
}

/* Writes one applet parameter line: <PARAM NAME=name VALUE="value">, unquoted when told. */
void param(std::string_view name, std::string_view value, bool quoted = true) {
  cgiOut.write("<PARAM NAME=");
  cgiOut.write(name);
  cgiOut.write(" VALUE=");
  if (quoted) cgiOut.put('"');
  cgiOut.write(value);
  if (quoted) cgiOut.put('"');
  cgiOut.write(">\n");
}

/*
** The applet's opening element and every parameter before the basket's:
** the provider's paths, the two URLs as given, and the kind's logo and
** parameters of its own.
*/
void write_applet_start(int32_t kind, const std::string& base, const t_Value& success, const t_Value& failure) {
  const PaymentKind k = payment_kind(kind);
  const std::string applet = k.applet ? k.applet : "";
  cgiOut.write("<APPLET\n");
  if (k.applet) cgiOut.write("  NAME=" + applet + "\n  CODE=" + applet + ".class\n");
  cgiOut.write("  CODEBASE=" + base + "/applet.demo/\n");
  cgiOut.write("  WIDTH=400\n  HEIGHT=300\n  ALIGN=\"Top\"\n  ALT=\"Ihr Browser ist nicht JAVA faehig !\"\n>\n");

  param("DOWNLOADPAGE", base + "/applet.demo/GKS200.zip");
  param("CGIURL", base + "/cgi-bin/cgihdl");
  param("CANVASURL", base + "/applet.demo/Bitmap/");
  param("CANVASBASENAME", "pis_");
  param("CANVASFIRST", "0");
  param("CANVASLAST", "16");
  if (k.logo) param("LOGOURL", base + "/wallet/images/" + k.logo);
  param("URLERFOLG", success.str);
  param("URLFEHLER", failure.str);
  param("TEXTERFOLG", "Weiter");
  param("WAEHRUNG", "DEM");
  param("SID", "00000000");
  if (kind >= 0 && kind <= 3) {
    param("CABBASE", base + "/applet.demo/Kreditkarte.cab");
    param("ARCHIVE", base + "/applet.demo/Kreditkarte.jar");
    param("KARTENART", "00");
    param("KARTENNUMMER", "");
    param("GUELTIGBISMONAT", "");
    param("GUELTIGBISJAHR", "");
  } else if (kind == 4) {
    param("CABBASE", base + "/applet.demo/Geldkarte.cab", false);
    param("ARCHIVE", base + "/applet.demo/Geldkarte.jar", false);
    param("RECOVERYPAGE", base + "/applet.demo/Recovery.html");
  } else if (kind == 5) {
    param("CABBASE", base + "/applet.demo/ELastschrift.cab");
    param("ARCHIVE", base + "/applet.demo/ELastschrift.jar");
    param("KONTONUMMER", "");
    param("BLZ", "");
  }
}

/*
** The provider's base URL from the setting <PROGRAMNAME>_PAYMENTURL,
** without trailing "/" (the applet's paths begin with one); nothing when
** it is not set or empty.
*/
std::optional<std::string> payment_url() {
  std::optional<std::string> url = GetSetting(PROGRAMNAME + "_PAYMENTURL");
  if (!url) return std::nullopt;
  while (!url->empty() && url->back() == '/') url->pop_back();
  if (url->empty()) return std::nullopt;
  return url;
}

/* The basket row current in slot 5 (a row of select_basket), as the applet needs it. */
struct BasketRow {
  std::string table; /* NAMEOFCATEGORY: the product table */
  std::string category;
  std::string product;
  RowTerms terms;
};

BasketRow current_basket_row() {
  BasketRow r;
  r.table = column_text(AdabasDB->GetField(5, "NAMEOFCATEGORY"));
  r.category = column_text(AdabasDB->GetField(5, "CATEGORYID"));
  r.product = column_text(AdabasDB->GetField(5, "PRODUCTID"));
  r.terms = row_terms(5);
  return r;
}

/*
** The name of a product for R_INFO: every ";" (the field separator)
** becomes a blank.  The parameter value stands in double quotes, so the
** name is written as HTML attribute text: the browser hands the applet
** the name itself, and a quote in it cannot end the value early.
*/
std::string item_name(std::string name) {
  for (char& c : name)
    if (c == ';') c = ' ';
  return html_escape(name);
}

/* The item fields of R_INFO for every basket row whose product's NAME and PRICE can be read. */
void write_items(const std::string& session, const std::string& hid) {
  if (!select_basket(session)) return;
  do {
    const BasketRow row = current_basket_row();
    if (!is_plain_identifier(row.table) ||
        !AdabasDB->SQLSelect(4, "SELECT NAME,PRICE FROM " + row.table + " where INDEX=?", {row.product}))
      continue;
    const CDBField* name = AdabasDB->GetField(4, "NAME");
    const CDBField* price = AdabasDB->GetField(4, "PRICE");
    if (!name || !price) continue;
    const RowAmounts a = row_amounts(float(column_number(price)), row.terms.discount, row.terms.tax, row.terms.quantity);
    std::string quantity, unit;
    FillZeroInt(quantity, row.terms.quantity, 5);
    FillZeroFloat(unit, a.unit, 12);
    cgiOut.write(";" + hid + ";" + row.category + "/" + row.product + ";" + item_name(column_text(name)) + ";" +
                 quantity + ";" + unit);
  } while (AdabasDB->GetNext(5));
}

}  // namespace

/* %%PAYMENTLIST: BOOL, true when a first payment method is current. */
t_Value base_paymentlist(const t_Value*) { return t_Value::Bool(DBPaymentSelect() != 0); }

/* %%PAYMENTEND: BOOL, true when a next payment method is current (the body then runs again). */
t_Value base_paymentend(const t_Value*) { return t_Value::Bool(DBPaymentNext() != 0); }

/* %%PAYMENT.[NAME]: DESCRIPTION, INDEX or TEMPLATE (its PATH) of the current method. */
t_Value payment_lookup(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1(kPaymentLookupArgument);
    return t_Value::NotSet();
  }
  return DBPaymentGetColumn(args[0].str);
}

/*
** %%payorder[kind, success URL, failure URL]: writes the provider's applet
** element for the payment kind (0-3 credit cards, 4 Geldkarte, 5 direct
** debit, any other none), with the basket's total and items in R_INFO.
** Bad arguments, or no provider URL configured: message, nothing written.
** No IVPROPERTIES row: the element is closed after its head and the
** message follows.  Always NOTSET.
*/
t_Value base_payorder(const t_Value* args) {
  const std::string session = request_session();
  if (args[0].type != Kind::Integer || args[1].type != Kind::String || args[2].type != Kind::String) {
    RuntimeError1(kPayorderArguments);
    return t_Value::NotSet();
  }
  const std::optional<std::string> base = payment_url();
  if (!base) {
    RuntimeError1("%%payorder : Einstellung " + PROGRAMNAME + "_PAYMENTURL fehlt");
    return t_Value::NotSet();
  }
  if (!AdabasDB) return t_Value::NotSet();
  const int32_t kind = args[0].ival;
  write_applet_start(kind, *base, args[1], args[2]);

  const CDBField* mid = nullptr;
  const CDBField* hid = nullptr;
  if (AdabasDB->SQLSelect(5, "select MID,HID from IVPROPERTIES")) {
    mid = AdabasDB->GetField(5, "MID");
    hid = AdabasDB->GetField(5, "HID");
  }
  if (!mid || !hid) {
    cgiOut.write("</APPLET>\n");
    RuntimeError1(kPayorderProperties);
    return t_Value::NotSet();
  }
  /* Taken now: the basket walks below reuse slot 5. */
  const std::string merchant = column_text(mid);
  const std::string host = column_text(hid);

  float total = 0;
  long items = 0;
  if (select_basket(session)) {
    do {
      const std::optional<RowAmounts> a = basket_row_amounts(5, 4, column_text(AdabasDB->GetField(5, "NAMEOFCATEGORY")));
      if (!a) continue;
      total = float(double(total) + double(a->gross));
      ++items;
    } while (AdabasDB->GetNext(5));
  }
  std::string total_text, items_text;
  FillZeroFloat(total_text, total, 12);
  FillZeroInt(items_text, items, 2);
  param("RECHNUNGSBETRAG", total_text);

  cgiOut.write("<PARAM NAME=R_INFO VALUE=\";;1;" + merchant + ";" + std::to_string(kind) + PROGRAMNAME + session +
               ";" + total_text + ";DEM;" + items_text);
  write_items(session, host);
  cgiOut.write("\">\n</APPLET>\n");
  return t_Value::NotSet();
}
