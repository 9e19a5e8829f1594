/*
** A FastCGI client and a quarn FastCGI process for the tests.  See
** fcgi_client.h.
*/
#include "tests/support/fcgi_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef QUARN_PATH
#error "QUARN_PATH must name the quarn binary"
#endif

namespace {

/* Record types and the responder role of the FastCGI protocol. */
constexpr unsigned char kBeginRequest = 1;
constexpr unsigned char kEndRequest = 3;
constexpr unsigned char kParams = 4;
constexpr unsigned char kStdin = 5;
constexpr unsigned char kStdout = 6;
constexpr unsigned char kStderr = 7;
constexpr unsigned char kResponder = 1;
// Every request uses id 1, because each connection carries exactly one request.
constexpr int kRequestId = 1;

// Appends strerror(errno), so the message is only meaningful right after the failing system call.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

/* Appends one record (content up to 65535 bytes). */
void append_record(std::string* out, unsigned char type, std::string_view content) {
  const size_t n = content.size();
  // The header holds version 1, the type, the request id as a big-endian pair (high byte 0), the
  // content length big-endian, padding 0 and a reserved byte; 300 bytes of content give length
  // bytes 0x01 0x2C. Lengths above 65535 would lose their high bits, which is why streams are
  // split by append_stream.
  const unsigned char header[8] = {1, type, 0, kRequestId, static_cast<unsigned char>(n >> 8),
                                   static_cast<unsigned char>(n), 0, 0};
  out->append(reinterpret_cast<const char*>(header), sizeof header);
  out->append(content);
}

/* Appends a stream (PARAMS, STDIN) as records of at most 65535 bytes, then its empty closing record. */
void append_stream(std::string* out, unsigned char type, std::string_view bytes) {
  // A 70000-byte body becomes records of 65535 and 4465 bytes followed by the empty one; an empty
  // stream is the closing record alone.
  for (size_t at = 0; at < bytes.size(); at += 0xFFFF) append_record(out, type, bytes.substr(at, 0xFFFF));
  append_record(out, type, "");
}

/* A name-value pair length: one byte below 128, else four with the high bit set. */
void append_length(std::string* out, size_t n) {
  if (n < 128) {
    out->push_back(char(n));
    return;
  }
  // The four-byte form is big-endian with the top bit set, so 300 becomes 0x80 0x00 0x01 0x2C;
  // masking the top byte to 7 bits keeps the length below 2^31.
  out->push_back(char(0x80 | ((n >> 24) & 0x7F)));
  out->push_back(char(n >> 16));
  out->push_back(char(n >> 8));
  out->push_back(char(n));
}

std::string encode_params(const std::vector<std::pair<std::string, std::string>>& env) {
  std::string out;
  for (const auto& [name, value] : env) {
    // Each pair is written as the name length, the value length, then the name and value bytes,
    // with no separator.
    append_length(&out, name.size());
    append_length(&out, value.size());
    out += name;
    out += value;
  }
  return out;
}

/* Writes all of bytes; false when the connection fails. */
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE in the
    // test; after a partial send the rest goes out in the next round.
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

/* Reads exactly n bytes before the deadline; false when the stream ends, fails or the time is up. */
bool read_exact(int fd, char* buf, size_t n, std::chrono::steady_clock::time_point deadline, std::string* problem) {
  using namespace std::chrono;
  size_t got = 0;
  while (got < n) {
    // The remaining time is recomputed each round, so all reads of one reply share a single
    // deadline.
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) {
      *problem = "no reply in time";
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    // A poll timeout also loops back, where the deadline check reports it; EINTR from poll or read
    // simply retries.
    if (ready <= 0) continue;
    const ssize_t k = read(fd, buf + got, n - got);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      *problem = "the connection ended before END_REQUEST";
      return false;
    }
    got += size_t(k);
  }
  return true;
}


