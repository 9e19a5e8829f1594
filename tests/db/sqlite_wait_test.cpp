// Waiting for SQLite's write lock: a connection waits as long as other
// transactions keep taking their turns, however long the whole wait, and
// gives up with "database is locked" once one transaction has held the lock
// for the busy timeout (10 s).  Each case takes a little longer than that.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "db/backend.h"

namespace {

using Clock = std::chrono::steady_clock;

class SqliteWait : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/quarn-wait-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::string error;
    auto b = db::create_sqlite(path(), &error);
    ASSERT_TRUE(b) << error;
    ASSERT_EQ(b->execute("create table T (N INTEGER)", {}), db::kOk);
    ASSERT_EQ(b->execute("insert into T (N) values (0)", {}), db::kOk);
    ASSERT_EQ(b->commit(), db::kOk);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path() const { return dir_ + "/quarn.db"; }

  /* Opens a connection (which takes the write lock); the error when it cannot. */
  std::unique_ptr<db::Backend> open(std::string* error) const { return db::open_sqlite(path(), error); }

  /* A connection that waits for the lock in a thread of its own, then adds 1 to N and commits: its error or "". */
  std::future<std::string> waiter() const {
    return std::async(std::launch::async, [this] {
      std::string error;
      std::unique_ptr<db::Backend> b = open(&error);
      if (!b) return error.empty() ? std::string("no connection") : error;
      if (b->execute("update T set N=N+1", {}) != db::kOk || b->commit() != db::kOk) return b->error_message();
      return std::string();
    });
  }

  std::string dir_;
};

TEST_F(SqliteWait, WaitsLongerThanTheTimeoutWhileTheLockChangesHands) {
  std::string error;
  std::unique_ptr<db::Backend> holder = open(&error);
  ASSERT_TRUE(holder) << error;
  const auto began = Clock::now();
  std::future<std::string> waiting = waiter();
  /*
  ** The holder commits and at once begins again, every 2 s, for 14 s: each
  ** time the lock changes hands, a new turn.  (Should the waiter slip in
  ** between, it simply finishes earlier.)
  */
  while (Clock::now() - began < std::chrono::seconds(14)) {
    if (waiting.wait_for(std::chrono::seconds(2)) == std::future_status::ready) break;
    ASSERT_EQ(holder->commit(), db::kOk) << holder->error_message();
    ASSERT_EQ(holder->execute("update T set N=N", {}), db::kOk) << holder->error_message();
  }
  ASSERT_EQ(holder->commit(), db::kOk) << holder->error_message();
  holder.reset();
  EXPECT_EQ(waiting.get(), "") << "the waiter failed";
}

TEST_F(SqliteWait, GivesUpWhenOneTransactionHoldsTheLockForTheTimeout) {
  std::string error;
  std::unique_ptr<db::Backend> holder = open(&error);
  ASSERT_TRUE(holder) << error;
  const auto began = Clock::now();
  std::future<std::string> waiting = waiter();
  const std::string result = waiting.get();
  const double waited = std::chrono::duration<double>(Clock::now() - began).count();
  EXPECT_NE(result.find("database is locked"), std::string::npos) << result;
  EXPECT_GE(waited, 10.0) << "gave up before the busy timeout";
  holder.reset();
}

}  // namespace
