/*
** Running the real shop program quarn as a CGI process from a test.
**
** A sandbox is a fresh temporary directory that serves as the program's
** working directory: the test places templates and other files there, and
** a symlink "qnl-compile" to the real compiler sits beside them, because
** quarn starts the compiler by that relative name.  Each run starts quarn
** with fork/execve in that directory with a clean environment made only of
** the variables the request names, feeds the request body to its standard
** input through a pipe (then closes it, so a body shorter than
** CONTENT_LENGTH looks like a client that stopped sending), and collects
** exit status, standard output, standard error and the files left behind.
** A sandbox can serve several requests in turn (a template compiled by the
** first is found by the second); it is removed with everything in it when
** it goes out of scope.
*/
#ifndef QUARN_TESTS_SUPPORT_CGI_RUN_H
#define QUARN_TESTS_SUPPORT_CGI_RUN_H

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CgiRequest {
  /* The whole environment of the process (CGI variables and settings). */
  std::vector<std::pair<std::string, std::string>> env;
  /* Bytes written to standard input before it is closed. */
  std::string body;
  /* Files placed in the working directory before the run (relative path, bytes). */
  std::vector<std::pair<std::string, std::string>> files;
  /* argv[0]; default: the program's full path, as many web servers pass it. */
  std::optional<std::string> argv0;
  /* Pass ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS on from the test's environment. */
  bool inherit_sanitizer_options = true;
  /* The process (group) is killed when it runs longer than this. */
  int timeout_seconds = 60;

  /* Sets (or replaces) one environment variable; returns *this for chaining. */
  CgiRequest& set(std::string name, std::string value);
  /* A GET with the given query string. */
  static CgiRequest get(std::string query_string);
  /* A POST of the given content type whose CONTENT_LENGTH is the body's size. */
  static CgiRequest post(std::string content_type, std::string body);
};

struct CgiResult {
  int status = 0;          /* exit status, or -signal number */
  bool timed_out = false;  /* killed after the time limit */
  std::string out;         /* standard output: header and page */
  std::string err;         /* standard error */
  /* Every path in the working directory afterwards (relative, sorted; directories end in "/"). */
  std::vector<std::string> files;
  /* The bytes of each regular file among them. */
  std::map<std::string, std::string> contents;

  /* The bytes of a file left behind, or nullopt when there is none. */
  std::optional<std::string> file(const std::string& path) const;
};

class CgiSandbox {
 public:
  CgiSandbox();  /* makes the directory and the qnl-compile link */
  ~CgiSandbox(); /* removes the directory and everything in it */
  CgiSandbox(const CgiSandbox&) = delete;
  CgiSandbox& operator=(const CgiSandbox&) = delete;

  const std::string& dir() const { return dir_; }
  /* Writes a file (parent directories are made as needed). */
  void put_file(const std::string& path, std::string_view bytes);

  /*
  ** Makes the directory a small shop of its own: a SQLite database made by
  ** quarn-admin init in it, and settings for every later request (database
  ** root and template root are the directory; the link bases are
  ** http://shop.test).  A request's own variables override them.
  */
  void make_shop();

  /* Places request.files, runs quarn once, collects the result. */
  CgiResult run(const CgiRequest& request);

 private:
  std::string dir_;
  std::vector<std::pair<std::string, std::string>> shop_env_;
};

/* One request in a sandbox of its own. */
CgiResult run_cgi(const CgiRequest& request);

#endif
