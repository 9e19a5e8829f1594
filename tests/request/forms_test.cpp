/*
** Generated forms through the real program on both backends: the input
** element %%[T].inputfield writes for each column kind (values escaped for
** HTML), selection lists chosen by the form entry CATEGORY, saving a form
** with %%dbsaveform and searching with %%[T].searchform, and the messages
** for columns those two cannot handle.
*/
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/request/shop_fixture.h"

namespace shoptest {
namespace {

/* The page text of a run-time error report with this message. */
std::string alert(const std::string& message) {
  return "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n" + message + "\")\n</SCRIPT>\n";
}

class Forms : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // DATA is of a kind forms cannot handle on both backends.
    exec(std::string("CREATE TABLE ITEMS (INDEX VARCHAR(24) NOT NULL UNIQUE, NAME VARCHAR(20), QTY INTEGER, "
                     "PRICE DOUBLE PRECISION, ACTIVE BOOLEAN, COLOR VARCHAR(10), BORN DATE, DATA ") +
         (postgres() ? "BYTEA" : "BLOB") + ")");
  }

  /* Runs template text with the given form entries; returns the page after the header. */
  std::string page(const std::string& text, const std::vector<std::pair<std::string, std::string>>& entries = {}) {
    static int serial = 0;
    const std::string name = "f" + std::to_string(++serial) + ".htm";
    put_template(name, text);
    std::vector<std::pair<std::string, std::string>> fields = {{"HTML", name}};
    fields.insert(fields.end(), entries.begin(), entries.end());
    const CgiResult res = run(CgiRequest::get(form_encode(fields)));
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out.substr(0, kHeader.size()), kHeader) << res.out;
    return res.out.size() >= kHeader.size() ? res.out.substr(kHeader.size()) : res.out;
  }

  /* The INDEX of every row a search form finds, in result order, as "k;k;". */
  std::string search(const std::vector<std::pair<std::string, std::string>>& entries) {
    return page(
        "%%eval[%%[S].searchform[\"ITEMS\"]]:"
        "%%WHILE[NOT %%[S].eof]%%[S].[INDEX];%%eval[%%[S].next];%%WEND",
        entries);
  }
};

TEST_P(Forms, InputElementOfEachKind) {
  exec("INSERT INTO ITEMS (INDEX, NAME, QTY, PRICE, ACTIVE, COLOR, BORN) "
       "VALUES ('k\"<1 onclick=x', 'a\"b<c>&d', 5, 2.5, TRUE, 'red', '1999-12-31')");
  exec("INSERT INTO ITEMS (INDEX, NAME, QTY, PRICE, ACTIVE) VALUES ('2', 'x', -7, 0.125, FALSE)");
  const std::string fields =
      "%%[T].inputfield[1]|%%[T].inputfield[2]|%%[T].inputfield[3]|%%[T].inputfield[4]|"
      "%%[T].inputfield[5]|%%[T].inputfield[7]|%%[T].inputfield[8]|%%eval[%%[T].inputfield[9]]";
  EXPECT_EQ(page("%%[T].select[\"select * from ITEMS where INDEX <> '2'\"]" + fields),
            "<INPUT TYPE=HIDDEN NAME=\"INDEX\" VALUE=\"k&quot;&lt;1 onclick=x\">\n<B>automatic</B>|"
            "<INPUT TYPE=TEXT NAME=\"NAME\" VALUE=\"a&quot;b&lt;c&gt;&amp;d\" MAXLENGTH=19>\n|"
            "<INPUT TYPE=TEXT NAME=\"QTY\" VALUE=5 MAXLENGTH=18>\n|"
            "<INPUT TYPE=TEXT NAME=\"PRICE\" VALUE=2.500000 MAXLENGTH=18>\n|"
            "<SELECT NAME=\"ACTIVE\">\n<OPTION SELECTED>TRUE</OPTION>\n<OPTION >FALSE</OPTION>\n</SELECT>\n|"
            "<B>UNKNOWN DATATYPE</B>|<B>UNKNOWN DATATYPE</B>|0");
  EXPECT_EQ(page("%%[T].select[\"select * from ITEMS where INDEX = '2'\"]"
                 "%%[T].inputfield[3]|%%[T].inputfield[4]|%%eval[%%[T].inputfield[5]]"),
            "<INPUT TYPE=TEXT NAME=\"QTY\" VALUE=-7 MAXLENGTH=18>\n|"
            "<INPUT TYPE=TEXT NAME=\"PRICE\" VALUE=0.125000 MAXLENGTH=18>\n|"
            "<SELECT NAME=\"ACTIVE\">\n<OPTION >TRUE</OPTION>\n<OPTION SELECTED>FALSE</OPTION>\n</SELECT>\n1");
}

