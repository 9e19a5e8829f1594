/*
** The error page and the in-page alerts: exact bytes, and the escaping
** that keeps the alert's string literal and script element intact while
** the alert box shows each text as given.
*/
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cgi/errors.h"
#include "cgi/page.h"

namespace {

/* Everything the call wrote to the page. */
std::string page_of(const std::function<void()>& write) {
  // Captures cgiOut into text while write runs. The flush happens while the capture is still set,
  // so output cgiOut still holds lands in text. Resetting the capture to nullptr afterwards keeps
  // later output out of this string.
  std::string text;
  cgiOut.capture(&text);
  write();
  cgiOut.flush();
  cgiOut.capture(nullptr);
  return text;
}

// Each alert starts with this prefix. Its last two characters are a backslash and n, so the alert
// box puts the title on a line of its own above the text. kOpenDb is the prefix RuntimeError4
// uses, and kClose ends both the string literal and the script element.
const std::string kOpen = "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n";
const std::string kOpenDb = "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error - ADABAS\\n";
const std::string kClose = "\")\n</SCRIPT>\n";

TEST(HTMLError, WritesBannerAndMessageUnchanged) {
  const std::string expired =
      "Diese Sitzung ist abgelaufen !<A HREF=\"http://shop.example/\" TARGET=_parent>Zur\xFC"
      "ck zur Startseite</A>";
  // HTMLError puts the message between the banner and the closing tags byte for byte, including
  // the raw 0xFC byte and the link markup.
  EXPECT_EQ(page_of([&] { HTMLError(expired); }),
            "<HTML><BODY>\n<H2>Quarn V1.0.3.1</H2>\n<B>" + expired + "</B>\n</BODY></HTML>\n");
  /* No format interpretation, no escaping. */
  EXPECT_EQ(page_of([] { HTMLError("%s %d 100% \"x\" \\ </B>"); }),
            "<HTML><BODY>\n<H2>Quarn V1.0.3.1</H2>\n<B>%s %d 100% \"x\" \\ </B></B>\n</BODY></HTML>\n");
}

TEST(HTMLError, HtmlEscapeForOutsideText) {
  // Only &, <, > and the double quote become entities; the single quote and bytes above 0x7F pass
  // through unchanged.
  EXPECT_EQ(html_escape("a&b<c>d\"e'f\xFC"), "a&amp;b&lt;c&gt;d&quot;e'f\xFC");
  EXPECT_EQ(html_escape(""), "");
  // An input that is already an entity is escaped again, so "&amp;" grows to "&amp;amp;".
  EXPECT_EQ(html_escape("&amp;"), "&amp;amp;");
}

// One alert call and the exact page it must write; name is streamed with a failing expectation to
// tell the cases apart.
struct AlertCase {
  std::string name;
  std::function<void()> call;
  std::string expected;
};

TEST(RuntimeError, ExactAlerts) {
  // Only the characters that could end the literal or the script element are escaped. For example,
  // "x</SCRIPT>y" becomes x<\/SCRIPT>y, with a backslash only before the slash that follows "<".
  // The split cases show that escaping runs over the joined message and text, so a "<" at the end
  // of one and "/" or "!--" at the start of the next is still caught. RuntimeError3 appends the
  // number in decimal, down to LONG_MIN, and RuntimeError4 joins its two texts with an escaped
  // newline.
  const std::vector<AlertCase> cases = {
      {"todate message with %%",
       [] { RuntimeError1("%%todate[PARAMETER] - PARAMETER must be STRING"); },
       kOpen + "%%todate[PARAMETER] - PARAMETER must be STRING" + kClose},
      {"double quotes", [] { RuntimeError1("say \"hi\""); }, kOpen + "say \\\"hi\\\"" + kClose},
      {"closing script tag", [] { RuntimeError1("x</SCRIPT>y"); }, kOpen + "x<\\/SCRIPT>y" + kClose},
      {"backslash", [] { RuntimeError1("a\\b\\n"); }, kOpen + "a\\\\b\\\\n" + kClose},
      {"line ends", [] { RuntimeError1("l1\nl2\r\n"); }, kOpen + "l1\\nl2\\r\\n" + kClose},
      {"less-than without slash", [] { RuntimeError1("a<b <</ /<"); }, kOpen + "a<b <<\\/ /<" + kClose},
      {"comment opener before a script tag", [] { RuntimeError1("x <!--<script> y"); },
       kOpen + "x <\\!--<script> y" + kClose},
      {"comment opener split between message and text", [] { RuntimeError2("a<", "!--"); },
       kOpen + "a<\\!--" + kClose},
      {"other bytes unchanged", [] { RuntimeError1("\xFC%s'\t"); }, kOpen + "\xFC%s'\t" + kClose},
      {"empty", [] { RuntimeError1(""); }, kOpen + kClose},
      {"message and text",
       [] { RuntimeError2("%%include[PARAMETER] - File not found ", "/tmp/x \"1\".htm"); },
       kOpen + "%%include[PARAMETER] - File not found /tmp/x \\\"1\\\".htm" + kClose},
      {"tag split between message and text", [] { RuntimeError2("abc<", "/def"); },
       kOpen + "abc<\\/def" + kClose},
      {"negative number", [] { RuntimeError3("%%left[PARAMETER1,PARAMETER2] - bad count ", -5); },
       kOpen + "%%left[PARAMETER1,PARAMETER2] - bad count -5" + kClose},
      {"zero", [] { RuntimeError3("n=", 0); }, kOpen + "n=0" + kClose},
      {"most negative", [] { RuntimeError3("", LONG_MIN); }, kOpen + std::to_string(LONG_MIN) + kClose},
      {"escaped message and number", [] { RuntimeError3("\"q\" ", 42); }, kOpen + "\\\"q\\\" 42" + kClose},
      {"database error with LIKE pattern",
       [] { RuntimeError4("-4004 UNKNOWN TABLE NAME", "SELECT * FROM X WHERE A LIKE '%ab%'"); },
       kOpenDb + "-4004 UNKNOWN TABLE NAME\\nSELECT * FROM X WHERE A LIKE '%ab%'" + kClose},
      {"database error escapes both texts",
       [] { RuntimeError4("bad \"x\"", "UPDATE T SET A='</SCRIPT>'\nWHERE B='\\'"); },
       kOpenDb + "bad \\\"x\\\"\\nUPDATE T SET A='<\\/SCRIPT>'\\nWHERE B='\\\\'" + kClose},
  };
  for (const AlertCase& c : cases) EXPECT_EQ(page_of(c.call), c.expected) << c.name;
}

/*
** Reads the alert back as a script engine would: the literal ends at the
** first unescaped double quote, and \\ \" \n \r \/ \! stand for \ " LF CR / !.
** Returns the text the alert box shows, or "<broken>" when the page does
** not have the alert's shape.
*/
std::string alert_box_text(const std::string& page) {
  // The title is not part of the head, so it is decoded along with the text and compared in the
  // expected value.
  const std::string head = "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"";
  if (page.compare(0, head.size(), head) != 0) return "<broken>";
  std::string shown;
  size_t i = head.size();
  // The loop stops only at a double quote that no backslash consumed; escaped quotes are handled
  // in the branch below and never reach this test.
  for (; i < page.size() && page[i] != '"'; ++i) {
    if (page[i] != '\\') {
      shown.push_back(page[i]);
      continue;
    }
    // A backslash as the page's last byte leaves the literal unterminated.
    if (++i == page.size()) return "<broken>";
    switch (page[i]) {
      case 'n': shown.push_back('\n'); break;
      case 'r': shown.push_back('\r'); break;
      // Any other escaped character stands for itself, which covers \\, \", \/ and \!.
      default: shown.push_back(page[i]);
    }
  }
  // The loop stopped on the closing quote, and kClose begins with that quote. If the loop instead
  // ran off the end, substr is empty and the page is reported broken.
  if (page.substr(i) != kClose) return "<broken>";
  /* The script element must not end before its closing tag. */
  if (page.find("</") != page.size() - std::string("</SCRIPT>\n").size()) return "<broken>";
  /* Nor may a comment opener change how the browser reads the script. */
  if (page.find("<!") != std::string::npos) return "<broken>";
  return shown;
}

TEST(RuntimeError, AlertBoxShowsEveryTextAsGiven) {
  // The texts include quotes and backslashes in every order, a trailing backslash, closing tags in
  // both cases, a text that tries to end the literal and script early, comment openers, CR/LF in
  // both orders, and control and high bytes. The std::string length argument keeps the 0x01 byte.
  const std::vector<std::string> texts = {
      "plain", "\"", "\\", "\\\"", "\"\\", "</", "<//", "<</SCRIPT></script>",
      "a\r\nb\n\rc", "\\n literal", "%%x[%s] 100%", std::string("\x01\x7F\x80\xFC\xFF", 5),
      "end with backslash\\", "<", "</SCRIPT>\"); alert(\"owned", "<!--<script>", "<!<!--",
  };
  for (const std::string& t : texts) {
    // Each of the four writers must show the title, a newline and the texts exactly as passed.
    // RuntimeError2 joins its texts with nothing between them, RuntimeError3 appends the number,
    // and RuntimeError4 uses its own title and a newline between its two texts.
    EXPECT_EQ(alert_box_text(page_of([&] { RuntimeError1(t); })), "Quarn Runtime Error\n" + t) << t;
    EXPECT_EQ(alert_box_text(page_of([&] { RuntimeError2(t, t); })), "Quarn Runtime Error\n" + t + t) << t;
    EXPECT_EQ(alert_box_text(page_of([&] { RuntimeError3(t, -12); })), "Quarn Runtime Error\n" + t + "-12") << t;
    EXPECT_EQ(alert_box_text(page_of([&] { RuntimeError4(t, t); })),
              "Quarn Runtime Error - ADABAS\n" + t + "\n" + t)
        << t;
  }
}

}  // namespace
