/*
 * Gives each fuzzing process one scratch directory and small file helpers for it. The first call
 * to scratch_dir makes the directory through a function-local static: under /dev/shm when that is
 * writable, else under $TMPDIR or /tmp, after removing directories left by processes that no
 * longer exist. The static's destructor removes the tree at normal exit. InDirectory works inside
 * a subdirectory of it and returns to the previous directory through a saved descriptor.
 * pin_artifact_prefix keeps libFuzzer's crash files in the start-up directory even after the
 * working directory changes.
 */
#include "fuzz/support/scratch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fuzz {

namespace {

// The message uses errno, so callers call this straight after the failing system call.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz harness: %s: %s\n", what.c_str(), std::strerror(errno));
  std::abort();
}

constexpr const char* kPrefix = "quarn-fuzz-";

/*
** Removes the scratch directories of fuzzing processes that are gone
** without cleaning up (a finding ends the process at once).  Their names
** carry the process number.
*/
void remove_abandoned(const std::string& base) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + std::strlen(kPrefix), nullptr, 10);
    // Signal 0 only tests whether the process exists; only ESRCH removes the directory, so one
    // owned by a live process is kept. For "quarn-fuzz-1234-ab12cd", strtol stops at the '-' and
    // gives 1234.
    if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ec);
  }
}

std::string make_scratch() {
  std::string base = "/dev/shm";
  if (access(base.c_str(), W_OK | X_OK) != 0) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  remove_abandoned(base);
  // mkdtemp replaces the XXXXXX in place, so the string's own buffer must be writable.
  std::string pattern = base + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("cannot make a scratch directory under " + base);
  return pattern;
}

struct Scratch {
  std::string path = make_scratch();
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& scratch_dir() {
  // A directory left by an abort skips this destructor and is cleared by remove_abandoned in a
  // later process.
  static const Scratch scratch;
  return scratch.path;
}

std::string scratch_path(std::string_view name) { return scratch_dir() + "/" + std::string(name); }

void write_file(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot write " + path);
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin; a short write goes on with the
    // rest.
    if (n <= 0) fail("cannot write " + path);
    bytes.remove_prefix(size_t(n));
  }
  close(fd);
}

bool read_file(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(buf, size_t(n));
  }
  close(fd);
  return true;
}

// The old directory is held open before chdir, so fchdir can return to it even when it was reached
// by a relative path. EEXIST is accepted, so one name can be reused across runs.
InDirectory::InDirectory(std::string_view name) : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0) fail("cannot open the working directory");
  const std::string dir = scratch_path(name);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot make " + dir);
  if (chdir(dir.c_str()) != 0) fail("cannot change to " + dir);
}

InDirectory::~InDirectory() {
  if (fchdir(previous_) != 0) fail("cannot change back to the working directory");
  close(previous_);
}

void pin_artifact_prefix(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return;
  const std::string cwd = std::filesystem::current_path().string();
  /* The new argument vector lives as long as the process, as libFuzzer needs. */
  static std::string flag = "-artifact_prefix=" + cwd + "/";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  // The flag goes after argv[0]; the trailing null keeps the vector null-terminated, while argc
  // counts only the real arguments.
  args.insert(args.begin() + 1, flag.data());
  args.push_back(nullptr);
  *argv = args.data();
  *argc += 1;
}

}  // namespace fuzz
