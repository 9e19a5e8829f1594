/*
** Whole requests against the real quarn program: what reaches the web
** server (exit status and standard output) when the request body is short
** or too large, when the POST is not url-encoded, and that the form input
** of a GET and of a url-encoded POST reaches the driver's choice of
** template.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cgi_run.h"

namespace {

/* Two templates: the door page and another one a request can name. */
CgiRequest with_templates(CgiRequest r) {
  r.files = {{"door.htm", "hello"}, {"page.htm", "other page"}};
  return r;
}

/* One request in a small shop of its own (settings, database). */
CgiResult run_in_shop(const CgiRequest& r) {
  CgiSandbox box;
  box.make_shop();
  return box.run(r);
}

TEST(Request, UnreadableBodyEndsWithStatus255AndNoOutput) {
  struct {
    std::string name;
    std::string content_length;
    std::string sent;
  } const cases[] = {
      {"body shorter than announced", "100", "HTML=page.htm"},
      {"nothing sent", "5", ""},
      {"absurd length", "1000000000", "HTML=page.htm"},
  };
  for (const auto& c : cases) {
    CgiRequest r = with_templates(CgiRequest::post("application/x-www-form-urlencoded", c.sent));
    r.set("CONTENT_LENGTH", c.content_length);
    const CgiResult res = run_cgi(r);
    EXPECT_EQ(res.status, 255) << c.name << "\nstderr: " << res.err;
    EXPECT_EQ(res.out, "") << c.name;
  }
}

TEST(Request, MultipartPostRunsWithNoEntries) {
  /* The body names page.htm, but is not decoded: the door page is served. */
  const std::string body =
      "--xyz\r\nContent-Disposition: form-data; name=\"HTML\"\r\n\r\npage.htm\r\n--xyz--\r\n";
  const CgiResult res = run_in_shop(with_templates(CgiRequest::post("multipart/form-data; boundary=xyz", body)));
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "Content-type: text/html\n\nhello");
}

TEST(Request, FormInputChoosesTheTemplate) {
  struct {
    std::string name;
    CgiRequest request;
    std::string out;
  } const cases[] = {
      {"GET", CgiRequest::get("HTML=page.htm"), "Content-type: text/html\n\nother page"},
      {"GET without HTML", CgiRequest::get("x=1"), "Content-type: text/html\n\nhello"},
      {"url-encoded POST", CgiRequest::post("application/x-www-form-urlencoded", "a=1&HTML=page%2Ehtm"),
       "Content-type: text/html\n\nother page"},
      {"POST body longer than announced", 
       CgiRequest::post("application/x-www-form-urlencoded", "a=1&HTML=page.htm").set("CONTENT_LENGTH", "3"),
       "Content-type: text/html\n\nhello"},
  };
  for (const auto& c : cases) {
    const CgiResult res = run_in_shop(with_templates(c.request));
    EXPECT_EQ(res.status, 0) << c.name << "\nstderr: " << res.err;
    EXPECT_EQ(res.out, c.out) << c.name;
  }
}

}  // namespace
