/*
** Payment through templates: the payment methods of the current
** customer's group, and the payment provider's applet element with the
** basket's total and items, its failures, and the provider URL setting
** that templates cannot read.
*/
#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/request/shop_data.h"

namespace shoptest {
namespace {

// Base URL put into the environment by default; applet_head builds every expected URL from it, so
// a page made with another URL cannot match those expectations.
constexpr const char* kProvider = "https://pay.example";

// Adds to ShopData a way to run a template under chosen environment settings and a helper that
// puts rows straight into a basket.
class ShopPayment : public ShopData {
 protected:
  /*
  ** Runs template text as a page of the session with extra environment
  ** (by default the provider URL), as ShopData::page does otherwise.
  ** Returns the page after the header.
  */
  std::string pay_page(const std::string& text, const std::string& session,
                       const Fields& env = {{"QUARN_PAYMENTURL", kProvider}}) {
    // One counter for the whole process gives each call its own template name, so no call
    // overwrites a template another call still expects: the first call writes pay1.htm, the second
    // pay2.htm.
    static int serial = 0;
    const std::string name = "pay" + std::to_string(++serial) + ".htm";
    put_template(name, text);
    // The template name and the session key travel as posted form fields HTML and ID.
    CgiRequest r = CgiRequest::post("application/x-www-form-urlencoded", form_encode({{"HTML", name}, {"ID", session}}));
    // Fixes the time zone so the run does not depend on the machine's setting.
    r.set("TZ", "UTC");
    // Every env entry is set; an empty env, as WithoutProviderUrlNothingIsPrinted passes, leaves
    // the provider URL unset altogether.
    for (const auto& [key, val] : env) r.set(key, val);
    const CgiResult res = run(r);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out.substr(0, kHeader.size()), kHeader) << res.out;
    // If the output is shorter than the header, the whole output is returned so the failing
    // comparison shows it.
    return res.out.size() >= kHeader.size() ? res.out.substr(kHeader.size()) : res.out;
  }

  /* Puts a row into a basket directly. */
  void add_row(const std::string& session, const std::string& index, const std::string& category,
               const std::string& product, int quantity, double disc, double vat) const {
    // Numbers go in as text from std::to_string, so a percentage of 16 is stored from "16.000000".
    exec("insert into BASKETITEMS (INDEX, BASKETID, CATEGORYID, PRODUCTID, QUANTITY, CUSTOMDISC, CUSTOMVAT) "
         "values (?, ?, ?, ?, ?, ?, ?)",
         {index, session, category, product, std::to_string(quantity), std::to_string(disc), std::to_string(vat)});
  }
};

/* The items of a payment list page written as "a;b;c;", sorted (the list has no order of its own). */
std::vector<std::string> items(const std::string& text) {
  std::vector<std::string> out;
  // Splitting on ';' drops the empty piece after the final ';', so "a;b;" gives two items and
  // empty text gives none.
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ';')) out.push_back(item);
  std::sort(out.begin(), out.end());
  return out;
}

// Each method comes out as INDEX=DESCRIPTION@TEMPLATE followed by ';', the form items() splits.
constexpr const char* kListTemplate =
    "%%PAYMENTLIST%%PAYMENT.[INDEX]=%%PAYMENT.[DESCRIPTION]@%%PAYMENT.[TEMPLATE];%%PAYMENTEND";

TEST_P(ShopPayment, ListShowsTheMethodsOfTheCustomersGroup) {
  // bert belongs to g2, whose payment group pg2 offers no method, so his list shows the empty
  // body.
  exec("insert into CUSTOMERS (INDEX, LOGIN, PASSWORD, GROUP, TAXPROFILE, DISCOUNTPROFILE, TOTAL_REVENUE) values "
       "('c2', 'bert', '', 'g2', 't0', 'd0', 0)");
  exec("insert into CUSTOMERGROUPS (INDEX, PAYMENTGROUP) values ('g2', 'pg2')");
  const struct {
    const char* login; /* nullptr: not logged in */
    std::vector<std::string> methods;
  } cases[] = {
      {nullptr, {"p1=Rechnung@pay/invoice.htm"}},
      {"anna", {"p2=Rechnung@pay/invoice.htm", "p3=Kreditkarte@pay/card.htm"}},
      /* a group without methods, and a customer who is not in CUSTOMERS: the body still runs once, empty */
      {"bert", {"=@"}},
      {"nobody", {"=@"}},
  };
  // A new session for each case, so no login carries over to the next.
  for (const auto& c : cases) {
    const std::string session = new_session();
    if (c.login) log_in(session, c.login);
    // An empty list still yields one item "=@", because the body runs once with empty fields.
    EXPECT_EQ(items(page(kListTemplate, {}, session)), c.methods) << (c.login ? c.login : "ANONYM");
  }
}

