/*
** The catalog browser through whole requests: product and category lists
** with their offsets and limits, column lookups, paging links, detail
** links, the messages, and table names that must not reach SQL.
**
** Every page runs as the template list.htm in a session of its own, so
** links carry HTML=list%2Ehtm ("." is below "0" and gets encoded) and the
** session's key (decimal digits, unchanged by the encoding).
*/
#include <optional>

#include "tests/request/shop_data.h"
#include "tests/support/pcode_asm.h"
#include "vm/disasm.h"

namespace shoptest {
namespace {

class ShopCatalog : public ShopData {
 protected:
  void SetUp() override {
    ShopData::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session_ = new_session();
    ASSERT_FALSE(session_.empty());
  }

  /* Runs text as the page list.htm with the session and the fields; the page after the header. */
  std::string show(const std::string& text, const Fields& fields = {}) { return run_page("list.htm", text, fields); }

  /* Runs a hand-made program (a p-code listing) as the page prog.p. */
  std::string show_program(const std::string& listing) {
    return run_page("prog.p", pcode::build_image(pcode::assemble(listing)), {});
  }

  /* <A HREF="/cgi-bin/quarn?HTML=list%2Ehtm&QNSI=offset&ID=session&CATEGORY=category">text</A> */
  std::string product_paging(long offset, const std::string& category, const std::string& text) const {
    return "<A HREF=\"" + std::string(kCgiBin) + "?HTML=list%2Ehtm&QNSI=" + std::to_string(offset) + "&ID=" + session_ +
           "&CATEGORY=" + category + "\">" + text + "</A>";
  }
  std::string catalog_paging(long offset, const std::string& parent, const std::string& text) const {
    return "<A HREF=\"" + std::string(kCgiBin) + "?HTML=list%2Ehtm&QNCI=" + std::to_string(offset) + "&ID=" + session_ +
           "&QNCP=" + parent + "\">" + text + "</A>";
  }
  /* The detail links, with the page already encoded. */
  std::string product_link(const std::string& page, const std::string& category, const std::string& index) const {
    return std::string(kCgiBin) + "?HTML=" + page + "&ID=" + session_ + "&CATEGORY=" + category + "&INDEX=" + index;
  }
  std::string catalog_link(const std::string& page, const std::string& name, const std::string& index) const {
    return std::string(kCgiBin) + "?HTML=" + page + "&ID=" + session_ + "&CATEGORY=" + name + "&QNCP=" + index;
  }

  std::string session_;

