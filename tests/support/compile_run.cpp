/*
** Runs qnl-compile (path from QNL_COMPILE_PATH) with fork/execv in a fresh
** temporary directory and collects what it left behind.
*/
#include "tests/support/compile_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

#ifndef QNL_COMPILE_PATH
#error "QNL_COMPILE_PATH must name the qnl-compile binary"
#endif

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using testfiles::read_file;
using testfiles::write_file;

/* A directory made by mkdtemp, removed with everything in it on destruction. */
class TempDir {
 public:
  // Uses $TMPDIR when it is set and non-empty, else /tmp; mkdtemp rewrites the six X's in place,
  // so the pattern is copied into a writable, NUL-terminated buffer.
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qnltest.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    path_ = buf.data();
  }
  // Removal errors go into ec instead of being thrown, so cleanup does not throw while a failing
  // test unwinds.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

/* Waits for the child; kills it if it runs far longer than any compile should. */
int wait_for(pid_t pid) {
  using namespace std::chrono;
  // The child gets 60 seconds; polling with WNOHANG every 2 ms lets the loop notice the deadline,
  // which a blocking waitpid could not.
  const auto deadline = steady_clock::now() + seconds(60);
  int st = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    if (steady_clock::now() > deadline) {
      // After SIGKILL the child is reaped with a blocking wait, retried only on EINTR, so st holds
      // its final status and no zombie is left.
      kill(pid, SIGKILL);
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  // A normal exit gives its code (0 to 255) and death by a signal gives the negated signal number,
  // e.g. -9 after the timeout's SIGKILL; any other status gives -1000.
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return -WTERMSIG(st);
  return -1000;
}

}  // namespace

CompileResult compile_with(const CompileSetup& setup) {
  TempDir dir;
  // The compiler runs in the subdirectory w, while the stderr capture file sits one level up, so
  // that file never appears in the list of files left behind.
  const fs::path work = dir.path() / "w";
  fs::create_directory(work);
  // Directories are made before the files so that a file named with a path inside one of them can
  // be written; create_directories also makes any missing parents.
  for (const std::string& name : setup.dirs) fs::create_directories(work / name);
  for (const auto& [name, bytes] : setup.files) write_file(work / name, bytes);
  const std::string stderr_path = (dir.path() / "stderr").string();
  const std::string work_path = work.string();

  /* Everything the child needs is prepared before fork. */
  const std::string program = QNL_COMPILE_PATH;
  // arg_strings owns the strings and argv only points into them, so arg_strings must not change
  // after argv is filled; both are built before fork, leaving the child only system calls to make
  // before execv.
  std::vector<std::string> arg_strings{program};
  arg_strings.insert(arg_strings.end(), setup.args.begin(), setup.args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Without a requested mask the child gets 022, so the p-code mode seen in the result does not
  // depend on the umask of the test runner.
  const mode_t mask = setup.umask.value_or(022);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // In the child, standard input and output go to /dev/null and standard error to the capture
    // file, which is truncated and made mode 0600; a failed setup exits with 126 and a failed
    // execv with 127, and both reach r.status like the compiler's own exit codes.
    const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || chdir(work_path.c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    umask(mask);
    execv(argv[0], argv.data());
    _exit(127);
  }

  CompileResult r;
  r.status = wait_for(pid);
  const fs::path pfile = work / "t.htm.p";
  // has_pcode needs a regular file that could also be read; its mode keeps only the permission,
  // set-id and sticky bits (mask 07777).
  r.has_pcode = fs::is_regular_file(pfile) && read_file(pfile, r.pcode);
  if (r.has_pcode) {
    struct stat sb{};
    if (stat(pfile.c_str(), &sb) == 0) r.pcode_mode = sb.st_mode & 07777;
  }
  r.has_error_file = read_file(work / "error.qnl", r.error_file);
  read_file(stderr_path, r.stderr_text);
  // Only the top level of w is listed, by bare file name; sorting makes the order independent of
  // how the directory returns its entries.
  for (const auto& entry : fs::directory_iterator(work)) r.files.push_back(entry.path().filename().string());
  std::sort(r.files.begin(), r.files.end());
  return r;
}

CompileResult compile_template(std::string_view template_bytes) {
  CompileSetup setup;
  setup.files.emplace_back("t.htm", std::string(template_bytes));
  return compile_with(setup);
}