TEST_P(ShopPayment, LoginInTheRequestIsNotTakenAsTheCustomer) {
  const std::string session = new_session();
  // A LOGIN form field leaves the customer unchanged: the list is the one for a session without
  // login, p1 only.
  EXPECT_EQ(items(page(kListTemplate, {{"LOGIN", "anna"}}, session)),
            std::vector<std::string>{"p1=Rechnung@pay/invoice.htm"});
}

/* The applet element up to the end of the kind-specific parameters, as the provider expects it. */
std::string applet_head(int kind) {
  const std::string b = kProvider;
  std::string out = "<APPLET\n";
  // Kinds 0 to 3 name the first applet, 4 and 5 their own, and any other kind, 6 in these tests,
  // gets no NAME or CODE line.
  const char* applet = kind <= 3 ? "Kreditkarte" : kind == 4 ? "Geldkarte" : kind == 5 ? "ELastschrift" : nullptr;
  if (applet) out += std::string("  NAME=") + applet + "\n  CODE=" + applet + ".class\n";
  out += "  CODEBASE=" + b + "/applet.demo/\n"
         "  WIDTH=400\n  HEIGHT=300\n  ALIGN=\"Top\"\n  ALT=\"Ihr Browser ist nicht JAVA faehig !\"\n>\n"
         "<PARAM NAME=DOWNLOADPAGE VALUE=\"" + b + "/applet.demo/GKS200.zip\">\n"
         "<PARAM NAME=CGIURL VALUE=\"" + b + "/cgi-bin/cgihdl\">\n"
         "<PARAM NAME=CANVASURL VALUE=\"" + b + "/applet.demo/Bitmap/\">\n"
         "<PARAM NAME=CANVASBASENAME VALUE=\"pis_\">\n"
         "<PARAM NAME=CANVASFIRST VALUE=\"0\">\n"
         "<PARAM NAME=CANVASLAST VALUE=\"16\">\n";
  // Only kinds 0, 4 and 5 get a logo; kinds 1 to 3 get the name of kind 0 but none of its extra
  // parameters.
  if (kind == 0) out += "<PARAM NAME=LOGOURL VALUE=\"" + b + "/wallet/images/visa.gif\">\n";
  if (kind == 4) out += "<PARAM NAME=LOGOURL VALUE=\"" + b + "/wallet/images/geldkarte.gif\">\n";
  if (kind == 5) out += "<PARAM NAME=LOGOURL VALUE=\"" + b + "/wallet/images/elv.gif\">\n";
  // The success URL appears exactly as payorder passes it, its & unescaped.
  out += "<PARAM NAME=URLERFOLG VALUE=\"https://shop.example/ok?a=1&b=2\">\n"
         "<PARAM NAME=URLFEHLER VALUE=\"/fail.htm\">\n"
         "<PARAM NAME=TEXTERFOLG VALUE=\"Weiter\">\n"
         "<PARAM NAME=WAEHRUNG VALUE=\"DEM\">\n"
         "<PARAM NAME=SID VALUE=\"00000000\">\n";
  if (kind == 0)
    out += "<PARAM NAME=CABBASE VALUE=\"" + b + "/applet.demo/Kreditkarte.cab\">\n"
           "<PARAM NAME=ARCHIVE VALUE=\"" + b + "/applet.demo/Kreditkarte.jar\">\n"
           "<PARAM NAME=KARTENART VALUE=\"00\">\n"
           "<PARAM NAME=KARTENNUMMER VALUE=\"\">\n"
           "<PARAM NAME=GUELTIGBISMONAT VALUE=\"\">\n"
           "<PARAM NAME=GUELTIGBISJAHR VALUE=\"\">\n";
  // Kind 4's CABBASE and ARCHIVE values are unquoted, unlike those of kinds 0 and 5.
  if (kind == 4)
    out += "<PARAM NAME=CABBASE VALUE=" + b + "/applet.demo/Geldkarte.cab>\n"
           "<PARAM NAME=ARCHIVE VALUE=" + b + "/applet.demo/Geldkarte.jar>\n"
           "<PARAM NAME=RECOVERYPAGE VALUE=\"" + b + "/applet.demo/Recovery.html\">\n";
  if (kind == 5)
    out += "<PARAM NAME=CABBASE VALUE=\"" + b + "/applet.demo/ELastschrift.cab\">\n"
           "<PARAM NAME=ARCHIVE VALUE=\"" + b + "/applet.demo/ELastschrift.jar\">\n"
           "<PARAM NAME=KONTONUMMER VALUE=\"\">\n"
           "<PARAM NAME=BLZ VALUE=\"\">\n";
  return out;
}

