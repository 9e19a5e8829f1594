/*
** Running the real quarn program as a FastCGI application from a test,
** and talking FastCGI to it.
**
** FcgiProcess starts quarn the way lighttpd's mod_fastcgi (bin-path) and
** spawn-fcgi do: a Unix socket listening in the test's directory becomes
** the program's standard input; the program's environment is its
** settings; its standard error goes to a file.  The socket stays open in
** the test, so after the process has ended a new one can be started on it
** (as the web server replaces a process that ended) and requests waiting
** on the socket are served by that one.
**
** request() connects once per request and speaks the responder role:
** BEGIN_REQUEST, the request's variables as PARAMS, its body as STDIN,
** then reads STDOUT, STDERR and END_REQUEST.  A reply that does not come
** within the request's timeout fails the request (the reply then says so).
*/
#ifndef QUARN_TESTS_SUPPORT_FCGI_CLIENT_H
#define QUARN_TESTS_SUPPORT_FCGI_CLIENT_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/cgi_run.h"

/* One FastCGI reply. */
struct FcgiReply {
  bool complete = false;  /* END_REQUEST arrived */
  int app_status = -1;    /* its application status */
  std::string out;        /* the STDOUT stream: header and page */
  std::string err;        /* the STDERR stream */
  std::string problem;    /* why the reply is not complete */
};

/* Sends one request (variables and body of request) to the socket at path and reads the reply. */
FcgiReply fcgi_request(const std::string& socket_path, const CgiRequest& request);

/*
** Sends one request and closes the connection without reading the reply,
** as a visitor who went away; false when it could not be sent.
*/
bool fcgi_abandon(const std::string& socket_path, const CgiRequest& request);

class FcgiProcess {
 public:
  /*
  ** Listens on dir/quarn.sock and starts quarn there with exactly the
  ** environment env (sanitizer options added from the test's own), in
  ** working directory dir (which must hold the qnl-compile link).
  */
  FcgiProcess(std::string dir, std::vector<std::pair<std::string, std::string>> env);
  ~FcgiProcess(); /* ends the process (SIGTERM, then SIGKILL) and removes the socket */
  FcgiProcess(const FcgiProcess&) = delete;
  FcgiProcess& operator=(const FcgiProcess&) = delete;

  FcgiReply request(const CgiRequest& request) const { return fcgi_request(socket_path_, request); }

  pid_t pid() const { return pid_; }
  const std::string& socket_path() const { return socket_path_; }

  /*
  ** Waits up to timeout_seconds for the process to end by itself; its
  ** exit status (or -signal), or nothing (-1000) when it is still running.
  */
  int wait_exit(int timeout_seconds);

  /* Starts a new process on the same socket (the last one must have ended). */
  void restart();

  /* What the process wrote to standard error so far. */
  std::string error_output() const;

 private:
  void start();

  std::string dir_;
  std::string socket_path_;
  std::vector<std::pair<std::string, std::string>> env_;
  int listen_fd_ = -1;
  pid_t pid_ = -1;
};

#endif
