// When a SQLite commit waits for the disk.  Work that only keeps sessions
// and baskets commits without a sync; any other statement makes the commit
// sync the write-ahead log; closing the connection neither checkpoints nor
// syncs, and leaves the log for the next request.
//
// The syncs are counted by a VFS that SQLite uses as its default for these
// tests: it hands every call to the real unix VFS and counts the xSync
// calls per file kind (the pager's journal pointer, through which the
// backend syncs the log, is the counting file too).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "db/adabas.h"
#include "db/backend.h"

namespace {

/* Syncs seen since the last reset, by the file they were for. */
struct Syncs {
  int wal = 0;
  int database = 0;
  int other = 0;
} g_syncs;

sqlite3_vfs* g_real = nullptr; /* the unix VFS every call goes on to */

/* A file of the counting VFS: the real file follows it in the same allocation. */
struct CountingFile {
  sqlite3_file base;
  int* counter;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

CountingFile* self(sqlite3_file* f) { return reinterpret_cast<CountingFile*>(f); }
const sqlite3_io_methods* real_methods(sqlite3_file* f) { return self(f)->real()->pMethods; }

int x_close(sqlite3_file* f) { return real_methods(f)->xClose(self(f)->real()); }
int x_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real_methods(f)->xRead(self(f)->real(), b, n, o); }
int x_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  return real_methods(f)->xWrite(self(f)->real(), b, n, o);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 n) { return real_methods(f)->xTruncate(self(f)->real(), n); }
int x_sync(sqlite3_file* f, int flags) {
  ++*self(f)->counter;
  return real_methods(f)->xSync(self(f)->real(), flags);
}
int x_size(sqlite3_file* f, sqlite3_int64* n) { return real_methods(f)->xFileSize(self(f)->real(), n); }
int x_lock(sqlite3_file* f, int l) { return real_methods(f)->xLock(self(f)->real(), l); }
int x_unlock(sqlite3_file* f, int l) { return real_methods(f)->xUnlock(self(f)->real(), l); }
int x_reserved(sqlite3_file* f, int* r) { return real_methods(f)->xCheckReservedLock(self(f)->real(), r); }
int x_control(sqlite3_file* f, int op, void* arg) { return real_methods(f)->xFileControl(self(f)->real(), op, arg); }
int x_sector(sqlite3_file* f) { return real_methods(f)->xSectorSize(self(f)->real()); }
int x_device(sqlite3_file* f) { return real_methods(f)->xDeviceCharacteristics(self(f)->real()); }
int x_shm_map(sqlite3_file* f, int i, int size, int extend, void volatile** p) {
  return real_methods(f)->xShmMap(self(f)->real(), i, size, extend, p);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_methods(f)->xShmLock(self(f)->real(), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real_methods(f)->xShmBarrier(self(f)->real()); }
int x_shm_unmap(sqlite3_file* f, int del) { return real_methods(f)->xShmUnmap(self(f)->real(), del); }
int x_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
  return real_methods(f)->xFetch(self(f)->real(), o, n, p);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real_methods(f)->xUnfetch(self(f)->real(), o, p); }

const sqlite3_io_methods kCountingMethods = {3,          x_close,    x_read,     x_write,       x_truncate,
                                             x_sync,     x_size,     x_lock,     x_unlock,      x_reserved,
                                             x_control,  x_sector,   x_device,   x_shm_map,     x_shm_lock,
                                             x_shm_barrier, x_shm_unmap, x_fetch, x_unfetch};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  CountingFile* file = self(f);
  file->base.pMethods = nullptr;
  const int rc = g_real->xOpen(g_real, name, file->real(), flags, out_flags);
  if (rc != SQLITE_OK || !file->real()->pMethods) return rc;
  file->counter = (flags & SQLITE_OPEN_WAL)       ? &g_syncs.wal
                  : (flags & SQLITE_OPEN_MAIN_DB) ? &g_syncs.database
                                                  : &g_syncs.other;
  file->base.pMethods = &kCountingMethods;
  return SQLITE_OK;
}

/* The counting VFS: the unix VFS with a wrapping xOpen and room for the wrapper. */
sqlite3_vfs* counting_vfs() {
  static sqlite3_vfs vfs = [] {
    g_real = sqlite3_vfs_find(nullptr);
    sqlite3_vfs v = *g_real;
    v.zName = "quarn-test-counting";
    v.szOsFile = int(sizeof(CountingFile)) + g_real->szOsFile;
    v.xOpen = x_open;
    return v;
  }();
  return &vfs;
}

class SqliteDurability : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_vfs_register(counting_vfs(), 1), SQLITE_OK);
    char dir[] = "/tmp/quarn-durable-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::string error;
    auto b = db::create_sqlite(path(), &error);
    ASSERT_TRUE(b) << error;
    ASSERT_EQ(b->execute("create table SESSIONS (\"INDEX\" VARCHAR(20), LASTUSAGE VARCHAR(14), OLD BOOLEAN)", {}),
              db::kOk);
    ASSERT_EQ(b->execute("create table NOTES (\"INDEX\" VARCHAR(20), TEXT VARCHAR(40))", {}), db::kOk);
    ASSERT_EQ(b->commit(), db::kOk);
    setenv("DBROOT", dir_.c_str(), 1);
  }
  void TearDown() override {
    sqlite3_vfs_unregister(counting_vfs());
    std::filesystem::remove_all(dir_);
  }

  std::string path() const { return dir_ + "/quarn.db"; }

  std::string dir_;
};

