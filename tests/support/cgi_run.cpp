/*
** Runs quarn (path from QUARN_PATH) as a CGI process in a sandbox
** directory: clean environment, body through a pipe, standard output and
** standard error collected while the body is being written (so neither
** side can block the other), a time limit enforced on the whole process
** group (the program may have started the compiler).
*/
#include "tests/support/cgi_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef QUARN_PATH
#error "QUARN_PATH must name the quarn binary"
#endif
#ifndef QNL_COMPILE_PATH
#error "QNL_COMPILE_PATH must name the qnl-compile binary"
#endif

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using testfiles::read_file;

// Appends errno's message, so it must be called straight after the failing system call, before
// anything else can change errno.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

/* A pipe whose ends close themselves; both ends are close-on-exec. */
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    // O_CLOEXEC keeps every pipe end out of the executed program; the child's standard streams
    // come from dup2, whose duplicates do not carry the flag.
    if (pipe2(fd, O_CLOEXEC) != 0) fail("pipe2");
  }
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  // A closed end is marked -1, so repeated calls and the destructor never close a descriptor
  // twice.
  void close_end(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
};

/* Reads what is there; returns false at end of stream. */
bool drain(int fd, std::string& out) {
  char buf[65536];
  const ssize_t n = read(fd, buf, sizeof buf);
  // An interrupted or would-block read is not end of stream, so it reports true and the caller
  // simply polls again.
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  out.append(buf, size_t(n));
  return true;
}

// Folds a wait status into one int: an exit code as it is, death by a signal as its negative
// number (SIGKILL gives -9), anything else -1000.
int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return -WTERMSIG(st);
  return -1000;
}

}  // namespace

// Replacing in place keeps each name once in the environment and keeps the order of first setting.
CgiRequest& CgiRequest::set(std::string name, std::string value) {
  for (auto& [n, v] : env)
    if (n == name) {
      v = std::move(value);
      return *this;
    }
  env.emplace_back(std::move(name), std::move(value));
  return *this;
}

CgiRequest CgiRequest::get(std::string query_string) {
  CgiRequest r;
  r.set("GATEWAY_INTERFACE", "CGI/1.1");
  r.set("REQUEST_METHOD", "GET");
  r.set("QUERY_STRING", std::move(query_string));
  return r;
}

// CONTENT_LENGTH comes from the body's real size; a test that wants a mismatch can replace it with
// set afterwards.
CgiRequest CgiRequest::post(std::string content_type, std::string body) {
  CgiRequest r;
  r.set("GATEWAY_INTERFACE", "CGI/1.1");
  r.set("REQUEST_METHOD", "POST");
  r.set("CONTENT_TYPE", std::move(content_type));
  r.set("CONTENT_LENGTH", std::to_string(body.size()));
  r.body = std::move(body);
  return r;
}

std::optional<std::string> CgiResult::file(const std::string& path) const {
  const auto it = contents.find(path);
  if (it == contents.end()) return std::nullopt;
  return it->second;
}

CgiSandbox::CgiSandbox() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp writes its unique suffix over the trailing XXXXXX, so it needs a mutable,
  // NUL-terminated copy of the pattern.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarntest.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) fail("mkdtemp");
  dir_ = buf.data();
  std::error_code ec;
  fs::create_symlink(QNL_COMPILE_PATH, fs::path(dir_) / "qnl-compile", ec);
  if (ec) throw std::runtime_error("symlink qnl-compile: " + ec.message());
}

CgiSandbox::~CgiSandbox() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing; a failed removal is ignored.
  fs::remove_all(dir_, ec);
}

