/*
** Fresh PostgreSQL databases for the tests (see pg_run.h).
**
** CREATE DATABASE cannot run inside a transaction, and a connection of
** the program's backend always is in one, so the database is created by
** the server's own client, psql (part of the PostgreSQL installation that
** scripts/with-postgres.sh runs; it puts the server's bin directory first
** on PATH).  The shop dialect's functions are then installed through the
** program's own PostgreSQL backend.
*/
#include "tests/support/pg_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/backend.h"
#include "db/pg/pg_schema.h"

extern char** environ;

namespace testpg {

namespace {

std::string base_uri() {
  const char* uri = std::getenv(kUriVariable);
  return uri ? uri : "";
}

/* Runs argv (looked up on PATH); its exit status, with stdout and stderr in *output. */
int run_program(const std::vector<std::string>& args, std::string* output) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  output->clear();
  if (spawned != 0) {
    close(fds[0]);
    *output = "cannot start " + args[0];
    return 127;
  }
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) break;
    output->append(buf, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* quarn_test_<pid>_<call>_<random>: unique per process and call, and across runs on a kept server. */
std::string unique_name() {
  static std::atomic<unsigned> calls{0};
  static const unsigned salt = std::random_device{}();
  char tail[16];
  std::snprintf(tail, sizeof tail, "%08x", salt);
  return "quarn_test_" + std::to_string(getpid()) + "_" + std::to_string(++calls) + "_" + tail;
}

}  // namespace

bool pg_available() { return !base_uri().empty(); }

std::string pg_uri_for(const std::string& name) {
  const std::string uri = base_uri();
  const size_t scheme = uri.find("://");
  const size_t host = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t query = uri.find('?', host);
  const size_t path = uri.find('/', host);
  const size_t end = query == std::string::npos ? uri.size() : query;
  if (path == std::string::npos || path > end) return uri.substr(0, end) + "/" + name + uri.substr(end);
  return uri.substr(0, path + 1) + name + uri.substr(end);
}

std::string pg_create_database() {
  if (!pg_available()) throw std::runtime_error(std::string(kUriVariable) + " is not set");
  const std::string name = unique_name();
  std::string output;
  const int status = run_program(
      {"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", base_uri(), "-c", "CREATE DATABASE " + name}, &output);
  if (status != 0)
    throw std::runtime_error("CREATE DATABASE " + name + " failed (psql status " + std::to_string(status) +
                             "): " + output);

  const std::string uri = pg_uri_for(name);
  std::string error;
  std::unique_ptr<db::Backend> backend = db::open_postgres(uri, "", "", &error);
  if (!backend) throw std::runtime_error("cannot connect to " + uri + ": " + error);
  if (backend->execute(pg_support_sql(), {}) != db::kOk)
    throw std::runtime_error("installing the shop functions failed: " + backend->error_message());
  if (backend->commit() != db::kOk) throw std::runtime_error("commit failed: " + backend->error_message());
  return uri;
}

}  // namespace testpg