/* Runs work on a connection of the shop, finishes the request and closes it: the syncs it made. */
template <typename Work>
Syncs syncs_of(Work work) {
  CAdabasDB db;
  db.Connect("quarn", "", "", "");
  EXPECT_TRUE(db.connected());
  g_syncs = Syncs{};
  work(db);
  EXPECT_EQ(db.Finish(), 1);
  return g_syncs;
}

TEST_F(SqliteDurability, SessionWorkCommitsWithoutASync) {
  const Syncs s = syncs_of([](CAdabasDB& db) {
    CAdabasDB::SessionWork work(db);
    EXPECT_EQ(db.SQLUpdate("insert into SESSIONS (INDEX, LASTUSAGE, OLD) values ('1', '20260101000000', FALSE)"), 1);
  });
  EXPECT_EQ(s.wal + s.database + s.other, 0);
}

TEST_F(SqliteDurability, OtherWorkWaitsForTheDisk) {
  const Syncs s = syncs_of([](CAdabasDB& db) {
    {
      CAdabasDB::SessionWork work(db);
      EXPECT_EQ(db.SQLUpdate("insert into SESSIONS (INDEX, LASTUSAGE, OLD) values ('2', '20260101000000', FALSE)"),
                1);
    }
    /* After the marker has gone: an ordinary statement. */
    EXPECT_EQ(db.SQLUpdate("insert into NOTES (INDEX, TEXT) values ('n', 'kept')"), 1);
  });
  EXPECT_GE(s.wal, 1);
}

/* Closing neither checkpoints nor syncs; the log stays beside the database for the next connection. */
TEST_F(SqliteDurability, CloseLeavesTheLogWithoutASync) {
  {
    CAdabasDB db;
    db.Connect("quarn", "", "", "");
    ASSERT_TRUE(db.connected());
    CAdabasDB::SessionWork work(db);
    EXPECT_EQ(db.SQLUpdate("insert into SESSIONS (INDEX, LASTUSAGE, OLD) values ('3', '20260101000000', FALSE)"), 1);
    EXPECT_EQ(db.Finish(), 1);
    g_syncs = Syncs{};
  }
  EXPECT_EQ(g_syncs.wal + g_syncs.database + g_syncs.other, 0);
  EXPECT_TRUE(std::filesystem::exists(path() + "-wal"));

  std::string error;
  auto b = db::open_sqlite(path(), &error);
  ASSERT_TRUE(b) << error;
  std::unique_ptr<db::Cursor> c;
  db::Row row;
  ASSERT_EQ(b->query("select LASTUSAGE from SESSIONS where INDEX='3'", {}, &c), db::kOk);
  ASSERT_EQ(c->fetch_first(&row), db::kOk);
  EXPECT_EQ(row.at(0), "20260101000000");
}

/*
** Each connection alone with the database (one request after another)
** rebuilds the log's index from the log; the log must not grow with every
** request.  200 requests of session work write far more than the log may
** keep; afterwards it holds no more than the frames at which a commit
** truncates it (64) and one request's frames.
*/
TEST_F(SqliteDurability, LogStaysSmallAcrossRequests) {
  for (int i = 0; i < 200; ++i) {
    syncs_of([i](CAdabasDB& db) {
      CAdabasDB::SessionWork work(db);
      EXPECT_EQ(db.SQLUpdate("insert into SESSIONS (INDEX, LASTUSAGE, OLD) values ('s" + std::to_string(i) +
                             "', '20260101000000', FALSE)"),
                1);
    });
  }
  const uintmax_t frame = 4096 + 24, header = 32;
  EXPECT_LE(std::filesystem::file_size(path() + "-wal"), header + (64 + 8) * frame) << "the log grew with the requests";

  /* A connection that serves many requests keeps its log's index: it leaves the log to grow. */
  CAdabasDB kept;
  kept.Connect("quarn", "", "", "");
  ASSERT_TRUE(kept.connected());
  kept.ServesManyRequests();
  for (int i = 0; i < 200; ++i) {
    CAdabasDB::SessionWork work(kept);
    EXPECT_EQ(kept.SQLUpdate("update SESSIONS set LASTUSAGE='20260101000001' where INDEX='s" + std::to_string(i) + "'"),
              1);
    EXPECT_EQ(kept.Commit(), 1);
  }
  EXPECT_GT(std::filesystem::file_size(path() + "-wal"), header + (64 + 8) * frame);
  EXPECT_EQ(kept.Finish(), 1);

  std::string error;
  auto b = db::open_sqlite(path(), &error);
  ASSERT_TRUE(b) << error;
  std::unique_ptr<db::Cursor> c;
  db::Row row;
  ASSERT_EQ(b->query("select count(*) from SESSIONS", {}, &c), db::kOk);
  ASSERT_EQ(c->fetch_first(&row), db::kOk);
  EXPECT_EQ(row.at(0), "200");
}

}  // namespace