void CgiSandbox::put_file(const std::string& path, std::string_view bytes) {
  const fs::path p = fs::path(dir_) / path;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

void CgiSandbox::make_shop() {
  shop_env_ = {{"DBROOT", dir_},
               {"QUARN_TEMPLATEROOT", dir_},
               {"QUARN_CGIBIN", "http://shop.test/cgi-bin/quarn"},
               {"QUARN_BASEREF", "http://shop.test"},
               {"QUARN_DBUSER", "quarn"},
               {"QUARN_DBPASSWORD", "quarn"}};
  // Both paths are put in single quotes for the shell; the tool's output is discarded and only its
  // exit status is checked.
  const std::string command = "DBROOT='" + dir_ + "' '" + QUARN_ADMIN_PATH + "' init >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("quarn-admin init failed in " + dir_);
}

CgiResult CgiSandbox::run(const CgiRequest& request) {
  for (const auto& [path, bytes] : request.files) put_file(path, bytes);

  /* Everything the child needs is prepared before fork. */
  std::vector<std::string> env_strings;
  // Request variables go first; a shop setting is added only when the request does not name it, so
  // the request wins.
  for (const auto& [name, value] : request.env) env_strings.push_back(name + "=" + value);
  for (const auto& [name, value] : shop_env_) {
    const bool given = std::any_of(request.env.begin(), request.env.end(),
                                   [&](const auto& kv) { return kv.first == name; });
    if (!given) env_strings.push_back(name + "=" + value);
  }
  if (request.inherit_sanitizer_options) {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      const bool given = std::any_of(request.env.begin(), request.env.end(),
                                     [&](const auto& kv) { return kv.first == name; });
      if (const char* v = std::getenv(name); v && !given) env_strings.push_back(std::string(name) + "=" + v);
    }
  }
  // envp and argv point into env_strings and arg0, which must stay alive and unchanged until
  // execve.
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string program = QUARN_PATH;
  std::string arg0 = request.argv0.value_or(program);
  std::vector<char*> argv{arg0.data(), nullptr};

  /* The child may stop reading its input early; that must not kill the test. */
  static const bool sigpipe_ignored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)sigpipe_ignored;

  Pipe in, out, err;
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Its own process group lets kill(-pid) reach the child and anything it starts; SIGPIPE goes
    // back to default because an ignored disposition survives execve.
    setpgid(0, 0);
    signal(SIGPIPE, SIG_DFL);
    // 126 marks a setup failure before exec, and 127 a failed execve.
    if (chdir(dir_.c_str()) != 0) _exit(126);
    if (dup2(in.fd[0], 0) < 0 || dup2(out.fd[1], 1) < 0 || dup2(err.fd[1], 2) < 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid); /* also here, so the group exists before any kill */
  // The parent closes the child's ends, so end of stream on out and err arrives once the child
  // side has closed them.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  // A non-blocking write puts in only what fits in the pipe, so the loop never stalls on input
  // while the child waits for its output to be read.
  fcntl(in.fd[1], F_SETFL, O_NONBLOCK);

  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(request.timeout_seconds);
  CgiResult r;
  size_t written = 0;
  if (request.body.empty()) in.close_end(1);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) {
      kill(-pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) out_i = int(n), fds[n++] = {out.fd[0], POLLIN, 0};
    if (err_open) err_i = int(n), fds[n++] = {err.fd[0], POLLIN, 0};
    if (in.fd[1] >= 0) in_i = int(n), fds[n++] = {in.fd[1], POLLOUT, 0};
    // Waits at most one second per round, so the deadline is checked even when nothing happens.
    const int ready = poll(fds, n, int(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) fail("poll");
    if (ready <= 0) continue;
    if (out_i >= 0 && fds[out_i].revents) out_open = drain(out.fd[0], r.out);
    if (err_i >= 0 && fds[err_i].revents) err_open = drain(err.fd[0], r.err);
    if (in_i >= 0 && fds[in_i].revents) {
      const ssize_t k = write(in.fd[1], request.body.data() + written, request.body.size() - written);
      if (k > 0) written += size_t(k);
      // A real write error, such as EPIPE after the child closed its input, stops feeding the
      // body, and the rest is dropped.
      const bool gone = k < 0 && errno != EINTR && errno != EAGAIN;
      if (gone || written == request.body.size()) in.close_end(1);
    }
  }
  // The loop can end with body bytes unsent, because the outputs closed or the limit was hit;
  // input is closed here either way.
  in.close_end(1);

  /* Reap the child; the limit still holds (it may have closed its output early). */
  int st = 0;
  // Polling with WNOHANG instead of a blocking wait keeps the deadline enforceable while a child
  // lingers after closing its outputs.
  for (;;) {
    const pid_t w = waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) fail("waitpid");
    if (steady_clock::now() > deadline && !r.timed_out) {
      kill(-pid, SIGKILL);
      r.timed_out = true;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  r.status = decode_status(st);

  const fs::path root(dir_);
  // Symlinks are listed without being followed or read (qnl-compile among them), directories get a
  // trailing slash, and only regular files have their bytes read.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      r.files.push_back(rel);
    } else if (it->is_directory()) {
      r.files.push_back(rel + "/");
    } else {
      r.files.push_back(rel);
      if (it->is_regular_file()) read_file(it->path(), r.contents[rel]);
    }
  }
  // Sorting makes the listing independent of directory iteration order.
  std::sort(r.files.begin(), r.files.end());
  return r;
}

// The sandbox is removed on return, after the result holds its own copies of the listing and the
// file contents.
CgiResult run_cgi(const CgiRequest& request) {
  CgiSandbox sandbox;
  return sandbox.run(request);
}
