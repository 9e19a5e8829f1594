/*
** The host system and the installation's settings: %%exec, %%merge, the
** four link bases and the template root, %%dirchange, and the listing of a
** directory one entry at a time, its sub-directories (%%dirreadfirst ...)
** or its regular files (%%filereadfirst ...).
**
** Both listing families share one listing: one open directory and the
** record of the entry found last, kept for the rest of the process.  Their
** get builtins read that record whichever family found the entry.
*/
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "builtins/builtins.h"
#include "builtins/format.h"
#include "cgi/cgi.h"
#include "cgi/errors.h"
#include "cgi/page.h"
#include "cgi/settings.h"
#include "cgi/timelimit.h"
#include "vm/dispatch.h"

namespace {

/* Longest text %%exec and %%merge build. */
constexpr size_t kJoinedMax = 1999;

/*
** The text of a further argument of %%exec or %%merge: FLOAT "%f", BOOL
** and INTEGER "%ld", STRING as it is.  Other kinds are reported with their
** position and give nothing.
*/
std::optional<std::string> argument_text(const t_Value& v, int position) {
  switch (v.type) {
    case Kind::Float: return format("%f", double(v.fval));
    case Kind::Bool:
    case Kind::Integer: return format("%ld", long(v.ival));
    case Kind::String: return v.str;
    default:
      RuntimeError3("%%exec[PARAMETER1(,PARAMETER2,...)] - not supported PARAMETER", position);
      return std::nullopt;
  }
}

/* text as one shell word: in single quotes, each ' written as '\''. */
std::string shell_word(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

/*
** Copies what the command writes to fd into the page until it closes
** its end; a stop at the time limit kills the command's group.
*/
void copy_output(int fd, pid_t group) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      if (time_limit_reached()) kill(-group, SIGKILL);
      continue;
    }
    if (n <= 0) return;
    cgiOut.write(std::string_view(buf, size_t(n)));
  }
}

/*
** Runs a command line through /bin/sh and waits for it, as system(3)
** does, but in a process group of its own: when the request's time limit
** stops the page, the whole group (the shell and whatever it started) is
** killed, and the wait ends.
**
** Its output goes where the page goes: straight to standard output when
** the page does, else (a FastCGI process, whose standard input is its
** listening socket) through a pipe into the page, with /dev/null as the
** command's standard input.
*/
void run_command(const std::string& line) {
  const bool direct = cgiOut.to_standard_output();
  int out[2] = {-1, -1};
  if (!direct && pipe2(out, O_CLOEXEC) != 0) return;
  const pid_t child = fork();
  if (child < 0) {
    if (!direct) {
      close(out[0]);
      close(out[1]);
    }
    return;
  }
  if (child == 0) {
    setpgid(0, 0);
    if (!direct) {
      const int null = open("/dev/null", O_RDONLY);
      if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(out[1], STDOUT_FILENO) < 0) _exit(127);
    }
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(child, child); /* also here, so the group exists before the parent may kill it */
  set_running_command(child);
  if (!direct) {
    close(out[1]);
    copy_output(out[0], child);
    close(out[0]);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    if (time_limit_reached()) kill(-child, SIGKILL);
  }
  set_running_command(0);
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

/* The listing in progress and the entry found last. */
struct Listing {
  std::unique_ptr<DIR, DirCloser> dir;
  int32_t size = 0;
  int64_t time = 0;       /* access time */
  std::string name;       /* without directory */
  std::string directory;  /* ends with "/" once a listing has started */
};

Listing& listing() {
  static Listing state;
  return state;
}

enum class Family { Dirs, Files };

/*
** Reads on in the open directory to the next entry of the family and
** records it.  False at the end of the directory, when no directory is
** open, or when an entry's status cannot be read (a dangling link): the
** record then keeps the entry found before.
*/
bool search(Family family) {
  Listing& l = listing();
  if (!l.dir) return false;
  while (const dirent* e = readdir(l.dir.get())) {
    const std::string name = e->d_name;
    struct stat st;
    if (stat((l.directory + name).c_str(), &st) != 0) return false;
    if (family == Family::Dirs) {
      if (name == "." || !S_ISDIR(st.st_mode)) continue;
    } else if (!S_ISREG(st.st_mode)) {
      continue;
    }
    l.name = name;
    l.size = st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
    l.time = int64_t(st.st_atime);
    return true;
  }
  return false;
}

/* %%dirreadfirst and %%filereadfirst: opens the directory and finds its first entry. */
t_Value read_first(const t_Value* args, Family family, std::string_view builtin) {
  const std::string head = "%%" + std::string(builtin) + "[PARAMETER] - ";
  if (args[0].type != Kind::String) {
    RuntimeError1(head + "PARAMETER must be STRING");
    return t_Value::Bool(false);
  }
  Listing& l = listing();
  const std::string& path = args[0].str;
  l.dir.reset(opendir(path.c_str()));
  if (!l.dir) {
    RuntimeError2(head + "error opening directory ", path);
    return t_Value::Bool(false);
  }
  l.directory = path;
  if (l.directory.empty() || l.directory.back() != '/') l.directory.push_back('/');
  return t_Value::Bool(search(family));
}

}  // namespace

void reset_listing() { listing() = Listing(); }

