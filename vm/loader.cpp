/*
** The on-demand compile and the loading of p-code files.
**
** A p-code file is never trusted: it is read whole and checked (sizes,
** offsets, label addresses inside the code, a text segment that ends with
** a NUL) before anything of it runs.  A file that fails the checks is
** reported like a template that cannot be opened.
*/
#include "vm/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "cgi/errors.h"
#include "cgi/page.h"
#include "vm/disasm.h"
#include "vm/interpreter.h"
#include "vm/pcode.h"
#include "vm/writes.h"

namespace {

/* Larger than any program the compiler can write; refuses absurd files. */
constexpr off_t kMaxProgramFile = 1 << 20;

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

/* Reads the whole file into *out; false on any failure or an absurd size. */
bool read_file(int fd, std::string* out) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxProgramFile) return false;
  out->clear();
  char buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, size_t(n));
    if (out->size() > size_t(kMaxProgramFile)) return false;
  }
}

/* "Die Datei '...' konnte nicht göffnet werden !" with the path made safe for HTML. */
void cannot_open(const std::string& path) {
  HTMLError("Die Datei '" + html_escape(path) + "' konnte nicht g\xF6" "ffnet werden !");
}

bool newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

/*
** True when the p-code file must be made (again): it is missing, or it is
** not strictly newer than the template.  File systems stamp times from a
** coarse clock, so a template rewritten within one tick of its last
** compile carries the same time as the p-code; equal times therefore
** compile.  The new p-code is written after the template, so at most one
** extra compile follows.
*/
bool stale(int template_fd, const std::string& program_path) {
  struct stat t, p;
  return fstat(template_fd, &t) != 0 || stat(program_path.c_str(), &p) != 0 || !newer(p.st_mtim, t.st_mtim);
}

/* The compiler's exit status for a template whose p-code file could not be written. */
constexpr int kStatusNotWritten = 3;

enum class Compile {
  Done,        /* exit status 1 */
  Failed,      /* the template does not compile (or the compiler failed or was killed) */
  NotWritten,  /* compiled, but the p-code file could not be written */
  Missing,     /* there is no compiler beside the program */
  NotStarted,  /* the compiler could not be started for another reason */
};

/*
** Starts the compiler on the template and waits for it.  Only status 1 is
** Done.  Whether the compiler could be started at all is told by the child
** itself: when its exec fails it sends errno through a pipe that a
** successful exec closes.
*/
Compile compile(const std::string& path) {
  cgiOut.flush(); /* the child shares standard output */
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "quarn: cannot start the compiler %s: %s\n", kCompilerProgram, std::strerror(errno));
    return Compile::NotStarted;
  }
  const pid_t child = fork();
  if (child < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    std::fprintf(stderr, "quarn: cannot start the compiler %s: %s\n", kCompilerProgram, std::strerror(err));
    return Compile::NotStarted;
  }
  if (child == 0) {
    close(report[0]);
    char* const argv[] = {const_cast<char*>(kCompilerProgram), const_cast<char*>(path.c_str()), nullptr};
    execv(kCompilerProgram, argv);
    const int err = errno;
    (void)!write(report[1], &err, sizeof err);
    _exit(127);
  }
  close(report[1]);
  int exec_error = 0;
  ssize_t got;
  while ((got = read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  int status;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return Compile::Failed;
  if (got == ssize_t(sizeof exec_error)) {
    char cwd[4096];
    std::fprintf(stderr, "quarn: cannot start the compiler %s in %s: %s\n", kCompilerProgram,
                 getcwd(cwd, sizeof cwd) ? cwd : "the working directory", std::strerror(exec_error));
    return exec_error == ENOENT ? Compile::Missing : Compile::NotStarted;
  }
  if (!WIFEXITED(status)) return Compile::Failed;
  if (WEXITSTATUS(status) == 1) return Compile::Done;
  if (WEXITSTATUS(status) == kStatusNotWritten) {
    std::fprintf(stderr, "quarn: the p-code of %s cannot be written\n", path.c_str());
    return Compile::NotWritten;
  }
  return Compile::Failed;
}

/*
** The page for a template that could not be compiled through no fault of
** its own.  It names the problem for the operator without the server's
** paths or the template's text; the details are on standard error.
*/
void cannot_compile(Compile outcome) {
  const char* problem = outcome == Compile::Missing      ? "der Compiler qnl-compile fehlt"
                        : outcome == Compile::NotStarted ? "der Compiler qnl-compile kann nicht gestartet werden"
                                                         : "ihr P-Code kann nicht geschrieben werden";
  HTMLError(std::string("Die Seite kann zur Zeit nicht \xFC" "bersetzt werden: ") + problem +
            " ! Bitte versuchen Sie es sp\xE4ter noch einmal.");
}

/* Copies a file to the page as it is; nothing when it cannot be opened. */
void copy_file(const char* name) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(name, "rb"), std::fclose);
  if (!f) return;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) cgiOut.write(std::string_view(buf, n));
}

