/*
** Fuzz target: the CGI request decoder (cgi/cgi.cpp).
**
** The request reaches the program as the web server hands it over: the
** environment and standard input.  The input bytes choose the request:
**   byte 0   REQUEST_METHOD: GET, POST, get, Post, HEAD or unset
**   byte 1   CONTENT_TYPE: url-encoded (as written, in capitals, with a
**            charset parameter), multipart, text/plain or unset
**   byte 2   CONTENT_LENGTH: unset, the body's length, shorter or longer
**            than the body by byte 3, negative, beyond int, one byte
**            over the largest body accepted, or the text of the first
**            line of the rest
**   byte 3   the amount for "shorter" and "longer"
**   the rest QUERY_STRING (up to a NUL byte, which the environment cannot
**            hold) and the body on standard input (a memory file)
** cgi_main runs with a driver that records what the program sees.
** Checked, as cgi.h promises: CONTENT_LENGTH's reading; the driver runs
** unless a url-encoded POST body cannot be read in full or is too large;
** entries only for GET and POST; no entry holds a NUL byte; no more
** entries than "=" in the input; every entry found again by its name;
** the list empty after the request.
*/
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cgi/cgi.h"
#include "cgi/page.h"
#include "vm/ascii.h"

namespace {

constexpr const char* kMethods[] = {"GET", "POST", "get", "Post", "HEAD", nullptr};
constexpr const char* kTypes[] = {"application/x-www-form-urlencoded",
                                  "APPLICATION/X-WWW-FORM-URLENCODED",
                                  "application/x-www-form-urlencoded; charset=UTF-8",
                                  "multipart/form-data; boundary=x",
                                  "text/plain",
                                  nullptr};
constexpr const char* kCgiVariables[] = {"REQUEST_METHOD", "CONTENT_TYPE", "CONTENT_LENGTH", "QUERY_STRING"};

enum LengthMode { kUnset, kExact, kShorter, kLonger, kNegative, kBeyondInt, kOverCap, kText, kModes };

int saved_stdin = -1;

/* What the driver saw. */
bool driver_ran = false;
int seen_length = 0;
std::vector<FormEntry> seen_entries;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "cgi fuzzer: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

int recording_driver() {
  driver_ran = true;
  seen_length = cgiContentLength;
  seen_entries.assign(cgiFormEntries().begin(), cgiFormEntries().end());
  for (const FormEntry& e : seen_entries) {
    check(e.name.find('\0') == std::string::npos && e.value.find('\0') == std::string::npos,
          "a form entry holds a NUL byte");
    const std::string* value = cgiString(e.name);
    check(value != nullptr, "an entry is not found by its own name");
    std::string copy;
    const int rc = cgiFormString(e.name, &copy, 20);
    check(rc != FORM_NOT_FOUND && copy.size() <= 19, "cgiFormString broke its bound");
    check(cgiFormString(e.name, nullptr, 0) != FORM_NOT_FOUND, "cgiFormString without a result");
  }
  return 0;
}

/* Standard input becomes a memory file holding body. */
void set_stdin(std::string_view body) {
  const int fd = memfd_create("body", MFD_CLOEXEC);
  if (fd < 0) fail("memfd_create");
  if (write(fd, body.data(), body.size()) != ssize_t(body.size()) || lseek(fd, 0, SEEK_SET) != 0)
    fail("cannot fill the body file");
  dup2(fd, STDIN_FILENO);
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  saved_stdin = dup(STDIN_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const char* method = kMethods[data[0] % std::size(kMethods)];
  const char* type = kTypes[data[1] % std::size(kTypes)];
  const auto mode = LengthMode(data[2] % kModes);
  const size_t delta = data[3];
  std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);

  for (const char* v : kCgiVariables) unsetenv(v);
  if (method) setenv("REQUEST_METHOD", method, 1);
  if (type) setenv("CONTENT_TYPE", type, 1);

  /* CONTENT_LENGTH and the value the program must read from it (-1: not checked here). */
  std::string length_text;
  long long expected_length = 0;
  switch (mode) {
    case kUnset: break;
    case kExact: expected_length = (long long)rest.size(); break;
    case kShorter: expected_length = std::max(0LL, (long long)rest.size() - (long long)delta); break;
    case kLonger: expected_length = (long long)rest.size() + (long long)delta + 1; break;
    case kNegative: length_text = "-" + std::to_string(rest.size() + 1); break;
    case kBeyondInt: length_text = "99999999999999999999"; expected_length = INT_MAX; break;
    case kOverCap: expected_length = (long long)kMaxRequestBody + 1; break;
    case kText: {
      const size_t nl = rest.find('\n');
      length_text = std::string(rest.substr(0, std::min(nl, rest.find('\0'))));
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      expected_length = -1;
      break;
    }
    case kModes: break;
  }
  if (mode == kExact || mode == kShorter || mode == kLonger || mode == kOverCap)
    length_text = std::to_string(expected_length);
  if (mode != kUnset) setenv("CONTENT_LENGTH", length_text.c_str(), 1);

  const std::string query(rest.substr(0, rest.find('\0')));
  setenv("QUERY_STRING", query.c_str(), 1);
  set_stdin(rest);

  driver_ran = false;
  seen_entries.clear();
  std::string page;
  cgiOut.capture(&page);
  char name[] = "/usr/lib/cgi-bin/quarn";
  char* argv[] = {name, nullptr};
  const int result = cgi_main(1, argv, recording_driver);
  cgiOut.capture(nullptr);
  dup2(saved_stdin, STDIN_FILENO);

  const bool get = method && equals_ignoring_case(method, "get");
  const bool post = method && equals_ignoring_case(method, "post");
  const bool urlencoded = type && equals_ignoring_case(type, "application/x-www-form-urlencoded");

  check(cgiFormEntries().empty(), "form entries left after the request");
  check(cgiContentLength >= 0, "a negative content length");
  if (!get && expected_length >= 0) check(cgiContentLength == expected_length, "CONTENT_LENGTH misread");
  const bool unreadable = post && urlencoded && cgiContentLength != 0 &&
                          (size_t(cgiContentLength) > kMaxRequestBody || size_t(cgiContentLength) > rest.size());
  check(driver_ran == !unreadable, unreadable ? "the driver ran without its body" : "the driver did not run");
  check(result == (unreadable ? -1 : 0), "cgi_main's result");
  check(driver_ran || page.empty(), "a page written for a request that was refused");
  if (!driver_ran) return 0;

  std::string_view input;
  if (get) {
    input = query;
    check(seen_length == int(query.size()), "a GET's content length is not its query's length");
  } else if (post && urlencoded) {
    input = rest.substr(0, size_t(seen_length));
  }
  check(seen_entries.size() <= size_t(std::count(input.begin(), input.end(), '=')), "more entries than parts");
  return 0;
}
