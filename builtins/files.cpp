/*
** File objects: %%[FILE].fileopen[path, mode] binds the object name FILE
** to an open stream for the rest of the request, and filewrite,
** filewriteline, filereadline, fileeof and fileclose work on it.  The
** compiler passes the object's name as the first argument of every
** method.  Names are compared ignoring letter case; file objects have a
** registry of their own, apart from the table objects.
**
** Streams still open when the request ends are closed (and their buffers
** written out) when the process exits.
*/
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/builtins.h"
#include "cgi/errors.h"
#include "vm/ascii.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<FILE, FileCloser>;

/* Longest line filereadline returns, line end included. */
constexpr size_t kLineMax = 1999;

struct Fileset {
  Stream stream;       /* none before the first open, after a failed open and after a close */
  std::string name;    /* as first used */
  int32_t number = -1; /* -1 until the first open */
};

/* The registry lives until the process ends; its destruction closes what is still open. */
std::vector<Fileset>& filesets() {
  static std::vector<Fileset> registry;
  return registry;
}

int32_t next_file_number = 0;

/* The entry of a name, appended (without a stream) when the name is new. */
Fileset& GetFileset(std::string_view name) {
  std::vector<Fileset>& registry = filesets();
  for (Fileset& f : registry)
    if (equals_ignoring_case(f.name, name)) return f;
  registry.push_back(Fileset{nullptr, std::string(name), -1});
  return registry.back();
}

/* The object's name: the first argument, always a STRING from the compiler. */
std::string_view object_name(const t_Value* args) { return args[0].str; }

/* Writes a value as filewrite does; false with the message reported when it cannot be written. */
t_Value write_value(const t_Value* args, std::string_view method, bool line_end) {
  const std::string prefix = "%%[FILE]." + std::string(method) + "[PARAMETER] - ";
  Fileset& f = GetFileset(object_name(args));
  if (!f.stream) {
    RuntimeError2(prefix + "No open file for FILE ", object_name(args));
    return t_Value::Bool(false);
  }
  const t_Value& v = args[1];
  std::string text;
  switch (v.type) {
    case Kind::Bool:
    case Kind::Integer: text = std::to_string(v.ival); break;
    case Kind::Float: {
      const int n = std::snprintf(nullptr, 0, "%f", double(v.fval));
      text.resize(size_t(n) + 1);
      std::snprintf(text.data(), text.size(), "%f", double(v.fval));
      text.resize(size_t(n));
      break;
    }
    case Kind::String: text = v.str; break;
    case Kind::NotSet: RuntimeError1(prefix + "PARAMETER not set "); return t_Value::Bool(false);
    default: RuntimeError1(prefix + "PARAMETER must be STRING/INTEGER/FLOAT "); return t_Value::Bool(false);
  }
  if (line_end) text += '\n';
  const bool written = std::fwrite(text.data(), 1, text.size(), f.stream.get()) == text.size();
  return t_Value::Bool(written);
}

}  // namespace

void reset_files() {
  filesets().clear(); /* closes what is still open */
  next_file_number = 0;
}

t_Value table_fileopen(const t_Value* args) {
  if (args[1].type != Kind::String) {
    RuntimeError1("%%[FILE].fileopen[PARAMETER1,PARAMETER2] - PARAMETER1 must be STRING");
    return t_Value::Bool(false);
  }
  if (args[2].type != Kind::String) {
    RuntimeError1("%%[FILE].fileopen[PARAMETER1,PARAMETER2] - PARAMETER2 must be STRING");
    return t_Value::Bool(false);
  }
  Fileset& f = GetFileset(object_name(args));
  if (f.number == -1) f.number = next_file_number++;
  f.stream.reset(); /* a file still open under this name is closed first */
  f.stream.reset(std::fopen(args[1].str.c_str(), args[2].str.c_str()));
  return t_Value::Bool(f.stream != nullptr);
}

t_Value table_fileclose(const t_Value* args) {
  Fileset& f = GetFileset(object_name(args));
  if (!f.stream) {
    RuntimeError2("%%[FILE].fileclose - No open file for FILE ", object_name(args));
    return t_Value::Bool(false);
  }
  return t_Value::Bool(std::fclose(f.stream.release()) == 0);
}

t_Value table_filewrite(const t_Value* args) { return write_value(args, "filewrite", false); }

t_Value table_filewriteline(const t_Value* args) { return write_value(args, "filewriteline", true); }

t_Value table_filereadline(const t_Value* args) {
  Fileset& f = GetFileset(object_name(args));
  if (!f.stream) {
    RuntimeError2("%%[FILE].filereadline[PARAMETER] - No open file for FILE ", object_name(args));
    return t_Value::NotSet();
  }
  /* Up to and including the next line end, at most kLineMax bytes; empty at the end of the file. */
  std::string line;
  FILE* stream = f.stream.get();
  while (line.size() < kLineMax) {
    const int c = std::getc(stream);
    if (c == EOF) break;
    line.push_back(char(c));
    if (c == '\n') break;
  }
  return t_Value::String(line);
}

t_Value table_fileeof(const t_Value* args) {
  Fileset& f = GetFileset(object_name(args));
  if (!f.stream) {
    RuntimeError2("%%[FILE].fileeof[PARAMETER] - No open file for FILE ", object_name(args));
    return t_Value::Bool(true);
  }
  return t_Value::Bool(std::feof(f.stream.get()) != 0);
}
