/*
** Loading templates through the real quarn program: compiling on demand,
** reusing current p-code, running a p-code file named directly, the page
** for a template that does not compile, and files that cannot be used.
*/
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/cgi_run.h"

namespace {

const std::string kHeader = "Content-type: text/html\n\n";

/* Sets a file's modification time to `seconds` (and nanoseconds) after an arbitrary fixed instant. */
void set_mtime(const CgiSandbox& box, const std::string& name, time_t seconds, long nanoseconds = 0) {
  const struct timespec times[2] = {{1700000000 + seconds, nanoseconds}, {1700000000 + seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, (box.dir() + "/" + name).c_str(), times, 0), 0);
}

std::string cannot_open_page(const std::string& shown_path) {
  return kHeader + "<HTML><BODY>\n<H2>Quarn V1.0.3.1</H2>\n<B>Die Datei '" + shown_path +
         "' konnte nicht g\xF6" "ffnet werden !</B>\n</BODY></HTML>\n";
}

TEST(Loader, CompilesAMissingProgramAndRunsIt) {
  CgiSandbox box;
  box.make_shop();
  box.put_file("t.htm", "Hi %%VERSION|");
  const CgiResult r = box.run(CgiRequest::get("HTML=t.htm"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHeader + "Hi 1.0|");
  EXPECT_TRUE(r.file("t.htm.p").has_value());
}

TEST(Loader, RecompilesUnlessTheProgramIsNewer) {
  CgiSandbox box;
  box.make_shop();
  box.put_file("t.htm", "old");
  set_mtime(box, "t.htm", 0);
  EXPECT_EQ(box.run(CgiRequest::get("HTML=t.htm")).out, kHeader + "old");

  // The p-code file is newer, if only by a nanosecond: it is current and used as it is.
  box.put_file("t.htm", "new");
  set_mtime(box, "t.htm", 10);
  set_mtime(box, "t.htm.p", 10, 1);
  EXPECT_EQ(box.run(CgiRequest::get("HTML=t.htm")).out, kHeader + "old");

  // The same time, as a coarse file system clock gives a template rewritten
  // within one tick of its compile: compiled again.
  set_mtime(box, "t.htm.p", 10);
  EXPECT_EQ(box.run(CgiRequest::get("HTML=t.htm")).out, kHeader + "new");

  // A template later than its p-code: compiled again.
  box.put_file("t.htm", "later");
  set_mtime(box, "t.htm.p", 10);
  set_mtime(box, "t.htm", 10, 1);
  EXPECT_EQ(box.run(CgiRequest::get("HTML=t.htm")).out, kHeader + "later");

  // A deleted p-code file is made again.
  ASSERT_EQ(unlink((box.dir() + "/t.htm.p").c_str()), 0);
  box.put_file("t.htm", "newer");
  EXPECT_EQ(box.run(CgiRequest::get("HTML=t.htm")).out, kHeader + "newer");
}

TEST(Loader, RunsAProgramNamedDirectly) {
  CgiSandbox box;
  box.make_shop();
  box.put_file("t.htm", "compiled once");
  ASSERT_EQ(box.run(CgiRequest::get("HTML=t.htm")).status, 0);
  ASSERT_EQ(unlink((box.dir() + "/t.htm").c_str()), 0);
  const CgiResult r = box.run(CgiRequest::get("HTML=t.htm.p"));
  EXPECT_EQ(r.out, kHeader + "compiled once");
  EXPECT_FALSE(r.file("t.htm.p.p").has_value());
}

TEST(Loader, CompileErrorPageWithListing) {
  CgiSandbox box;
  box.make_shop();
  std::string tmpl;
  for (int i = 1; i <= 10; ++i) tmpl += i == 3 ? "%%a,b\n" : "line " + std::to_string(i) + " 100%\n";
  box.put_file("t.htm", tmpl);
  const CgiResult r = box.run(CgiRequest::get("HTML=t.htm"));
  std::string listing;
  for (int i = 1; i <= 10; ++i)
    listing += (i < 10 ? "  " : " ") + std::to_string(i) + " :" + (i == 3 ? "%%a,b\n" : "line " + std::to_string(i) + " 100%\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHeader + "<HTML><BODY>\n<H2>Quarn V1.0.3.1 : Error compiling file " + box.dir() +
                       "/t.htm</H2>\n<HR>\n"
                       "Error in Line 3\n<HR>\n<PRE>\n<PLAINTEXT>\n" +
                       listing);
  EXPECT_FALSE(r.file("t.htm.p").has_value());
}

TEST(Loader, ListingSplitsLongLines) {
  // A line is read 1999 bytes at a time; the rest is numbered as the next line.
  CgiSandbox box;
  box.make_shop();
  const std::string long_line(2500, 'x');
  box.put_file("t.htm", "%%a%%b\n" + long_line + "\nend");
  const CgiResult r = box.run(CgiRequest::get("HTML=t.htm"));
  const std::string tail = "  1 :%%a%%b\n  2 :" + std::string(1999, 'x') + "  3 :" + std::string(501, 'x') + "\n  4 :end";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(Loader, RepairedTemplateRunsWithoutMessages) {
  CgiSandbox box;
  box.make_shop();
  box.put_file("t.htm", "a%%IF[1]b");
  const CgiResult r = box.run(CgiRequest::get("HTML=t.htm"));
  EXPECT_EQ(r.out, kHeader + "ab");
  EXPECT_EQ(r.file("error.qnl"), std::optional<std::string>("Error in Line 1\nmissing %%endif "));
}

TEST(Loader, TemplateThatCannotBeOpened) {
  CgiSandbox box;
  box.make_shop();
  EXPECT_EQ(box.run(CgiRequest::get("HTML=nothere.htm")).out, cannot_open_page(box.dir() + "/nothere.htm"));
  // The name comes from the request: it is shown escaped.
  EXPECT_EQ(box.run(CgiRequest::get("HTML=%3Cb%3E%26%22.htm")).out,
            cannot_open_page(box.dir() + "/&lt;b&gt;&amp;&quot;.htm"));
}

TEST(Loader, DamagedProgramIsNotRun) {
  CgiSandbox box;
  box.make_shop();
  box.put_file("t.htm", "Hello");
  ASSERT_EQ(box.run(CgiRequest::get("HTML=t.htm")).status, 0);
  const std::string good = *box.run(CgiRequest::get("HTML=t.htm")).file("t.htm.p");
  // Cut short, and with a label outside the code: neither runs.
  box.put_file("t.htm.p", good.substr(0, good.size() - 1));
  set_mtime(box, "t.htm", 0);
  set_mtime(box, "t.htm.p", 5);
  EXPECT_EQ(box.run(CgiRequest::get("HTML=t.htm")).out, cannot_open_page(box.dir() + "/t.htm.p"));
  EXPECT_EQ(box.run(CgiRequest::get("HTML=t.htm.p")).out, cannot_open_page(box.dir() + "/t.htm.p"));
}

TEST(Loader, CompilerKilledOrMissingHasNotCompiled) {
  // A compiler that dies of a signal must not let an old program run.
  CgiSandbox box;
  box.make_shop();
  box.put_file("t.htm", "old");
  ASSERT_EQ(box.run(CgiRequest::get("HTML=t.htm")).out, kHeader + "old");
  box.put_file("t.htm", "new");
  set_mtime(box, "t.htm.p", 0);
  set_mtime(box, "t.htm", 10);
  ASSERT_EQ(unlink((box.dir() + "/qnl-compile").c_str()), 0);
  box.put_file("qnl-compile", "#!/bin/sh\nkill -9 $$\n");
  ASSERT_EQ(chmod((box.dir() + "/qnl-compile").c_str(), 0755), 0);
  const CgiResult killed = box.run(CgiRequest::get("HTML=t.htm"));
  EXPECT_EQ(killed.status, 0);
  EXPECT_EQ(killed.out.rfind(kHeader + "<HTML><BODY>\n<H2>Quarn V1.0.3.1 : Error compiling file " + box.dir() +
                                 "/t.htm</H2>",
                             0),
            0u)
      << killed.out;

  // No compiler at all: a page that says so, and still not the old program.
  ASSERT_EQ(unlink((box.dir() + "/qnl-compile").c_str()), 0);
  const CgiResult missing = box.run(CgiRequest::get("HTML=t.htm"));
  EXPECT_EQ(missing.out, kHeader + "<HTML><BODY>\n<H2>Quarn V1.0.3.1</H2>\n<B>Die Seite kann zur Zeit nicht \xFC"
                                   "bersetzt werden: der Compiler qnl-compile fehlt ! Bitte versuchen Sie es sp\xE4"
                                   "ter noch einmal.</B>\n</BODY></HTML>\n");

  // A compiler that is there but cannot be started (not executable).
  box.put_file("qnl-compile", "not a program");
  ASSERT_EQ(chmod((box.dir() + "/qnl-compile").c_str(), 0644), 0);
  const CgiResult unstartable = box.run(CgiRequest::get("HTML=t.htm"));
  EXPECT_EQ(unstartable.out, kHeader + "<HTML><BODY>\n<H2>Quarn V1.0.3.1</H2>\n<B>Die Seite kann zur Zeit nicht \xFC"
                                       "bersetzt werden: der Compiler qnl-compile kann nicht gestartet werden ! "
                                       "Bitte versuchen Sie es sp\xE4ter noch einmal.</B>\n</BODY></HTML>\n");
  EXPECT_NE(unstartable.err.find("quarn: cannot start the compiler qnl-compile in " + box.dir() + ": "),
            std::string::npos)
      << unstartable.err;
}

TEST(Loader, DriverFallsBackToTheDoor) {
  CgiSandbox box;
  box.make_shop();
  box.put_file("door.htm", "door");
  box.put_file("t.htm", "t");
  EXPECT_EQ(box.run(CgiRequest::get("")).out, kHeader + "door");
  EXPECT_EQ(box.run(CgiRequest::get("HTML=")).out, kHeader + "door");
  EXPECT_EQ(box.run(CgiRequest::get("HTML=../t.htm")).out, kHeader + "door");
  EXPECT_EQ(box.run(CgiRequest::get("HTML=x/../t.htm")).out, kHeader + "door");
  EXPECT_EQ(box.run(CgiRequest::get("HTML=t.htm")).out, kHeader + "t");
}

}  // namespace