/* Connects to the socket and sends the whole request; the connection, or -1 with *problem set. */
int send_request(const std::string& socket_path, const CgiRequest& request, std::string* problem) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // strncpy copies at most sizeof sun_path - 1 bytes over the zeroed struct, so an over-long path
  // is cut but still terminated; FcgiProcess rejects such paths before binding.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *problem = std::string("cannot connect: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  std::string out;
  // The BEGIN_REQUEST body is role 1 (responder) as a big-endian pair, flags 0 so the application
  // closes the connection when it is done, and five reserved bytes.
  const char begin[8] = {0, kResponder, 0, 0, 0, 0, 0, 0};
  append_record(&out, kBeginRequest, std::string_view(begin, sizeof begin));
  append_stream(&out, kParams, encode_params(request.env));
  append_stream(&out, kStdin, request.body);
  // The whole request is assembled first and sent in one write_all, before any reply is read.
  if (!write_all(fd, out)) {
    *problem = "the request could not be sent";
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool fcgi_abandon(const std::string& socket_path, const CgiRequest& request) {
  std::string problem;
  const int fd = send_request(socket_path, request, &problem);
  if (fd < 0) return false;
  // Closing right after sending leaves quarn to answer on a connection that nobody reads.
  close(fd);
  return true;
}

FcgiReply fcgi_request(const std::string& socket_path, const CgiRequest& request) {
  FcgiReply reply;
  const int fd = send_request(socket_path, request, &reply.problem);
  if (fd < 0) return reply;

  // timeout_seconds covers the whole reply, not each read.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeout_seconds);
  for (;;) {
    unsigned char header[8];
    if (!read_exact(fd, reinterpret_cast<char*>(header), sizeof header, deadline, &reply.problem)) break;
    const size_t length = size_t(header[4]) << 8 | header[5];
    // The content is read together with its padding (header byte 6) and the padding is then cut
    // off, so the next read starts at the next header.
    std::string content(length + header[6], '\0');
    if (!read_exact(fd, content.data(), content.size(), deadline, &reply.problem)) break;
    content.resize(length);
    // Compares the full big-endian id, so a record for any other request stops reading.
    const int id = header[2] << 8 | header[3];
    if (id != kRequestId) {
      reply.problem = "a record of another request: " + std::to_string(id);
      break;
    }
    if (header[1] == kStdout) {
      reply.out += content;
    } else if (header[1] == kStderr) {
      reply.err += content;
    } else if (header[1] == kEndRequest && length >= 8) {
      const auto* b = reinterpret_cast<const unsigned char*>(content.data());
      // The first four bytes are the application status, big-endian; bytes 0 0 1 0 give 256.
      reply.app_status = int(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
      reply.complete = true;
      break;
    } else {
      reply.problem = "an unexpected record of type " + std::to_string(header[1]);
      break;
    }
  }
  close(fd);
  return reply;
}

FcgiProcess::FcgiProcess(std::string dir, std::vector<std::pair<std::string, std::string>> env)
    : dir_(std::move(dir)), socket_path_(dir_ + "/quarn.sock"), env_(std::move(env)) {
  sockaddr_un addr{};
  // Checked before bind because sun_path has a fixed size and the copy below would otherwise cut
  // the path silently.
  if (socket_path_.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + socket_path_);
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) fail("socket");
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind " + socket_path_);
  // The socket already listens before quarn starts, so requests made at once wait in the backlog
  // of 16 instead of being refused.
  if (listen(listen_fd_, 16) != 0) fail("listen");
  // The child receives only env_, so the test's sanitizer options are copied into it to reach
  // quarn.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) env_.emplace_back(name, v);
  start();
}

// SIGTERM comes first with ten seconds to exit; wait_exit gives -1000 only on timeout, and then
// SIGKILL and a blocking reap follow.
FcgiProcess::~FcgiProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (wait_exit(10) == -1000) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The listening socket and its file outlive every process started on them and are removed only
  // here.
  close(listen_fd_);
  unlink(socket_path_.c_str());
}

void FcgiProcess::start() {
  std::vector<std::string> env_strings;
  // envp and argv point into env_strings and program, which are built before fork and stay alive
  // until execve.
  for (const auto& [name, value] : env_) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = QUARN_PATH;
  std::vector<char*> argv{program.data(), nullptr};
  const std::string err_path = dir_ + "/quarn.stderr";

  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // Standard error is opened for appending, so the output of every process started by restart
    // stays in the one file that error_output reads.
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int null = open("/dev/null", O_WRONLY);
    if (chdir(dir_.c_str()) != 0 || err < 0 || null < 0) _exit(126);
    // The listening socket becomes fd 0, as FastCGI applications expect; dup2 clears close-on-exec
    // on the new descriptor, so it survives execve although listen_fd_ was made with SOCK_CLOEXEC.
    // Exit 126 marks a failed setup, 127 a failed execve.
    if (dup2(listen_fd_, 0) < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
}

int FcgiProcess::wait_exit(int timeout_seconds) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(timeout_seconds);
  for (;;) {
    int st = 0;
    const pid_t w = waitpid(pid_, &st, WNOHANG);
    if (w == pid_) {
      // pid_ is cleared once the process is reaped, which allows restart and keeps the destructor
      // from signalling a pid that may be reused.
      pid_ = -1;
      return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    }
    if (w < 0 && errno != EINTR) fail("waitpid");
    if (steady_clock::now() > deadline) return -1000;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

void FcgiProcess::restart() {
  // Only a process already reaped by wait_exit may be replaced; the new one serves the same
  // listening socket.
  if (pid_ > 0) throw std::logic_error("restart while the process is running");
  start();
}

std::string FcgiProcess::error_output() const {
  // Reads the whole file on each call; when the file cannot be opened the result is an empty
  // string.
  std::ifstream in(dir_ + "/quarn.stderr", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
