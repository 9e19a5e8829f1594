/*
** Whole-file reads and writes for the test runners.
*/
#ifndef QUARN_TESTS_SUPPORT_FILES_H
#define QUARN_TESTS_SUPPORT_FILES_H

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testfiles {

/* The file's bytes into out; false when it cannot be opened. */
inline bool read_file(const std::filesystem::path& p, std::string& out) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  out = ss.str();
  return true;
}

/* Writes (replaces) the file; throws when that fails. */
inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace testfiles

#endif
