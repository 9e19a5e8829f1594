/*
** The text and number builtins in a real request: the program as a web
** server runs it, with the digest library and the page writer it links,
** and file inclusion relative to the program's working directory.
*/
#include <string>

#include "tests/request/shop_fixture.h"

namespace shoptest {
namespace {

class RequestStrings : public ShopTest {};

std::string alert(const std::string& message) {
  return "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n" + message + "\")\n</SCRIPT>\n";
}

TEST_P(RequestStrings, TemplatePages) {
  const struct {
    const char* tmpl;
    std::string page;
  } cases[] = {
      {"%%upper[\"stra\xDF" "e m\xFC" "ller\"]|%%lower[\"\xC4\xD6\xDC\"]", "STRA\xDF" "E M\xDC" "LLER|\xE4\xF6\xFC"},
      {"%%left[\"abc\",2]|%%right[\"abc\",2]|%%mid[\"abcdef\",2,3]|%%pos[\"abc\",\"\"]|%%filter[\"a-b--c\",\"--\"]",
       "ab|bc|bcd|4|a-bc"},
      {"%%tofloat[\"1.234,56\"]|%%toint[\"12abc\"]|%%showfloat[\"2\",3]|%%round[10.0,2]", "1,23|12|2,000|10,05"},
      // md5sum: "abc" 900150983cd24fb0d6963f7d28e17f72, "" d41d8cd98f00b204e9800998ecf8427e
      {"%%crypt[\"abc\"]|%%crypt[\"\"]|",
       "\x90\x01P\x98<\xD2O\xB0\xD6\x96?}(\xE1\x7Fr|\xD4\x1D\x8C\xD9\x8F|"},
      {"a%%length[5]b", "a" + alert("%%length[PARAMETER] - PARAMETER must be STRING") + "b"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "t" + std::to_string(++n) + ".htm"; /* a fresh template each time */
    put_template(name, c.tmpl);
    const CgiResult res = run(CgiRequest::get("HTML=" + name));
    EXPECT_EQ(res.status, 0) << c.tmpl << "\n" << res.err;
    EXPECT_EQ(res.out, kHeader + c.page) << c.tmpl;
  }
}

TEST_P(RequestStrings, IncludeIsRelativeToTheWorkingDirectory) {
  put_template("t.htm", "[%%include[\"parts/head.htm\"]][%%include[\"parts/none.htm\"]]");
  CgiRequest r = CgiRequest::get("HTML=t.htm");
  r.files.push_back({"parts/head.htm", "<b>Gr\xFC\xDF" "e</b>\n%%eval[1]\n"});
  const CgiResult res = run(r);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader + "[<b>Gr\xFC\xDF" "e</b>\n%%eval[1]\n][" +
                         alert("%%include[PARAMETER] - File not found parts/none.htm") + "]");
}

}  // namespace

QUARN_SHOP_BACKENDS(RequestStrings);

}  // namespace shoptest