TEST_P(Forms, LongTextColumnGivesATextArea) {
  if (postgres()) GTEST_SKIP() << "PostgreSQL has no column type that is described as a long text";
  exec("CREATE TABLE NOTES (INDEX VARCHAR(24), BODY CLOB)");
  exec("INSERT INTO NOTES VALUES ('1', 'one \"two\" <three> & four')");
  EXPECT_EQ(page("%%[N].select[\"select BODY from NOTES\"]%%eval[%%[N].inputfield[1]]"),
            "<TEXTAREA NAME=\"BODY\" ROWS=3 COLS=30 WRAP=VIRTUAL>"
            "one &quot;two&quot; &lt;three&gt; &amp; four</TEXTAREA>\n1");
}

TEST_P(Forms, SelectionListForTheCategory) {
  exec("INSERT INTO ITEMS (INDEX, NAME, COLOR) VALUES ('1', 'shoe', 'blue')");
  exec("INSERT INTO LISTS VALUES ('L1', 'Shoes', 'COLOR')");
  exec("INSERT INTO LISTITEMS VALUES ('L1', 'Red', 'red')");
  exec("INSERT INTO LISTITEMS VALUES ('L1', 'Blue <b>\"', 'blue')");
  exec("INSERT INTO LISTITEMS VALUES ('L1', 'Odd', 'o\"<&')");
  // A list for INDEX, too: INDEX is always the hidden field.
  exec("INSERT INTO LISTS VALUES ('L2', 'Shoes', 'INDEX')");
  exec("INSERT INTO LISTITEMS VALUES ('L2', 'One', '1')");
  const std::string text =
      "%%[T].select[\"select INDEX, NAME, COLOR from ITEMS\"]"
      "%%[T].inputfield[1]|%%[T].inputfield[2]|%%[T].inputfield[3]";
  const std::string index = "<INPUT TYPE=HIDDEN NAME=\"INDEX\" VALUE=\"1\">\n<B>automatic</B>|";
  const std::string name = "<INPUT TYPE=TEXT NAME=\"NAME\" VALUE=\"shoe\" MAXLENGTH=19>\n|";

  const std::string listed = page(text, {{"CATEGORY", "Shoes"}});
  // The list query has no order: the options may come in any order.
  std::vector<std::string> options = {"<OPTION VALUE=\"red\">Red</OPTION>",
                                      "<OPTION VALUE=\"blue\" SELECTED>Blue &lt;b&gt;&quot;</OPTION>",
                                      "<OPTION VALUE=\"o&quot;&lt;&amp;\">Odd</OPTION>"};
  std::sort(options.begin(), options.end());
  bool matched = false;
  do {
    std::string all;
    for (const std::string& o : options) all += o;
    matched = matched || listed == index + name + "<SELECT NAME=\"COLOR\" SIZE=1>\n" + all + "</SELECT>";
  } while (std::next_permutation(options.begin(), options.end()));
  EXPECT_TRUE(matched) << listed;

  // Without CATEGORY, or for a category without a list for the column: the text input.
  const std::string plain = index + name + "<INPUT TYPE=TEXT NAME=\"COLOR\" VALUE=\"blue\" MAXLENGTH=9>\n";
  EXPECT_EQ(page(text), plain);
  EXPECT_EQ(page(text, {{"CATEGORY", "Hats"}}), plain);
}

