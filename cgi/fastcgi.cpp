/*
** The FastCGI request loop, on Debian's FastCGI library (the FCGX_ calls
** of fcgiapp.h).  See fastcgi.h.
*/
#include "cgi/fastcgi.h"

#include <fastcgi.h>
#include <fcgiapp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include "cgi/cgi.h"
#include "cgi/page.h"
#include "cgi/timelimit.h"
#include "vm/loader.h"

namespace {

FCGX_Request g_request;
bool g_serving = false;

/* The most one library call takes or gives at a time (its lengths are int). */
constexpr size_t kChunk = size_t(1) << 20;

/*
** The page goes to the request's output stream, and on to the server at
** once, as a CGI process's standard output does: what the page has
** flushed (before a command runs, say) is sent when a hard stop follows.
*/
class RequestOutput : public PageOutput {
 public:
  void send(std::string_view bytes) override {
    while (!bytes.empty()) {
      const size_t n = std::min(bytes.size(), kChunk);
      if (FCGX_PutStr(bytes.data(), int(n), g_request.out) < 0) return; /* the server went away */
      bytes.remove_prefix(n);
    }
    FCGX_FFlush(g_request.out);
  }
};

const char* request_variable(const char* name) { return FCGX_GetParam(name, g_request.envp); }

/* Exactly length bytes of the request's input stream, as cgiReadBody reads standard input. */
bool request_body(size_t length, std::string* body) {
  if (length > kMaxRequestBody) return false;
  body->assign(length, '\0');
  size_t got = 0;
  while (got < length) {
    const int n = FCGX_GetStr(body->data() + got, int(std::min(length - got, kChunk)), g_request.in);
    if (n <= 0) return false; /* the stream ended early */
    got += size_t(n);
  }
  return true;
}

const RequestSource kRequestSource{request_variable, request_body};

/* A FastCGI record's header: version 1, type, request id, content length, no padding. */
void append_header(std::string* out, unsigned char type, int request_id, size_t length) {
  const unsigned char header[8] = {FCGI_VERSION_1,
                                   type,
                                   static_cast<unsigned char>(request_id >> 8),
                                   static_cast<unsigned char>(request_id),
                                   static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length),
                                   0,
                                   0};
  out->append(reinterpret_cast<const char*>(header), sizeof header);
}

/*
** What the time limit's hard stop writes to the connection: the message
** as the request's output, the end of the output and the end of the
** request, so that the web server sends the visitor what was sent so far
** and the message.
*/
std::string stop_records(std::string_view message) {
  std::string out;
  const int id = g_request.requestId;
  for (size_t at = 0; at < message.size(); at += 0xFFFF) {
    const size_t n = std::min(message.size() - at, size_t(0xFFFF));
    append_header(&out, FCGI_STDOUT, id, n);
    out.append(message.substr(at, n));
  }
  append_header(&out, FCGI_STDOUT, id, 0);
  append_header(&out, FCGI_END_REQUEST, id, 8);
  const char end[8] = {0, 0, 0, 0, FCGI_REQUEST_COMPLETE, 0, 0, 0};
  out.append(end, sizeof end);
  return out;
}

/* A write to a connection the server has closed fails instead of ending the process. */
void ignore_signal(int) {}

/*
** Moves the listening socket off standard input, so that programs the
** requests start (the compiler, shell commands) find /dev/null there and
** do not inherit the socket.  The socket's new descriptor, or -1.
*/
int take_listening_socket() {
  const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return -1;
  const int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0) return -1;
  if (null != STDIN_FILENO) close(null);
  return fd;
}

}  // namespace

bool fastcgi_listening() {
  int listening = 0;
  socklen_t size = sizeof listening;
  return getsockopt(STDIN_FILENO, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening;
}

bool fastcgi_process() { return g_serving; }

int fastcgi_main(int argc, char** argv, int (*body)()) {
  PROGRAMNAME = cgiProgramName(argc > 0 && argv && argv[0] ? argv[0] : "");
  if (FCGX_Init() != 0) return 1;
  const int socket = take_listening_socket();
  if (socket < 0 || FCGX_InitRequest(&g_request, socket, 0) != 0) return 1;

  /* A handler, not SIG_IGN: programs the requests start get the default again. */
  struct sigaction sa {};
  sa.sa_handler = ignore_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);

  g_serving = true;
  keep_loaded_programs(true);
  RequestOutput output;
  cgiOut.redirect(&output);
  while (FCGX_Accept_r(&g_request) >= 0) {
    fcntl(g_request.ipcFd, F_SETFD, FD_CLOEXEC);
    set_stop_output(g_request.ipcFd, stop_records);
    cgiOut.reset();
    cgi_serve(kRequestSource, body);
    const bool stopped = time_limit_reached();
    disarm_time_limit();
    FCGX_Finish_r(&g_request);
    if (stopped) break; /* the stopped template may have left anything behind: a new process serves on */
  }
  FCGX_Free(&g_request, 1);
  cgiOut.redirect(nullptr);
  g_serving = false;
  return 0;
}
