/*
** The scratch directory of a fuzzing process: files the code under test
** reads and writes (the p-code file, the compiler's error file, the shop
** database, configuration files) live there and nowhere else.  It is made
** on first use under /dev/shm when that is a writable directory (writes
** there cost no disk), else under $TMPDIR or /tmp, and removed when the
** process exits normally; the directories of fuzzing processes that ended
** on a finding are removed by the next one.
*/
#ifndef QUARN_FUZZ_SUPPORT_SCRATCH_H
#define QUARN_FUZZ_SUPPORT_SCRATCH_H

#include <string>
#include <string_view>

namespace fuzz {

/* The directory's absolute path (no "/" at the end). */
const std::string& scratch_dir();

/* The path of name inside the scratch directory. */
std::string scratch_path(std::string_view name);

/* Writes bytes to path, replacing what was there; aborts when it cannot. */
void write_file(const std::string& path, std::string_view bytes);

/* The whole file; false when it cannot be read. */
bool read_file(const std::string& path, std::string* bytes);

/*
** While alive, the working directory is a directory of its own inside the
** scratch directory (made when missing); the previous one comes back at
** the end.  For code that writes files into the working directory.
*/
class InDirectory {
 public:
  explicit InDirectory(std::string_view name);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  int previous_;
};

/*
** libFuzzer writes a crashing input to its artifact prefix, "./" unless
** told otherwise, which means the working directory at the moment of the
** crash.  A target that changes the working directory calls this from
** LLVMFuzzerInitialize: without an -artifact_prefix argument, one naming
** the start-up directory is added.
*/
void pin_artifact_prefix(int* argc, char*** argv);

}  // namespace fuzz

#endif