TEST_P(Forms, SaveForm) {
  exec("INSERT INTO ITEMS (INDEX, NAME, QTY, PRICE, ACTIVE) VALUES ('77', 'old', 3, 1.0, TRUE)");
  exec("INSERT INTO ITEMS (INDEX, NAME, QTY, PRICE, ACTIVE) VALUES ('78', 'other', 4, 2.0, TRUE)");
  const std::string text = "%%eval[%%dbsaveform[\"ITEMS\"]]";

  EXPECT_EQ(page(text, {{"INDEX", "77"}, {"NAME", "O'Neil"}, {"PRICE", "12,50"}, {"ACTIVE", "FALSE"}}), "1");
  const std::vector<db::Row> saved = rows("select INDEX, NAME, QTY, PRICE, ACTIVE from ITEMS order by INDEX");
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], (db::Row{"77", "O'Neil", "3", "12.5", "0"}));
  EXPECT_EQ(saved[1], (db::Row{"78", "other", "4", "2", "1"}));

  // Anything but exactly FALSE is TRUE; integers are numbers.
  EXPECT_EQ(page(text, {{"INDEX", "77"}, {"QTY", " -12 "}, {"ACTIVE", "false"}}), "1");
  EXPECT_EQ(value("select QTY from ITEMS where INDEX = '77'"), "-12");
  EXPECT_EQ(value("select ACTIVE from ITEMS where INDEX = '77'"), "1");

  // A column the form cannot handle is reported and left out; the others are saved.
  EXPECT_EQ(page(text, {{"INDEX", "77"}, {"DATA", "zz"}, {"NAME", "Neu"}}),
            alert("DBSaveForm unsupported typ of column DATA") + "1");
  EXPECT_EQ(value("select NAME from ITEMS where INDEX = '77'"), "Neu");

  // A text that is not a number: the update fails and changes nothing.
  for (const auto& [column, entry] : std::vector<std::pair<std::string, std::string>>{
           {"QTY", "abc"}, {"QTY", "1.5"}, {"PRICE", "1,2,3"}, {"QTY", "1; drop table ITEMS"}}) {
    const std::string out = page(text, {{"INDEX", "77"}, {"NAME", "changed"}, {column, entry}});
    EXPECT_NE(out.find("Quarn Runtime Error - ADABAS"), std::string::npos) << column << "=" << entry << ": " << out;
    EXPECT_EQ(out.back(), '0') << out;
    EXPECT_EQ(value("select NAME from ITEMS where INDEX = '77'"), "Neu");
  }

  // Nothing to set: the statement is incomplete and reported.
  const std::string none = page(text, {{"OTHER", "1"}});
  EXPECT_NE(none.find("Quarn Runtime Error - ADABAS"), std::string::npos) << none;
  EXPECT_EQ(none.back(), '0');

  // A table name that is not a plain identifier runs nothing.
  EXPECT_EQ(page("%%eval[%%dbsaveform[\"ITEMS where 1=1; --\"]]", {{"INDEX", "78"}, {"NAME", "x"}}), "0");
  EXPECT_EQ(value("select NAME from ITEMS where INDEX = '78'"), "other");
}

TEST_P(Forms, SearchForm) {
  exec("INSERT INTO ITEMS (INDEX, NAME, QTY, PRICE, ACTIVE) VALUES ('1', 'M\xFCller', 1, 1.5, TRUE)");
  exec("INSERT INTO ITEMS (INDEX, NAME, QTY, PRICE, ACTIVE) VALUES ('2', 'Mueller', 2, 2.5, TRUE)");
  exec("INSERT INTO ITEMS (INDEX, NAME, QTY, PRICE, ACTIVE) VALUES ('3', 'Hans M\xDCLLER', 3, 12.5, FALSE)");
  exec("INSERT INTO ITEMS (INDEX, NAME, QTY, PRICE, ACTIVE) VALUES ('4', 'm\xFCller\xE9', 4, 4.5, TRUE)");
  exec("INSERT INTO ITEMS (INDEX, NAME, QTY, PRICE, ACTIVE) VALUES ('5', 'Schmidt', 5, 5.5, TRUE)");
  exec("INSERT INTO ITEMS (INDEX, QTY, PRICE, ACTIVE) VALUES ('6', 6, 6.5, TRUE)");

  const struct {
    std::vector<std::pair<std::string, std::string>> entries;
    const char* found;
  } cases[] = {
      {{{"NAME", "m\xFCller"}}, "1:1;1;3;1;4;0;"},
      {{{"NAME", "m\xFCller\xC9"}}, "0:"},  // only a-z and the three umlauts change case
      {{{"NAME", "ller\xE9"}}, "1:4;0;"},
      {{{"NAME", "m\xFCller"}, {"QTY", ""}}, "1:1;1;3;1;4;0;"},  // an empty number adds no condition
      {{{"NAME", "schm"}, {"QTY", "2"}}, "1:2;1;5;0;"},
      {{{"PRICE", "12,5"}}, "1:3;0;"},
      {{{"ACTIVE", "FALSE"}}, "1:3;0;"},
      {{{"NAME", ""}}, "1:1;1;2;1;3;1;4;1;5;0;"},  // every row with a name
      {{{"NAME", "O'Neil"}}, "0:"},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.entries), c.found) << c.entries[0].first << "=" << c.entries[0].second;

  // A column the form cannot handle is reported; the search runs with the others.
  EXPECT_EQ(search({{"DATA", "x"}, {"QTY", "5"}}), alert("DBSearchForm unsupported typ of column DATA") + "1:5;0;");

  // No condition at all, or a number that is not one: the query fails and is reported.
  for (const auto& entries : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"OTHER", "x"}}, {{"QTY", "abc"}}, {{"QTY", "1 or 1=1"}}}) {
    const std::string out = search(entries);
    EXPECT_NE(out.find("Quarn Runtime Error - ADABAS"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 2), "0:") << out;
  }

  EXPECT_EQ(page("%%eval[%%[S].searchform[\"ITEMS x\"]]", {{"QTY", "1"}}), "0");
}

QUARN_SHOP_BACKENDS(Forms);

}  // namespace
}  // namespace shoptest