std::string payorder(int kind) {
  // The kind must be an integer and both URLs strings; BadArgumentsPrintNothing shows what any
  // other type gives.
  return "%%payorder[" + std::to_string(kind) + ", \"https://shop.example/ok?a=1&b=2\", \"/fail.htm\"]";
}

TEST_P(ShopPayment, AppletOfEachKindForAnEmptyBasket) {
  const std::string session = new_session();
  for (const int kind : {0, 4, 5, 6}) {
    // An empty basket gives twelve zeros as amount and 00 as item count in R_INFO, with no item
    // entries; the brackets prove nothing else is printed around the element.
    EXPECT_EQ(pay_page("[" + payorder(kind) + "]", session),
              "[" + applet_head(kind) + "<PARAM NAME=RECHNUNGSBETRAG VALUE=\"000000000000\">\n" +
                  "<PARAM NAME=R_INFO VALUE=\";;1;MID123;" + std::to_string(kind) + "QUARN" + session +
                  ";000000000000;DEM;00\">\n</APPLET>\n]")
        << "kind " << kind;
  }
}

TEST_P(ShopPayment, AppletCarriesTheBasketTotalAndItems) {
  const std::string session = new_session();
  const std::string other = new_session();
  add_row(session, "r1", "11", "b2", 3, 0, 16); /* 10.00 + 16 % = 11.60, three of them */
  // Amounts are in cents, twelve digits: 3 × 11.60 = 34.80 gives 000000003480, and each item lists
  // category/product, name, a five-digit quantity and its unit price with tax.
  EXPECT_EQ(pay_page(payorder(6), session),
            applet_head(6) + "<PARAM NAME=RECHNUNGSBETRAG VALUE=\"000000003480\">\n" +
                "<PARAM NAME=R_INFO VALUE=\";;1;MID123;6QUARN" + session + ";000000003480;DEM;01" +
                ";HID456;11/b2;R\xE4uber;00003;000000001160" + "\">\n</APPLET>\n");

  add_row(session, "r2", "12", "m1", 2, 10, 0); /* 5.00 - 10 % = 4.50, two */
  add_row(session, "r3", "11", "b9", 1, 0, 0);  /* the product is gone: neither counted nor listed */
  add_row(session, "r4", "99", "b1", 1, 0, 0);  /* the category is gone */
  add_row(other, "r5", "11", "b3", 7, 0, 0);    /* another session's basket */
  // 34.80 + 2 × 4.50 = 43.80 gives 000000004380, and the count is 02 because r3, r4 and r5 are
  // left out.
  EXPECT_EQ(pay_page(payorder(6), session),
            applet_head(6) + "<PARAM NAME=RECHNUNGSBETRAG VALUE=\"000000004380\">\n" +
                "<PARAM NAME=R_INFO VALUE=\";;1;MID123;6QUARN" + session + ";000000004380;DEM;02" +
                ";HID456;11/b2;R\xE4uber;00003;000000001160" + ";HID456;12/m1;Requiem;00002;000000000450" +
                "\">\n</APPLET>\n");
}

// A ';' in a name becomes a space so the fields of R_INFO keep their places, and '"' becomes
// &quot; so the attribute value stays closed.
TEST_P(ShopPayment, ItemNamesCannotBreakTheInformationParameter) {
  const struct {
    const char* name;
    const char* sent;
  } cases[] = {
      {"A;B", "A B"},
      {";x;;", " x  "},
      {"12\" Single", "12&quot; Single"}, /* the browser hands the applet 12" Single */
  };
  int row = 0;
  for (const auto& c : cases) {
    const std::string session = new_session();
    exec("update MUSIC set NAME=? where INDEX='m1'", {c.name});
    add_row(session, "r" + std::to_string(++row), "12", "m1", 1, 0, 0);
    const std::string out = pay_page(payorder(0), session);
    const std::string info = ";;1;MID123;0QUARN" + session + ";000000000500;DEM;01;HID456;12/m1;" + c.sent +
                             ";00001;000000000500\">\n</APPLET>\n";
    // Checked first because substr throws when its start lies past the end of the string.
    ASSERT_GE(out.size(), info.size()) << out;
    EXPECT_EQ(out.substr(out.size() - info.size()), info) << c.name;
  }
}

TEST_P(ShopPayment, WithoutProviderPropertiesTheAppletIsClosed) {
  const std::string session = new_session();
  add_row(session, "r1", "11", "b2", 1, 0, 0);
  exec("delete from IVPROPERTIES");
  // Without IVPROPERTIES rows the element closes right after its head, with no RECHNUNGSBETRAG or
  // R_INFO, and the alert follows it.
  EXPECT_EQ(pay_page(payorder(0), session),
            applet_head(0) + "</APPLET>\n" + alert("%%payorder : Fehler beim Lesen der Tabelle IVPROPERTIES"));
}

