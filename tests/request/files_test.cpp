/*
** File objects through the real program: %%[F].fileopen and the other file
** methods in templates, the files they leave in the working directory,
** reading to the end of a file (the extra empty pass of an eof loop), and
** every message of the methods as the page shows it.
*/
#include <gtest/gtest.h>

#include <string>

#include "tests/support/cgi_run.h"

namespace {

const std::string kHeader = "Content-type: text/html\n\n";

/* The page text of a run-time error report with this message. */
std::string alert(const std::string& message) {
  return "\n<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Quarn Runtime Error\\n" + message + "\")\n</SCRIPT>\n";
}

/*
** Runs template text in a small shop of its own (each text under a new
** name, so no compiled page of an earlier text is reused); extra files go
** into the working directory.
*/
CgiResult run_template(CgiSandbox& box, const std::string& text,
                       const std::vector<std::pair<std::string, std::string>>& files = {}) {
  static int serial = 0;
  const std::string name = "t" + std::to_string(++serial) + ".htm";
  box.put_file(name, text);
  CgiRequest request = CgiRequest::get("HTML=" + name);
  request.files = files;
  return box.run(request);
}

TEST(FileObjects, TwoLineFileReadToTheEnd) {
  CgiSandbox box;
  box.make_shop();
  const std::vector<std::pair<std::string, std::string>> two = {{"two.txt", "alpha\nbeta\n"}};

  // Step by step: the end is seen only after a read that found nothing.
  CgiResult res = run_template(box,
                               "%%eval[%%[F].fileopen[\"two.txt\", \"r\"]]\n"
                               "(%%[F].filereadline)(%%[F].filereadline)%%eval[%%[F].fileeof]"
                               "(%%[F].filereadline)%%eval[%%[F].fileeof]",
                               two);
  EXPECT_EQ(res.out, kHeader + "1\n(alpha\n)(beta\n)0()1") << res.err;

  // A loop on fileeof therefore runs once more with an empty line.
  res = run_template(box,
                     "%%eval[%%[F].fileopen[\"two.txt\", \"r\"]]\n"
                     "%%WHILE[NOT %%[F].fileeof]<%%[F].filereadline>%%WEND",
                     two);
  EXPECT_EQ(res.out, kHeader + "1\n<alpha\n><beta\n><>") << res.err;
}

TEST(FileObjects, WritesValuesAndKeepsTheFileAtTheEnd) {
  CgiSandbox box;
  box.make_shop();
  // No fileclose: the process's exit writes the buffered data out.
  const CgiResult res = run_template(box,
                                     "%%eval[%%[Out].fileopen[\"out.txt\", \"w\"]]"
                                     "%%eval[%%[Out].filewriteline[42]]"
                                     "%%eval[%%[Out].filewrite[2.5]]"
                                     "%%eval[%%[Out].filewrite[\"|abc\"]]"
                                     "%%eval[%%[Out].filewriteline[7 - 10]]");
  EXPECT_EQ(res.out, kHeader + "11111") << res.err;
  EXPECT_EQ(res.file("out.txt"), "42\n2.500000|abc-3\n");
}

TEST(FileObjects, ReopenCloseAndNames) {
  CgiSandbox box;
  box.make_shop();
  // The second open under the same name closes the first file, whose data is then in it to read back.
  CgiResult res = run_template(box,
                               "%%eval[%%[F].fileopen[\"a.txt\", \"w\"]]%%eval[%%[F].filewrite[\"first\"]]"
                               "%%eval[%%[F].fileopen[\"a.txt\", \"r\"]](%%[F].filereadline)");
  EXPECT_EQ(res.out, kHeader + "111(first)") << res.err;

  // Log and LOG are one object; after fileclose nothing can be written.
  res = run_template(box,
                     "%%eval[%%[Log].fileopen[\"log.txt\", \"a\"]]%%eval[%%[LOG].filewrite[\"x\"]]"
                     "%%eval[%%[log].fileclose]%%eval[%%[Log].filewrite[\"y\"]]");
  EXPECT_EQ(res.out, kHeader + "111" + alert("%%[FILE].filewrite[PARAMETER] - No open file for FILE Log") + "0")
      << res.err;
  EXPECT_EQ(res.file("log.txt"), "x");

  // A path that cannot be opened: false without a message, and the object has no stream.
  res = run_template(box,
                     "%%eval[%%[In].fileopen[\"missing.txt\", \"r\"]][%%eval[%%[In].filereadline]]"
                     "%%eval[%%[In].fileeof]");
  EXPECT_EQ(res.out, kHeader + "0[" + alert("%%[FILE].filereadline[PARAMETER] - No open file for FILE In") + "]" +
                         alert("%%[FILE].fileeof[PARAMETER] - No open file for FILE In") + "1")
      << res.err;

  // A name never opened: the eof loop ends at once.
  res = run_template(box, "%%WHILE[NOT %%[Never].fileeof]<%%[Never].filereadline>%%WEND.");
  EXPECT_EQ(res.out, kHeader + alert("%%[FILE].fileeof[PARAMETER] - No open file for FILE Never") + ".") << res.err;
}

TEST(FileObjects, Messages) {
  const struct {
    const char* text;
    std::string page;
  } cases[] = {
      {"%%eval[%%[F].fileopen[5, \"r\"]]",
       alert("%%[FILE].fileopen[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING") + "0"},
      {"%%eval[%%[F].fileopen[\"x.txt\", 5]]",
       alert("%%[FILE].fileopen[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING") + "0"},
      {"%%eval[%%[F].fileclose]", alert("%%[FILE].fileclose - No open file for FILE F") + "0"},
      {"%%eval[%%[F].filewrite[1]]", alert("%%[FILE].filewrite[PARAMETER] - No open file for FILE F") + "0"},
      {"%%eval[%%[F].filewriteline[1]]",
       alert("%%[FILE].filewriteline[PARAMETER] - No open file for FILE F") + "0"},
      {"%%eval[%%[F].filereadline]", alert("%%[FILE].filereadline[PARAMETER] - No open file for FILE F")},
      {"%%eval[%%[F].fileeof]", alert("%%[FILE].fileeof[PARAMETER] - No open file for FILE F") + "1"},
      // The stream is tested before the value.
      {"%%eval[%%[F].filewrite[%%nosuchvalue]]",
       alert("%%[FILE].filewrite[PARAMETER] - No open file for FILE F") + "0"},
      {"%%eval[%%[F].fileopen[\"w.txt\", \"w\"]]%%eval[%%[F].filewrite[%%nosuchvalue]]",
       "1" + alert("%%[FILE].filewrite[PARAMETER] - PARAMETER not set ") + "0"},
      {"%%eval[%%[F].fileopen[\"w.txt\", \"w\"]]%%eval[%%[F].filewrite[%%date]]",
       "1" + alert("%%[FILE].filewrite[PARAMETER] - PARAMETER must be STRING/INTEGER/FLOAT ") + "0"},
      {"%%eval[%%[F].fileopen[\"w.txt\", \"w\"]]%%eval[%%[F].filewriteline[%%nosuchvalue]]",
       "1" + alert("%%[FILE].filewriteline[PARAMETER] - PARAMETER not set ") + "0"},
      {"%%eval[%%[F].fileopen[\"w.txt\", \"w\"]]%%eval[%%[F].filewriteline[%%timestamp]]",
       "1" + alert("%%[FILE].filewriteline[PARAMETER] - PARAMETER must be STRING/INTEGER/FLOAT ") + "0"},
  };
  CgiSandbox box;
  box.make_shop();
  for (const auto& c : cases) {
    const CgiResult res = run_template(box, c.text);
    EXPECT_EQ(res.out, kHeader + c.page) << c.text << "\n" << res.err;
  }
}

}  // namespace
