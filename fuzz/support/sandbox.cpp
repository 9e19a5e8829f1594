/*
** Keeping template programs inside the scratch directory.
**
** Templates reach the host system through four builtins: %%exec runs a
** shell command, %%dirchange changes the working directory, and
** %%[F].fileopen and %%include open files by path.  A fuzzer must not run
** commands or write over files outside its scratch directory, so the
** runner's program looks builtins up here: this file takes the program's
** own table of builtins (shop/registry.cpp, compiled in here under another
** name, so the two can never differ) and hands out guarded versions of
** those four:
**   - %%exec runs nothing and gives NOTSET;
**   - %%dirchange is asked to change to "", which never succeeds;
**   - file paths are taken inside the run's work directory: a relative
**     path without ".." is opened there, any other path as "" (not found).
** Everything else about those builtins (argument checks, messages, the
** file objects) is the real code.
**
** The definition of find_builtin here takes the place of registry.cpp's:
** this object is linked into every target that runs programs (an object
** library), so the linker never takes registry.cpp's object out of
** quarn_rt, and would report two definitions if it did.
*/
#include <array>
#include <string>
#include <string_view>

#include "fuzz/support/scratch.h"
#include "vm/dispatch.h"

#define find_builtin registered_builtin
#include "shop/registry.cpp"
#undef find_builtin

namespace {

using Args = std::array<t_Value, kMaxArgs + 1>;

Args copy_args(const t_Value* args) {
  Args copy;
  for (size_t i = 0; i < copy.size(); ++i) copy[i] = args[i];
  return copy;
}

/* A path argument taken inside the work directory ("" when it would leave it). */
void contain_path(t_Value& v) {
  if (v.type != Kind::String) return;
  const std::string& p = v.str;
  const bool leaves = p.empty() || p[0] == '/' || p == ".." || p.rfind("../", 0) == 0 ||
                      p.find("/../") != std::string::npos ||
                      (p.size() >= 3 && p.compare(p.size() - 3, 3, "/..") == 0);
  v.str = leaves ? std::string() : fuzz::scratch_path("work") + "/" + p;
}

t_Value guarded_exec(const t_Value*) { return t_Value::NotSet(); }

t_Value guarded_dirchange(const t_Value* args) {
  Args a = copy_args(args);
  if (a[0].type == Kind::String) a[0].str.clear();
  return base_dirchange(a.data());
}

/* %%[F].fileopen[path, mode]: the object's name comes first, the path second. */
t_Value guarded_fileopen(const t_Value* args) {
  Args a = copy_args(args);
  contain_path(a[1]);
  return table_fileopen(a.data());
}

t_Value guarded_include(const t_Value* args) {
  Args a = copy_args(args);
  contain_path(a[0]);
  return base_include(a.data());
}

}  // namespace

Builtin find_builtin(std::string_view name) {
  const Builtin fn = registered_builtin(name);
  if (fn == base_exec) return guarded_exec;
  if (fn == base_dirchange) return guarded_dirchange;
  if (fn == table_fileopen) return guarded_fileopen;
  if (fn == base_include) return guarded_include;
  return fn;
}