/*
** %%exec[command, ...]: runs the command line through the shell, its output
** in the page where the call stands.  The command is taken as written; each
** further argument is added as one shell word.  A command that is not a
** STRING: message, nothing runs.  A further argument of another kind than
** STRING, INTEGER, BOOL or FLOAT: message, left out.  A line longer than
** 1999 characters is not run.  The command's outcome is not examined.
*/
t_Value base_exec(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%exec[PARAMETER] - PARAMETER must be STRING");
    return t_Value::NotSet();
  }
  std::string line = args[0].str;
  for (int i = 1; i < kMaxArgs && args[i].type != Kind::NotSet; ++i) {
    if (const std::optional<std::string> text = argument_text(args[i], i)) {
      line += ' ';
      line += shell_word(*text);
    }
  }
  if (line.size() > kJoinedMax) return t_Value::NotSet();
  cgiOut.flush();
  std::fflush(stdout);
  run_command(line);
  return t_Value::NotSet();
}

/*
** %%merge[first, second, ...]: the texts of all arguments joined, at most
** 1999 characters (the rest is cut).  A first argument that is not a
** STRING, or no second argument: message, NOTSET.  A further argument of
** another kind than STRING, INTEGER, BOOL or FLOAT: message, left out.
*/
t_Value base_merge(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%merge[PARAMETER1,PARAMETER2(,PARAMETER3)] - PARAMETER1 must be STRING");
    return t_Value::NotSet();
  }
  if (args[1].type == Kind::NotSet) {
    RuntimeError1("%%merge[PARAMETER1,PARAMETER2(,PARAMETER3)] - merger requires 2 parameters");
    return t_Value::NotSet();
  }
  std::string joined = args[0].str;
  for (int i = 1; i < kMaxArgs && args[i].type != Kind::NotSet; ++i) {
    if (const std::optional<std::string> text = argument_text(args[i], i)) joined += *text;
  }
  if (joined.size() > kJoinedMax) joined.resize(kJoinedMax);
  return t_Value::String(joined);
}

/* %%cgibin, %%securecgibin, %%baseref, %%securebaseref: the link bases; arguments are ignored. */
t_Value base_cgibin(const t_Value*) { return t_Value::String(CGIBIN); }
t_Value base_securecgibin(const t_Value*) { return t_Value::String(SECURECGIBIN); }
t_Value base_baseref(const t_Value*) { return t_Value::String(BASEREF); }
t_Value base_securebaseref(const t_Value*) { return t_Value::String(SECUREBASEREF); }

/*
** %%templateroot: the template root setting read anew, environment first,
** then the configuration file.  Not set: the missing-setting page text
** where the call stands, NOTSET, and the template goes on.
*/
t_Value base_templateroot(const t_Value*) {
  if (std::optional<std::string> root = GetSetting(PROGRAMNAME + "_TEMPLATEROOT")) return t_Value::String(*root);
  HTMLError("Die Variable TEMPLATEROOT ist nicht gesetzt ! Bitte editieren Sie '/etc/quarn.conf'");
  return t_Value::NotSet();
}

/*
** %%dirreadfirst[path]: starts a listing of the directory's sub-directories
** (".." included, "." never); BOOL 1 when one was found.  A path that is not
** a STRING, or a directory that cannot be opened: message, BOOL 0.
*/
t_Value base_dirreadfirst(const t_Value* args) { return read_first(args, Family::Dirs, "dirreadfirst"); }

/* %%dirreadnext: the next sub-directory; BOOL 0 at the end or when no listing is open. */
t_Value base_dirreadnext(const t_Value*) { return t_Value::Bool(search(Family::Dirs)); }

/* %%filereadfirst[path]: as %%dirreadfirst, for the directory's regular files. */
t_Value base_filereadfirst(const t_Value* args) { return read_first(args, Family::Files, "filereadfirst"); }

/* %%filereadnext: the next regular file; BOOL 0 at the end or when no listing is open. */
t_Value base_filereadnext(const t_Value*) { return t_Value::Bool(search(Family::Files)); }

/* %%dirgetname, %%filegetname: the name of the entry found last ("" before any). */
t_Value base_dirgetname(const t_Value*) { return t_Value::String(listing().name); }
t_Value base_filegetname(const t_Value*) { return t_Value::String(listing().name); }

/* %%filegetsize: the size of the entry found last (0 before any). */
t_Value base_filegetsize(const t_Value*) { return t_Value::Integer(listing().size); }

/* The access time of the entry found last (1970 before any) as TIME, DATE and TIMESTAMP. */
t_Value base_dirgettime(const t_Value*) { return t_Value::Time(Kind::Time, listing().time); }
t_Value base_filegettime(const t_Value*) { return t_Value::Time(Kind::Time, listing().time); }
t_Value base_dirgetdate(const t_Value*) { return t_Value::Time(Kind::Date, listing().time); }
t_Value base_filegetdate(const t_Value*) { return t_Value::Time(Kind::Date, listing().time); }
t_Value base_dirgettimestamp(const t_Value*) { return t_Value::Time(Kind::Timestamp, listing().time); }
t_Value base_filegettimestamp(const t_Value*) { return t_Value::Time(Kind::Timestamp, listing().time); }

/*
** %%dirchange[path]: makes path the working directory for the rest of the
** request; BOOL 1 on success.  A path that is not a STRING: message, BOOL 0.
*/
t_Value base_dirchange(const t_Value* args) {
  if (args[0].type != Kind::String) {
    RuntimeError1("%%dirchange[PARAMETER] - PARAMETER must be STRING");
    return t_Value::Bool(false);
  }
  return t_Value::Bool(chdir(args[0].str.c_str()) == 0);
}