  std::string run_page(const std::string& name, const std::string& text, const Fields& fields) {
    return named_page(name, text, fields, session_);
  }
};

/* Each row's pass number and INDEX, then the two paging builtins' links and results. */
const std::string kBooksPage =
    "%%PRODUCTLIST[\"BOOKS\",LIMIT]%%PRODUCTVALUE:%%PRODUCT.[INDEX];%%PRODUCTEND"
    "|%%eval[%%productnext[\"weiter\"]]|%%eval[%%productprev[\"zur\xFC"
    "ck\"]]";

std::string books_page(int limit) {
  std::string page = kBooksPage;
  page.replace(page.find("LIMIT"), 5, std::to_string(limit));
  return page;
}

TEST_P(ShopCatalog, ProductListOffsetsLimitsAndPagingLinks) {
  struct Case {
    std::optional<std::string> qnsi; /* nothing: no QNSI in the request */
    int limit;
    std::string rows;
    long next; /* offset of the next link; -1: none */
    long prev; /* offset of the previous link; -1: none */
  };
  const Case cases[] = {
      /* The offset: absent, empty or not a number starts at the first row (b4 is inactive). */
      {std::nullopt, 10, "1:b1;2:b2;3:b3;", -1, -1},
      {"", 10, "1:b1;2:b2;3:b3;", -1, -1},
      {"abc", 10, "1:b1;2:b2;3:b3;", -1, -1},
      {"-2", 10, "1:b1;2:b2;3:b3;", -1, -1},
      {"1", 10, "1:b2;2:b3;", -1, -1},
      {" 2x", 10, "1:b3;", -1, -1},
      /* At or beyond the last row: nothing, and no next link. */
      {"3", 10, "", -1, -1},
      {"7", 10, "", -1, -1},
      {"5", 10, "", -1, -1},
      {"10", 10, "", -1, 0},
      /* The limit: a row more than shown gives a next link; exactly as many rows give none. */
      {std::nullopt, 2, "1:b1;2:b2;", 2, -1},
      {std::nullopt, 3, "1:b1;2:b2;3:b3;", -1, -1},
      {"1", 2, "1:b2;2:b3;", -1, -1},
      {"1", 1, "1:b2;", 2, 0},
      {"2", 2, "1:b3;", -1, 0},
      {"4", 2, "", -1, 2},
  };
  for (const Case& c : cases) {
    Fields fields;
    if (c.qnsi) fields.emplace_back("QNSI", *c.qnsi);
    const std::string next = c.next < 0 ? "0" : product_paging(c.next, "BOOKS", "weiter") + "1";
    const std::string prev = c.prev < 0 ? "0"
                                        : product_paging(c.prev, "BOOKS",
                                                         "zur\xFC"
                                                         "ck") +
                                              "1";
    EXPECT_EQ(show(books_page(c.limit), fields), c.rows + "|" + next + "|" + prev)
        << "QNSI " << c.qnsi.value_or("(none)") << ", limit " << c.limit;
  }
}

TEST_P(ShopCatalog, ProductLookups) {
  EXPECT_EQ(show("%%PRODUCTLIST[\"BOOKS\",2][%%PRODUCT.[NOSUCHCOLUMN]]%%PRODUCT.[name] %%PRODUCT.[PRICE] "
                 "%%PRODUCT.[SHORTDESCR];%%PRODUCTEND"),
            "[]Faust 19,99 Teil 1;[]R\xE4uber 10,00 Drama;");
  /* Outside any list slot 5 still holds the last row of the list. */
  EXPECT_EQ(show("%%PRODUCTLIST[\"MUSIC\",5]%%PRODUCTEND%%PRODUCT.[NAME]"), "Requiem");
}

TEST_P(ShopCatalog, TableNamesThatAreNotPlainIdentifiersListNothingAndRunNothing) {
  /* Each of these would list rows or change the shop if it reached SQL. */
  for (const std::string table : {"BOOKS b", "BOOKS where 1=1 or INDEX", "MUSIC;delete from BOOKS", "1BOOKS", ""}) {
    EXPECT_EQ(show("%%PRODUCTLIST[\"" + table +
                   "\",10]%%PRODUCT.[INDEX];%%PRODUCTEND|%%eval[%%productnext[\"n\"]]|"
                   "%%PRODUCTLINK|"),
              "|0||")
        << table;
  }
  EXPECT_EQ(count("BOOKS"), 4);
  EXPECT_EQ(count("MUSIC"), 1);
}

TEST_P(ShopCatalog, PagingLinksTakeTheirPartsFromTheRequest) {
  /* Without a list the links use the request's offset, length and category (encoded); prev ignores the cursor. */
  EXPECT_EQ(show("%%eval[%%productprev[\"p\"]]", {{"QNSI", "10"}, {"QNSL", "5"}, {"CATEGORY", "A B&C"}}),
            product_paging(5, "A%20B%26C", "p") + "1");
  EXPECT_EQ(show("%%eval[%%catalogprev[\"p\"]]", {{"QNCI", "4"}, {"QNCL", "3"}, {"QNCP", "1 2"}}),
            catalog_paging(1, "1%202", "p") + "1");
  EXPECT_EQ(show("%%eval[%%productprev[\"p\"]]", {{"QNSI", "4"}, {"QNSL", "5"}}), "0");
  /* The list's own CATEGORY and QNSL shadow the request's. */
  EXPECT_EQ(show("%%PRODUCTLIST[\"BOOKS\",1]%%PRODUCTEND%%eval[%%productnext[\"n\"]]",
                 {{"QNSI", "1"}, {"QNSL", "7"}, {"CATEGORY", "MUSIC"}}),
            product_paging(2, "BOOKS", "n") + "1");
}

TEST_P(ShopCatalog, ProductLinks) {
  /* b1's TEMPLATE 1 is product.htm, b3's 3 pay/invoice.htm; b2 has none and links to the current page. */
  exec("update BOOKS set TEMPLATE='3' where INDEX='b3'");
  EXPECT_EQ(show("%%PRODUCTLIST[\"BOOKS\",10]%%PRODUCTLINK\n%%PRODUCTEND"),
            product_link("product%2Ehtm", "BOOKS", "b1") + "\n" + product_link("list%2Ehtm", "BOOKS", "b2") + "\n" +
                product_link("pay%2Finvoice%2Ehtm", "BOOKS", "b3") + "\n");
  /* After the list QNPINDEX names the last row shown, or the row after it when the limit stopped the list. */
  EXPECT_EQ(show("%%PRODUCTLIST[\"BOOKS\",10]%%PRODUCTEND%%PRODUCTLINK"),
            product_link("pay%2Finvoice%2Ehtm", "BOOKS", "b3"));
  EXPECT_EQ(show("%%PRODUCTLIST[\"BOOKS\",1]%%PRODUCTEND%%PRODUCTLINK"), product_link("list%2Ehtm", "BOOKS", "b2"));

  /* A product table without a TEMPLATE column links to the current page too. */
  exec("create table PLAIN (INDEX VARCHAR(24), ACTIVE BOOLEAN, priority INTEGER)");
  exec("insert into PLAIN (INDEX, ACTIVE, priority) values ('x1', TRUE, 1)");
  EXPECT_EQ(show("%%PRODUCTLIST[\"PLAIN\",1]%%PRODUCTLINK%%PRODUCTEND"), product_link("list%2Ehtm", "PLAIN", "x1"));

  /* From the request alone; CATEGORY is cut to 19 characters here. */
  exec("create table LONG_CATEGORY_NAME1 (INDEX VARCHAR(24), TEMPLATE VARCHAR(24))");
  exec("insert into LONG_CATEGORY_NAME1 (INDEX, TEMPLATE) values ('k 1', '1')");
  struct Case {
    Fields fields;
    std::string link;
  };
  const Case cases[] = {
      {{{"CATEGORY", "BOOKS"}, {"QNPINDEX", "b1"}}, product_link("product%2Ehtm", "BOOKS", "b1")},
      {{{"CATEGORY", "LONG_CATEGORY_NAME1_AND_MORE"}, {"QNPINDEX", "k 1"}},
       product_link("product%2Ehtm", "LONG_CATEGORY_NAME1", "k%201")},
      {{{"QNPINDEX", "b1"}}, ""},                               /* no CATEGORY */
      {{{"CATEGORY", ""}, {"QNPINDEX", "b1"}}, ""},             /* names no table */
      {{{"CATEGORY", "BOOKS b"}, {"QNPINDEX", "b1"}}, ""},      /* not a plain identifier */
      {{{"CATEGORY", "BOOKS"}, {"QNPINDEX", "b9"}}, ""},        /* no such row */
      {{{"CATEGORY", "BOOKS"}, {"QNPINDEX", "' or ''='"}}, ""}, /* a bound value, not SQL */
  };
  for (const Case& c : cases) EXPECT_EQ(show("[%%PRODUCTLINK]", c.fields), "[" + c.link + "]") << c.link;
}

TEST_P(ShopCatalog, CategoryLists) {
  /* INDEX 10 is at the boundary: only NUM(INDEX) > 10 is listed. */
  exec(
      "insert into PRODUCTCATEGORIES (INDEX, NAMEOFCATEGORY, PARENT, ACTIVE, priority, TEMPLATE) values "
      "('10', 'TEN', '0', TRUE, 0, ''), ('100', 'LAST', '0', TRUE, 9, '')");
  const std::string rows = "%%CATALOGVALUE:%%CATALOG.[NAMEOFCATEGORY][%%CATALOG.[NOSUCHCOLUMN]];%%CATALOGEND";
  struct Case {
    std::string list;
    Fields fields;
    std::string shown;
  };
  const Case cases[] = {
      /* Parent QNCP, "0" when absent or empty; HIDDEN (7), TEN (10) and the inactive OLD are never listed. */
      {"%%CATALOGLIST[5]", {}, "1:BOOKS[];2:MUSIC[];3:LAST[];"},
      {"%%CATALOGLIST[5]", {{"QNCP", ""}}, "1:BOOKS[];2:MUSIC[];3:LAST[];"},
      {"%%CATALOGLIST[5]", {{"QNCP", "11"}}, "1:NOVELS[];"},
      {"%%CATALOGLIST[2]", {}, "1:BOOKS[];2:MUSIC[];"},
      {"%%CATALOGLIST[5]", {{"QNCI", "1"}}, "1:MUSIC[];2:LAST[];"},
      {"%%CATALOGLIST[5]", {{"QNCI", "3"}}, ""},
      {"%%CATALOGLIST[5]", {{"QNCP", "99"}}, ""},
      /* A STRING first argument (a literal is not allowed there) is the parent, whatever QNCP says; the limit is the
         second argument. */
      {"%%CATALOGLIST[%%eval[\"11\"],5]", {{"QNCP", "0"}}, "1:NOVELS[];"},
      {"%%CATALOGLIST[%%eval[\"0\"],1]", {{"QNCP", "11"}}, "1:BOOKS[];"},
      {"%%CATALOGLIST[%%eval[\"' or ''='\"],5]", {}, ""},
      /* Limit 0: the body never runs. */
      {"%%CATALOGLIST[]", {}, ""},
      {"%%CATALOGLIST[%%eval[\"0\"]]", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.list + rows, c.fields), c.shown) << c.list;
}

TEST_P(ShopCatalog, CategoryPagingLinks) {
  const std::string page =
      "%%CATALOGLIST[@]%%CATALOG.[INDEX];%%CATALOGEND|%%eval[%%catalognext[\"n\"]]|"
      "%%eval[%%catalogprev[\"p\"]]";
  auto with = [&](const std::string& list) {
    std::string p = page;
    return p.replace(p.find("@"), 1, list);
  };
  /* The links carry the request's QNCP (here none), not the parent a list argument named. */
  EXPECT_EQ(show(with("1")), "11;|" + catalog_paging(1, "", "n") + "1|0");
  EXPECT_EQ(show(with("1"), {{"QNCI", "1"}, {"QNCP", "0"}}), "12;|0|" + catalog_paging(0, "0", "p") + "1");
  EXPECT_EQ(show(with("2")), "11;12;|0|0");
  EXPECT_EQ(show(with("%%eval[\"0\"],1"), {{"QNCP", "11"}}), "11;|" + catalog_paging(1, "11", "n") + "1|0");
  /* A list of limit 0 still writes its length (0) and selects its rows. */
  EXPECT_EQ(show(with(""), {{"QNCI", "1"}, {"QNCL", "2"}}),
            "|" + catalog_paging(1, "", "n") + "1|" + catalog_paging(1, "", "p") + "1");
}

TEST_P(ShopCatalog, CategoryLinks) {
  exec(
      "insert into PRODUCTCATEGORIES (INDEX, NAMEOFCATEGORY, PARENT, ACTIVE, priority, TEMPLATE) values "
      "('31', 'NEW BOOKS', '0', TRUE, 9, '4')");
  /* BOOKS has TEMPLATE 2 (category.htm); MUSIC none; the name with a space is encoded. */
  EXPECT_EQ(show("%%CATALOGLIST[5]%%CATALOGLINK\n%%CATALOGEND"),
            catalog_link("category%2Ehtm", "BOOKS", "11") + "\n" + catalog_link("list%2Ehtm", "MUSIC", "12") + "\n" +
                catalog_link("pay%2Fcard%2Ehtm", "NEW%20BOOKS", "31") + "\n");
  /* A list that shows nothing still names its first row. */
  EXPECT_EQ(show("%%CATALOGLIST[]%%CATALOGEND%%CATALOGLINK"), catalog_link("category%2Ehtm", "BOOKS", "11"));
  /* From the request alone. */
  EXPECT_EQ(show("[%%CATALOGLINK]", {{"QNCINDEX", "21"}}), "[" + catalog_link("list%2Ehtm", "NOVELS", "21") + "]");
  EXPECT_EQ(show("[%%CATALOGLINK]", {{"QNCINDEX", "99"}}), "[]");
  EXPECT_EQ(show("[%%CATALOGLINK]"), "[]");
}

TEST_P(ShopCatalog, Messages) {
  EXPECT_EQ(show("%%eval[%%productnext[1]]%%eval[%%productprev[1]]%%eval[%%catalognext[2]]"
                 "%%eval[%%catalogprev[2]]",
                 {{"QNSI", "10"}, {"QNCI", "10"}}),
            alert("%%productnext[PARAMETER] - PARAMETER must be STRING") + "0" +
                alert("%%productprev[PARAMETER] - PARAMETER must be STRING") + "0" +
                alert("%%catalognext[PARAMETER] - PARAMETER must be STRING") + "0" +
                alert("%%catalogprev[PARAMETER] - PARAMETER must be STRING") + "0");
  /* The lookups always get a name from the compiler; a hand-made program passes a number. */
  for (const auto& [lookup, message] :
       {std::pair<std::string, std::string>{"product_lookup", "%%product[FIELDNAME] - FIELDNAME must be NAME"},
        {"catalog_lookup", "%%catalog.[FIELDNAME] - FIELDNAME must be NAME"}}) {
    EXPECT_EQ(show_program("labels 0\npush.i 5\npush.i 1\npush.s \"" + lookup + "\"\ncall\nprint\nexit\n"),
              alert(message))
        << lookup;
  }
}

QUARN_SHOP_BACKENDS(ShopCatalog);

}  // namespace
}  // namespace shoptest
