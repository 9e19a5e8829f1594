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
#include <memory>

#include "cgi/errors.h"
#include "cgi/page.h"
#include "vm/disasm.h"
#include "vm/interpreter.h"
#include "vm/pcode.h"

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

/*
** Starts the compiler on the template and waits for it.  True only when it
** ended normally with status 1; a compiler that cannot be started, fails,
** or is killed has not compiled.
*/
bool compile(const std::string& path) {
  cgiOut.flush(); /* the child shares standard output */
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    char* const argv[] = {const_cast<char*>(kCompilerProgram), const_cast<char*>(path.c_str()), nullptr};
    execv(kCompilerProgram, argv);
    _exit(127);
  }
  int status;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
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

}  // namespace

bool load_program(const std::string& image) {
  pcode::Program p;
  if (!pcode::parse_image(image, p)) return false;
  if (p.code.empty()) return false;
  if (!p.text.empty() && p.text.back() != '\0') return false;
  for (uint32_t address : p.labels)
    if (address >= p.code.size()) return false;
  vm::label_tbl = std::move(p.labels);
  vm::seg_text = std::move(p.text);
  vm::seg_exec = std::move(p.code);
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

int QNLMain(const std::string& path) {
  Fd tmpl{open(path.c_str(), O_RDONLY)};
  uint8_t head[4] = {};
  const ssize_t got = tmpl.fd < 0 ? -1 : pread(tmpl.fd, head, sizeof head, 0);
  if (got < 0) {
    cannot_open(path);
    return 1;
  }

  /* A request may name a p-code file itself: it runs as it is, uncompiled. */
  std::string program_path = path;
  const Fd* program = &tmpl;
  Fd compiled{-1};
  if (got < 4 || pcode::read_le32(head) != pcode::kMagic) {
    program_path = path + ".p";
    if (stale(tmpl.fd, program_path) && !compile(path)) {
      ShowErrorQNL(path);
      cgiOut.flush();
      _exit(0); /* the request ends here; nothing of it is committed */
    }
    compiled.fd = open(program_path.c_str(), O_RDONLY);
    program = &compiled;
  }

  std::string image;
  if (program->fd < 0 || !read_file(program->fd, &image) || !load_program(image)) {
    cannot_open(program_path);
    return 1;
  }
  vm::run_program();
  return 1;
}