/*
** The numbered listing: "%3i :" and the line with its line end.  A line is
** taken 1999 bytes at a time; the rest of a longer line is numbered as the
** next line.
*/
void write_listing(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return;
  char line[2000];
  int number = 0;
  while (std::fgets(line, sizeof line, f.get())) {
    char head[16];
    std::snprintf(head, sizeof head, "%3i :", ++number);
    cgiOut.write(head);
    cgiOut.write(line);
  }
}

/* A loaded p-code file, kept for later requests: which file it was, and its program. */
struct KeptProgram {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  pcode::Program program;
};

bool g_keep_programs = false;
std::map<std::string, KeptProgram> g_kept;

bool same_file(const KeptProgram& k, const struct stat& st) {
  return k.device == st.st_dev && k.inode == st.st_ino && k.size == st.st_size &&
         k.modified.tv_sec == st.st_mtim.tv_sec && k.modified.tv_nsec == st.st_mtim.tv_nsec;
}

/* Checks a parsed image; false when it is not a complete, consistent program. */
bool valid(const pcode::Program& p) {
  if (p.code.empty()) return false;
  if (!p.text.empty() && p.text.back() != '\0') return false;
  for (uint32_t address : p.labels)
    if (address >= p.code.size()) return false;
  return true;
}

void install(pcode::Program p) {
  vm::label_tbl = std::move(p.labels);
  vm::seg_text = std::move(p.text);
  vm::seg_exec = std::move(p.code);
}

/*
** Loads the program of the open p-code file at path: from the programs
** kept when it is the same file as before (the compiler writes a new file
** and renames it over the old one, so a new compile is a new file), else
** read and checked (and kept, when programs are kept).  fresh: it has
** just been compiled, so a kept program is never taken.
*/
bool load_file(int fd, const std::string& path, bool fresh) {
  if (fd < 0) return false;
  struct stat st;
  if (g_keep_programs) {
    if (fstat(fd, &st) != 0) return false;
    const auto kept = g_kept.find(path);
    if (!fresh && kept != g_kept.end() && same_file(kept->second, st)) {
      install(kept->second.program);
      return true;
    }
    g_kept.erase(path);
  }
  std::string image;
  pcode::Program p;
  if (!read_file(fd, &image) || !pcode::parse_image(image, p) || !valid(p)) return false;
  if (g_keep_programs) g_kept[path] = KeptProgram{st.st_dev, st.st_ino, st.st_size, st.st_mtim, p};
  install(std::move(p));
  return true;
}

}  // namespace

void keep_loaded_programs(bool keep) {
  g_keep_programs = keep;
  if (!keep) g_kept.clear();
}

bool load_program(const std::string& image) {
  pcode::Program p;
  if (!pcode::parse_image(image, p) || !valid(p)) return false;
  install(std::move(p));
  return true;
}

void ShowErrorQNL(const std::string& path) {
  cgiOut.write("<HTML><BODY>\n<H2>");
  cgiOut.write(kBanner);
  cgiOut.write(" : Error compiling file ");
  cgiOut.write(html_escape(path));
  cgiOut.write("</H2>\n<HR>\n");
  copy_file(kCompilerErrorFile);
  cgiOut.write("<HR>\n<PRE>\n<PLAINTEXT>\n");
  write_listing(path);
}

Run QNLMain(const std::string& path, void (*loaded)(bool may_write)) {
  Fd tmpl{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  uint8_t head[4] = {};
  const ssize_t got = tmpl.fd < 0 ? -1 : pread(tmpl.fd, head, sizeof head, 0);
  if (got < 0) {
    cannot_open(path);
    return Run::Done;
  }

  /* A request may name a p-code file itself: it runs as it is, uncompiled. */
  std::string program_path = path;
  const Fd* program = &tmpl;
  Fd compiled{-1};
  bool compiled_now = false;
  if (got < 4 || pcode::read_le32(head) != pcode::kMagic) {
    program_path = path + ".p";
    compiled_now = stale(tmpl.fd, program_path);
    const Compile outcome = compiled_now ? compile(path) : Compile::Done;
    if (outcome != Compile::Done) {
      if (outcome == Compile::Failed)
        ShowErrorQNL(path);
      else
        cannot_compile(outcome);
      cgiOut.flush();
      return Run::Abandoned; /* the request ends here; nothing of it is committed */
    }
    compiled.fd = open(program_path.c_str(), O_RDONLY | O_CLOEXEC);
    program = &compiled;
  }

  if (!load_file(program->fd, program_path, compiled_now)) {
    cannot_open(program_path);
    return Run::Done;
  }
  if (loaded) loaded(vm::program_may_write());
  vm::run_program();
  return Run::Done;
}
