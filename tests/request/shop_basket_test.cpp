/*
** The shopping basket through the real program on both backends: the
** basket list with its lookups, paging links and QNBS; the put-in links;
** putting in, changing and removing rows with the stock they reserve; the
** stock query; the basket amounts; every message byte for byte; and
** parallel visitors reserving the same scarce product.
**
** Stock rules checked throughout: units in baskets are missing from
** ONSTOCK; a blocking product (BLOCKONMINIMUM) keeps ONSTOCK above its
** MINIMUM for quantity changes and never goes below it by putting in; a
** product without a stock row is unlimited; basket and stock change
** together or not at all.
*/
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/request/shop_data.h"

namespace shoptest {
namespace {

/* Link encoding as the program writes it: bytes 0x30 to 0x7F stay, all others become %XX. */
std::string href(const std::string& text) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (c >= 0x30 && c <= 0x7F) {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

const Fields kBooks = {{"CATEGORY", "BOOKS"}};

class ShopBasket : public ShopData {
 protected:
  /* ONSTOCK of a product's stock row. */
  long stock(const std::string& product) const {
    return to_long(value("select ONSTOCK from INVENTORYCONTROL where PRODUCTINDEX=?", {product}));
  }

  /* Sets a product's stock row. */
  void set_stock(const std::string& product, int onstock, int minimum, const std::string& blocking) const {
    exec("update INVENTORYCONTROL set ONSTOCK=?, MINIMUM=?, BLOCKONMINIMUM=" + blocking + " where PRODUCTINDEX=?",
         {std::to_string(onstock), std::to_string(minimum), product});
  }

  /* Adds a stock row for a product of BOOKS. */
  void add_stock(const std::string& product, int onstock, int minimum, const std::string& blocking) const {
    exec("insert into INVENTORYCONTROL (INDEX, CATEGORY, PRODUCTINDEX, ONSTOCK, MINIMUM, BLOCKONMINIMUM) "
         "values (?, '11', ?, ?, ?, " + blocking + ")",
         {"s-" + product, product, std::to_string(onstock), std::to_string(minimum)});
  }

  /* A basket row with a chosen key. */
  void add_row(const std::string& key, const std::string& session, const std::string& category,
               const std::string& product, int quantity, const std::string& disc = "0",
               const std::string& vat = "16") const {
    exec("insert into BASKETITEMS (INDEX, BASKETID, CATEGORYID, PRODUCTID, QUANTITY, CUSTOMDISC, CUSTOMVAT) "
         "values (?, ?, ?, ?, ?, ?, ?)",
         {key, session, category, product, std::to_string(quantity), disc, vat});
  }

  /* PRODUCTID:QUANTITY of every row of a basket, by product: "b1:1;m1:2;". */
  std::string basket(const std::string& session) const {
    std::string out;
    for (const db::Row& r : rows("select PRODUCTID, QUANTITY from BASKETITEMS where BASKETID=? order by PRODUCTID",
                                 {session}))
      out += r.at(0) + ":" + r.at(1) + ";";
    return out;
  }

  /* The key of a basket's row of a product. */
  std::string row_of(const std::string& session, const std::string& product) const {
    return value("select INDEX from BASKETITEMS where BASKETID=? and PRODUCTID=?", {session, product});
  }

  /* %%basketinsert of a product of a category, as the page shows its BOOL. */
  std::string put_in(const std::string& session, const std::string& product, const std::string& category = "BOOKS") {
    return page("%%eval[%%basketinsert[\"" + product + "\"]]", {{"CATEGORY", category}}, session);
  }

  /* A request of a template already in place, for a session. */
  CgiResult request(const std::string& name, const Fields& fields, const std::string& session) const {
    Fields all = {{"HTML", name}, {"ID", session}};
    all.insert(all.end(), fields.begin(), fields.end());
    CgiRequest r = CgiRequest::post("application/x-www-form-urlencoded", form_encode(all));
    r.set("TZ", "UTC");
    return run(r);
  }
};

TEST_P(ShopBasket, EmptyBasketShowsNothing) {
  const std::string s = new_session();
  EXPECT_EQ(page("[%%BASKETLIST[5]row%%BASKETEND]%%var[\"QNBS\", \"-\"]|%%eval[%%basketnext[\"more\"]]|"
                 "%%basketsum|%%basketvat|%%basketrowsum|%%basketrowvat|%%eval[%%basketdelete]",
                 {}, s),
            "[]-|0|0,00|0,00|0,00|0,00|0");
}

TEST_P(ShopBasket, PutInFreezesPercentagesAndTakesOneUnitOnce) {
  const std::string s = new_session();
  log_in(s, "anna");
  EXPECT_EQ(put_in(s, "b2"), "1");
  EXPECT_EQ(stock("b2"), 5);
  /* The same product again: nothing changes, the answer is still yes. */
  EXPECT_EQ(put_in(s, "b2"), "1");
  EXPECT_EQ(stock("b2"), 5);
  EXPECT_EQ(put_in(s, "m1", "MUSIC"), "1");
  EXPECT_EQ(basket(s), "b2:1;m1:1;");
  const auto r = rows("select CATEGORYID, CUSTOMDISC, CUSTOMVAT from BASKETITEMS where BASKETID=? order by PRODUCTID",
                      {s});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0][0], "11");
  EXPECT_DOUBLE_EQ(std::stod(r[0][1]), 10);
  EXPECT_DOUBLE_EQ(std::stod(r[0][2]), 16);
  EXPECT_EQ(r[1][0], "12");
  EXPECT_DOUBLE_EQ(std::stod(r[1][1]), 0);
  EXPECT_DOUBLE_EQ(std::stod(r[1][2]), 7);