TEST_P(ShopPayment, BadArgumentsPrintNothing) {
  const std::string session = new_session();
  const char* calls[] = {
      "%%payorder[\"0\", \"ok\", \"fail\"]",
      "%%payorder[0.0, \"ok\", \"fail\"]",
      "%%payorder[0, 1, \"fail\"]",
      "%%payorder[0, \"ok\", 2]",
      "%%payorder[0, \"ok\"]",
      "%%payorder",
  };
  for (const char* call : calls) {
    // Every kind of bad call, a string or float kind, a non-string URL or missing arguments,
    // prints the same single alert and nothing else between the brackets.
    EXPECT_EQ(pay_page(std::string("<") + call + ">", session),
              "<" + alert("%%payorder[PARAMETER1,PARAMETER2,PARAMETER3] - PARAMETER must be INTEGER") + ">")
        << call;
  }
}

TEST_P(ShopPayment, WithoutProviderUrlNothingIsPrinted) {
  const std::string session = new_session();
  // An empty value and "/" are both treated like an unset provider URL.
  for (const char* url : {"", "/"}) {
    EXPECT_EQ(pay_page("<" + payorder(0) + ">", session, {{"QUARN_PAYMENTURL", url}}),
              "<" + alert("%%payorder : Einstellung QUARN_PAYMENTURL fehlt") + ">")
        << "'" << url << "'";
  }
  EXPECT_EQ(pay_page("<" + payorder(0) + ">", session, {}),
            "<" + alert("%%payorder : Einstellung QUARN_PAYMENTURL fehlt") + ">");
}

TEST_P(ShopPayment, ProviderUrlFromTheFileAndTheProgramName) {
  const std::string session = new_session();
  const std::string conf = dbroot() + "/quarn.conf";
  // The file's value ends in '/', yet the expected CODEBASE has a single slash before applet.demo.
  std::ofstream(conf, std::ios::binary) << "QUARN_PAYMENTURL https://file.example/\n";
  const std::string codebase = "  CODEBASE=https://file.example/applet.demo/\n";
  const std::string out = pay_page(payorder(6), session, {{"QUARN_CONF_FILE", conf}});
  EXPECT_NE(out.find(codebase), std::string::npos) << out;

  /* A program named myshop reads MYSHOP_PAYMENTURL and names itself in R_INFO. */
  put_template("named.htm", payorder(6));
  CgiRequest r = CgiRequest::get("HTML=named.htm&ID=" + session);
  for (const auto& [name, val] : settings())
    r.set(name.rfind("QUARN_", 0) == 0 && name != "QUARN_CONF_FILE" ? "MYSHOP_" + name.substr(6) : name, val);
  // Both prefixes are set; the expectations below show only the MYSHOP_ value is used and the
  // other appears nowhere.
  r.set("MYSHOP_PAYMENTURL", "https://mine.example").set("QUARN_PAYMENTURL", "https://other.example");
  r.argv0 = "/usr/lib/cgi-bin/myshop";
  const CgiResult res = run_bare(r);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find("  CODEBASE=https://mine.example/applet.demo/\n"), std::string::npos) << res.out;
  // R_INFO carries MYSHOP where a program named otherwise puts QUARN, before the session key.
  EXPECT_NE(res.out.find(";;1;MID123;6MYSHOP" + session + ";"), std::string::npos) << res.out;
  EXPECT_EQ(res.out.find("other.example"), std::string::npos) << res.out;
}

TEST_P(ShopPayment, TemplatesCannotReadTheProviderUrl) {
  const std::string session = new_session();
  const std::string conf = dbroot() + "/quarn.conf";
  std::ofstream(conf, std::ios::binary) << "QUARN_PAYMENTURL https://secret-file.example\nQUARN_COLOR blue\n";
  const std::string out = pay_page(
      "%%getconfig[\"QUARN_PAYMENTURL\"]|%%getconfig[\"quarn_paymenturl\"]|%%getconfig[\"QUARN_PAY\"]|"
      "%%getconfig[\"QUARN_COLOR\"]|%%env[\"QUARN_PAYMENTURL\"]|%%env[\"Quarn_PaymentUrl\"]|%%env[\"QUARN_SHADE\"]",
      session,
      {{"QUARN_CONF_FILE", conf}, {"QUARN_PAYMENTURL", "https://secret-env.example"}, {"QUARN_SHADE", "dark"}});
  // The provider URL reads as empty in any spelling, from the file or the environment, and so does
  // the prefix QUARN_PAY, while other settings such as QUARN_COLOR and QUARN_SHADE are returned.
  EXPECT_EQ(out, "|||blue|||dark");
}

QUARN_SHOP_BACKENDS(ShopPayment);

}  // namespace
}  // namespace shoptest