  /* One row in the list: basket columns first, then the product's; CATEGORY and QNBINDEX follow the row. */
  exec("delete from BASKETITEMS where PRODUCTID='m1'");
  const std::string key = row_of(s, "b2");
  EXPECT_EQ(page("%%BASKETLIST[5]%%BASKETVALUE:%%BASKET.[PRODUCTID]:%%BASKET.[NAME]:%%BASKET.[QUANTITY]:"
                 "%%BASKET.[PRICE]:[%%BASKET.[NOSUCH]]:%%BASKET.[INDEX]:%%var[\"CATEGORY\"]:%%var[\"QNBINDEX\"]"
                 "%%BASKETEND|%%var[\"QNBS\"]|%%var[\"QNBL\"]",
                 {}, s),
            "1:b2:R\xE4uber:1:10,00:[]:" + key + ":BOOKS:" + key + "|1|5");
}

TEST_P(ShopBasket, ListPagesThroughTheBasket) {
  const std::string s = new_session();
  add_row("k1", s, "11", "b1", 1);
  add_row("k2", s, "11", "b3", 2);
  add_row("k3", s, "12", "m1", 3);
  const std::string list =
      "%%var[\"HTML\"]#%%BASKETLIST[2]%%BASKET.[PRODUCTID];%%BASKETEND|%%var[\"QNBS\", \"-\"]|"
      "%%eval[%%basketnext[\"more\"]]|%%eval[%%basketprev[\"back\"]]";
  struct Case {
    std::string qnbi;
    std::string shown;
    std::string qnbs;
    int next; /* offset of the next link, -1 for none */
    int prev; /* offset of the previous link, -1 for none */
  };
  const std::vector<Case> cases = {
      {"", "b1;b3;", "-", 2, -1},     {"0", "b1;b3;", "-", 2, -1}, {"x", "b1;b3;", "-", 2, -1},
      {"1", "b3;m1;", "2", -1, -1},   {"2", "m1;", "1", -1, 0},    {"3", "", "-", -1, 1},
      {"7", "", "-", -1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("QNBI=" + c.qnbi);
    const std::string out = page(list, {{"QNBI", c.qnbi}}, s);
    const std::string html = out.substr(0, out.find('#'));
    auto link = [&](int offset, const std::string& text) {
      if (offset < 0) return std::string();
      return "<A HREF=\"/cgi-bin/quarn?HTML=" + href(html) + "&QNBI=" + std::to_string(offset) + "&ID=" + s +
             "\">" + text + "</A>";
    };
    EXPECT_EQ(out, html + "#" + c.shown + "|" + c.qnbs + "|" + link(c.next, "more") + (c.next < 0 ? "0" : "1") +
                       "|" + link(c.prev, "back") + (c.prev < 0 ? "0" : "1"));
  }
}

TEST_P(ShopBasket, RowWithoutProductOrCategoryEndsTheList) {
  const std::string s = new_session();
  add_row("k1", s, "11", "b1", 1);
  add_row("k2", s, "11", "gone", 1);
  add_row("k3", s, "11", "b3", 1);
  EXPECT_EQ(page("%%BASKETLIST[9]%%BASKET.[PRODUCTID];%%BASKETEND|%%var[\"QNBS\"]", {}, s), "b1;|1");
  exec("update BASKETITEMS set PRODUCTID='b2', CATEGORYID='99' where INDEX='k2'");
  EXPECT_EQ(page("%%BASKETLIST[9]%%BASKET.[PRODUCTID];%%BASKETEND|%%var[\"QNBS\"]", {}, s), "b1;|1");
  /* A first row that cannot be shown leaves the list empty. */
  exec("delete from BASKETITEMS where INDEX='k1'");
  EXPECT_EQ(page("[%%BASKETLIST[9]%%BASKET.[PRODUCTID];%%BASKETEND]", {}, s), "[]");
}

TEST_P(ShopBasket, PutInLinks) {
  const std::string s = new_session();
  add_stock("b3", 2, 2, "FALSE");
  exec("insert into INVENTORYCONTROL (INDEX, CATEGORY, PRODUCTINDEX, ONSTOCK, MINIMUM, BLOCKONMINIMUM) "
       "values ('s-m1', '12', 'm1', 0, 3, NULL)");
  auto link = [&](const std::string& category, const std::string& index, const std::string& tail) {
    return "<A HREF=\"/cgi-bin/quarn?HTML=basket/2basket.htm&ID=" + s + "&CATEGORY=" + category +
           "&INDEX=" + href(index) + "\"" + tail + "</A>1";
  };
  struct Case {
    std::string call;
    Fields fields;
    std::string expected;
  };
  const std::vector<Case> cases = {
      /* ONSTOCK 6 above MINIMUM 5, blocking: shown. */
      {"%%tobasket[\"in\", \"b2\"]", kBooks, link("BOOKS", "b2", ">in")},
      {"%%tobasket[\"in\"]", {{"CATEGORY", "BOOKS"}, {"INDEX", "b2"}}, link("BOOKS", "b2", ">in")},
      {"%%tobasketwindow[\"basket\", \"<B>in</B>\", \"b2\"]", kBooks, link("BOOKS", "b2", " TARGET=basket><B>in</B>")},
      {"%%tobasket[\"in\", \"a b\"]", kBooks, link("BOOKS", "a b", ">in")},
      /* No stock row, a non-blocking product at its minimum, a NULL flag: shown. */
      {"%%tobasket[\"in\", \"b3\"]", kBooks, link("BOOKS", "b3", ">in")},
      {"%%tobasket[\"in\", \"m1\"]", {{"CATEGORY", "MUSIC"}}, link("MUSIC", "m1", ">in")},
      /* Unknown or missing category: nothing. */
      {"%%tobasket[\"in\", \"b2\"]", {{"CATEGORY", "NOSUCH"}}, "0"},
      {"%%tobasket[\"in\", \"b2\"]", {}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(page("%%eval[" + c.call + "]", c.fields, s), c.expected);
  }
  /* Putting one in takes b2 down to its minimum: the links disappear. */
  EXPECT_EQ(put_in(s, "b2"), "1");
  EXPECT_EQ(stock("b2"), 5);
  EXPECT_EQ(page("%%eval[%%tobasket[\"in\", \"b2\"]]|%%eval[%%tobasketwindow[\"w\", \"in\", \"b2\"]]", kBooks, s),
            "0|0");
}

TEST_P(ShopBasket, PutInOnlyWhatCanBeOrdered) {
  const std::string s = new_session();
  exec("insert into PRODUCTCATEGORIES (INDEX, NAMEOFCATEGORY, PARENT, ACTIVE, priority, TEMPLATE) "
       "values ('30', 'BAD NAME', '0', TRUE, 9, '')");
  add_stock("b3", 2, 2, "FALSE");
  exec("insert into INVENTORYCONTROL (INDEX, CATEGORY, PRODUCTINDEX, ONSTOCK, MINIMUM, BLOCKONMINIMUM) "
       "values ('s-m1', '12', 'm1', 0, 3, NULL)");
  set_stock("b2", 5, 5, "TRUE");
  struct Case {
    std::string product;
    Fields fields;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"zz", kBooks, "0"},                          /* not in the product table */
      {"b1", {}, "0"},                              /* no CATEGORY */
      {"b1", {{"CATEGORY", "NOSUCH"}}, "0"},        /* unknown category */
      {"b1", {{"CATEGORY", "BAD NAME"}}, "0"},      /* a category whose name is no table name */
      {"b2", kBooks, "0"},                          /* blocking, ONSTOCK at MINIMUM */
      {"b4", kBooks, "1"},                          /* an inactive product is still a product */
      {"b3", kBooks, "1"},                          /* not blocking: may go below the minimum */
      {"m1", {{"CATEGORY", "MUSIC"}}, "1"},         /* a NULL flag does not block */
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    EXPECT_EQ(page("%%eval[%%basketinsert[\"" + c.product + "\"]]", c.fields, s), c.expected);
  }
  EXPECT_EQ(basket(s), "b3:1;b4:1;m1:1;");
  EXPECT_EQ(stock("b1"), 10);
  EXPECT_EQ(stock("b2"), 5);
  EXPECT_EQ(stock("b3"), 1);
  EXPECT_EQ(stock("m1"), -1);
}

TEST_P(ShopBasket, QuantityChangesMoveTheDifference) {
  const std::string s = new_session();
  ASSERT_EQ(put_in(s, "b1"), "1");
  ASSERT_EQ(stock("b1"), 9);
  const std::string key = row_of(s, "b1");
  struct Case {
    std::string quantity; /* the second argument as written in the template ("" for none) */
    std::string result;
    std::string basket;
    long stock;
  };
  const std::vector<Case> cases = {
      {", \"4\"", "1", "b1:4;", 6},
      {", 4", "1", "b1:4;", 6},         /* unchanged */
      {", \"8\"", "0", "b1:4;", 6},     /* stock 2 would not stay above minimum 2 */
      {", 7", "1", "b1:7;", 3},
      {", \"-1\"", "0", "b1:7;", 3},    /* negative: refused, no units out of nothing */
      {", \"2abc\"", "1", "b1:2;", 8},  /* read like atol */
      {", 1.5", "1", "", 10},           /* neither STRING nor INTEGER: 0, the row goes */
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity);
    EXPECT_EQ(page("%%eval[%%basketupdate[\"" + key + "\"" + c.quantity + "]]", {}, s), c.result);
    EXPECT_EQ(basket(s), c.basket);
    EXPECT_EQ(stock("b1"), c.stock);
  }
  /* Without a quantity the row goes and its units return. */
  ASSERT_EQ(put_in(s, "b1"), "1");
  ASSERT_EQ(page("%%eval[%%basketupdate[\"" + row_of(s, "b1") + "\", 3]]", {}, s), "1");
  EXPECT_EQ(stock("b1"), 7);
  EXPECT_EQ(page("%%eval[%%basketupdate[\"" + row_of(s, "b1") + "\"]]", {}, s), "1");
  EXPECT_EQ(basket(s), "");
  EXPECT_EQ(stock("b1"), 10);
  /* A product without a stock row changes only the basket. */
  ASSERT_EQ(put_in(s, "b3"), "1");
  EXPECT_EQ(page("%%eval[%%basketupdate[\"" + row_of(s, "b3") + "\", 50]]", {}, s), "1");
  EXPECT_EQ(basket(s), "b3:50;");
  EXPECT_EQ(count("INVENTORYCONTROL"), 2);
}

TEST_P(ShopBasket, RefusedChangeStillLetsTheRowGo) {
  const std::string s = new_session();
  add_row("k1", s, "11", "b1", 3);
  set_stock("b1", 2, 4, "TRUE");
  /* Going down to 1 would leave 4, not above the minimum 4. */
  EXPECT_EQ(page("%%eval[%%basketupdate[\"k1\", 1]]", {}, s), "0");
  EXPECT_EQ(basket(s), "b1:3;");
  EXPECT_EQ(stock("b1"), 2);
  EXPECT_EQ(page("%%eval[%%basketdelete[\"k1\"]]", {}, s), "1");
  EXPECT_EQ(basket(s), "");
  EXPECT_EQ(stock("b1"), 5);
}

TEST_P(ShopBasket, RemovingRows) {
  const std::string s = new_session();
  add_row("k1", s, "11", "b1", 3);
  add_row("k2", s, "11", "b2", 1);
  add_row("k3", s, "12", "m1", 4);
  /* Not a STRING: nothing goes. */
  EXPECT_EQ(page("%%eval[%%basketdelete[7]]", {}, s), "0");
  EXPECT_EQ(basket(s), "b1:3;b2:1;m1:4;");
  EXPECT_EQ(page("%%eval[%%basketdelete[\"nosuch\"]]", {}, s), "0");
  EXPECT_EQ(page("%%eval[%%basketdelete]", {}, s), "1");
  EXPECT_EQ(basket(s), "");
  EXPECT_EQ(stock("b1"), 13);
  EXPECT_EQ(stock("b2"), 7);
  EXPECT_EQ(page("%%eval[%%basketdelete]", {}, s), "0");
}

TEST_P(ShopBasket, AnotherSessionsRowIsUntouched) {
  const std::string mine = new_session();
  const std::string other = new_session();
  add_row("k1", other, "11", "b1", 2);
  EXPECT_EQ(page("%%eval[%%basketupdate[\"k1\", 5]]|%%eval[%%basketupdate[\"k1\"]]|%%eval[%%basketdelete[\"k1\"]]|"
                 "%%basketrowsum|%%basketsum",
                 {{"QNBINDEX", "k1"}}, mine),
            "1|1|0|0,00|0,00");
  EXPECT_EQ(basket(other), "b1:2;");
  EXPECT_EQ(stock("b1"), 10);
  EXPECT_EQ(page("%%basketrowsum|%%basketsum", {{"QNBINDEX", "k1"}}, other), "46,38|46,38");
}

TEST_P(ShopBasket, Amounts) {
  const std::string s = new_session();
  /* 10.00 with 16 % tax, three of them: 34.80, of which 4.80 tax. */
  add_row("k1", s, "11", "b2", 3, "0", "16");
  /* 1234.5 less 10 % is 1111.05, plus 16 % is 1288.818: 1288.82 each, 2577.64 for two, 355.54 tax. */
  add_row("k2", s, "11", "b3", 2, "10", "16");
  /* Negative percentages change nothing, as for shown prices: 5.00, no tax. */
  add_row("k3", s, "12", "m1", 1, "-10", "-5");
  /* A product that is gone counts 0. */
  add_row("k4", s, "12", "gone", 1, "0", "16");
  const std::string rows = "%%BASKETLIST[3]%%BASKET.[PRODUCTID]=%%basketrowsum/%%basketrowvat;%%BASKETEND";
  const std::string out = page(rows + "|%%basketsum|%%basketvat|%%toprice[%%basketsum - %%basketvat]", {}, s);
  EXPECT_EQ(out, "b2=34,80/4,80;b3=2577,64/355,54;m1=5,00/0,00;|2617,44|360,34|2.257,10");
  EXPECT_EQ(page("%%basketrowsum|%%basketrowvat", {{"QNBINDEX", "k4"}}, s), "0,00|0,00");
  EXPECT_EQ(page("%%basketrowsum|%%basketrowvat", {{"QNBINDEX", "k1"}}, s), "34,80|4,80");
  EXPECT_EQ(page("%%basketrowsum|%%basketrowvat", {}, s), "0,00|0,00");
}

TEST_P(ShopBasket, Available) {
  EXPECT_EQ(page("%%evailable[\"BOOKS\", \"b1\"]|%%evailable[\"BOOKS\", \"b2\"]|%%evailable[\"BOOKS\", \"b3\"]|"
                 "%%evailable[\"MUSIC\", \"b1\"]|%%evailable[\"NOSUCH\", \"b1\"]"),
            "8|1|0|0|0");
  set_stock("b1", 1, 4, "TRUE");
  EXPECT_EQ(page("%%evailable[\"BOOKS\", \"b1\"]"), "-3");
}

TEST_P(ShopBasket, Messages) {
  const std::string s = new_session();
  struct Case {
    std::string call;
    std::string message;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"%%eval[%%basketnext[1]]", "%%basketnext[PARAMETER] - PARAMETER must be STRING", "0"},
      {"%%eval[%%basketprev[1]]", "%%basketprev[PARAMETER] - PARAMETER must be STRING", "0"},
      {"%%eval[%%tobasketwindow[1, \"in\", \"b1\"]]",
       "%%tobasketwindow[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING", "0"},
      {"%%eval[%%basketinsert[1]]", "%%basketinsert[PARAMETER] - PARAMETER must be STRING", "0"},
      {"%%eval[%%basketupdate[1, 2]]", "%%basketupdate[PARAMETER] - PARAMETER must be STRING", "0"},
      {"%%evailable[1, \"b1\"]", "%%evailable[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING", "0"},
      {"%%evailable[\"BOOKS\", 1]", "%%evailable[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(page(c.call, kBooks, s), alert(c.message) + c.result);
  }
  EXPECT_EQ(basket(s), "");
  EXPECT_EQ(stock("b1"), 10);
}

TEST_P(ShopBasket, FailedBasketChangeTakesNoStock) {
  const std::string s = new_session();
  ASSERT_EQ(put_in(s, "b1"), "1");
  ASSERT_EQ(stock("b1"), 9);
  /* The database refuses basket rows of b2 and a quantity of 5. */
  if (postgres()) {
    exec("create function refuse() returns trigger language plpgsql as "
         "$$ begin raise exception 'refused'; end $$");
    exec("create trigger REFUSE before update on BASKETITEMS for each row "
         "when (NEW.PRODUCTID = 'b2' or NEW.QUANTITY = 5) execute function refuse()");
  } else {
    exec("create trigger REFUSE before update on BASKETITEMS "
         "when NEW.PRODUCTID = 'b2' or NEW.QUANTITY = 5 begin select raise(abort, 'refused'); end");
  }
  /* The database's refusal is reported, then the BOOL. */
  auto refused = [](const std::string& page) {
    return page.starts_with("|\n<SCRIPT") && page.find("refused") != std::string::npos &&
           page.ends_with("</SCRIPT>\n0|");
  };
  const std::string insert = page("|%%eval[%%basketinsert[\"b2\"]]|", kBooks, s);
  EXPECT_TRUE(refused(insert)) << insert;
  EXPECT_EQ(basket(s), "b1:1;");
  EXPECT_EQ(count("BASKETITEMS"), 1);
  EXPECT_EQ(stock("b2"), 6);

  const std::string update = page("|%%eval[%%basketupdate[\"" + row_of(s, "b1") + "\", 5]]|", {}, s);
  EXPECT_TRUE(refused(update)) << update;
  EXPECT_EQ(basket(s), "b1:1;");
  EXPECT_EQ(stock("b1"), 9);
}

/*
** Ten visitors at once reserve the same scarce products: b1 (ONSTOCK 5,
** MINIMUM 2, blocking) and b3 (ONSTOCK 5, MINIMUM 2, not blocking); then
** they raise their quantities; then they empty their baskets.  Every
** request must finish with its whole page, and after each round the units
** on stock plus the units in baskets are exactly the units there were.
*/
TEST_P(ShopBasket, ParallelVisitorsShareScarceStock) {
  constexpr int kVisitors = 10;
  set_stock("b1", 5, 2, "TRUE");
  add_stock("b3", 5, 2, "FALSE");
  std::vector<std::string> sessions;
  for (int i = 0; i < kVisitors; ++i) sessions.push_back(new_session());
  const std::string idle = new_session();

  /* Runs one template for every visitor at once, with each visitor's fields; the pages after the header. */
  auto crowd = [&](const std::string& name, const std::string& text, const std::vector<Fields>& fields) {
    put_template(name, text);
    /* One request first, from a visitor with an empty basket, so that the template is compiled before the crowd. */
    const CgiResult warm = request(name, {}, idle);
    EXPECT_EQ(warm.status, 0) << warm.err;
    std::vector<CgiResult> results(kVisitors);
    {
      std::vector<std::jthread> visitors;
      for (int i = 0; i < kVisitors; ++i)
        visitors.emplace_back([&, i] { results[size_t(i)] = request(name, fields[size_t(i)], sessions[size_t(i)]); });
    }
    std::vector<std::string> pages;
    for (const CgiResult& res : results) {
      EXPECT_EQ(res.status, 0) << res.err;
      EXPECT_FALSE(res.timed_out);
      EXPECT_EQ(res.out.substr(0, kHeader.size()), kHeader);
      EXPECT_EQ(res.out.find("alert("), std::string::npos) << res.out;
      pages.push_back(res.out.size() >= kHeader.size() ? res.out.substr(kHeader.size()) : res.out);
    }
    return pages;
  };
  auto reserved = [&](const std::string& product) {
    return to_long(value("select COALESCE(SUM(QUANTITY), 0) from BASKETITEMS where PRODUCTID=?", {product}));
  };

  /* Round 1: everyone puts in one of each. */
  const std::vector<std::string> inserted = crowd(
      "crowd-insert.htm", "%%eval[%%basketinsert[\"b1\"]]|%%eval[%%basketinsert[\"b3\"]]|END",
      std::vector<Fields>(kVisitors, kBooks));
  int got_b1 = 0;
  for (const std::string& p : inserted) {
    EXPECT_TRUE(p == "1|1|END" || p == "0|1|END") << p;
    got_b1 += p == "1|1|END";
  }
  EXPECT_EQ(got_b1, 3);
  EXPECT_EQ(stock("b1"), 2);
  EXPECT_EQ(reserved("b1"), 3);
  EXPECT_EQ(stock("b3"), -5);
  EXPECT_EQ(reserved("b3"), 10);
  EXPECT_EQ(count("BASKETITEMS"), kVisitors + got_b1);

  /* Round 2: with b1 at 4 (7 units in all), each holder wants two; only one more unit can go. */
  set_stock("b1", 4, 2, "TRUE");
  std::vector<Fields> rows_of(kVisitors);
  for (int i = 0; i < kVisitors; ++i) {
    const auto b1 = rows("select INDEX from BASKETITEMS where BASKETID=? and PRODUCTID='b1'", {sessions[size_t(i)]});
    rows_of[size_t(i)] = {{"R1", b1.empty() ? "none" : b1[0][0]}, {"R3", row_of(sessions[size_t(i)], "b3")}};
  }
  const std::vector<std::string> raised =
      crowd("crowd-update.htm",
            "%%eval[%%basketupdate[%%var[\"R1\"], 2]]|%%eval[%%basketupdate[%%var[\"R3\"], 3]]|END", rows_of);
  int raised_b1 = 0;
  for (int i = 0; i < kVisitors; ++i) {
    const bool holder = rows_of[size_t(i)][0].second != "none";
    const std::string& p = raised[size_t(i)];
    EXPECT_TRUE(p == "1|1|END" || (holder && p == "0|1|END")) << p;
    raised_b1 += holder && p == "1|1|END";
  }
  EXPECT_EQ(raised_b1, 1);
  EXPECT_EQ(stock("b1"), 3);
  EXPECT_EQ(reserved("b1"), 4);
  EXPECT_EQ(stock("b3"), -25);
  EXPECT_EQ(reserved("b3"), 30);

  /* Round 3: everyone empties the basket; every unit comes back. */
  const std::vector<std::string> emptied =
      crowd("crowd-delete.htm", "%%eval[%%basketdelete]|END", std::vector<Fields>(kVisitors));
  for (const std::string& p : emptied) EXPECT_EQ(p, "1|END");
  EXPECT_EQ(count("BASKETITEMS"), 0);
  EXPECT_EQ(stock("b1"), 7);
  EXPECT_EQ(stock("b3"), 5);
}

QUARN_SHOP_BACKENDS(ShopBasket);

}  // namespace
}  // namespace shoptest
