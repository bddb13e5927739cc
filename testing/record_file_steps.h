#pragma once

// What the record files must leave when a call fails, as steps that the shared
// tests run with faults injected and the POSIX tests with real ones (a
// file-size limit): the same file and checks, whatever makes the call fail;
// and the running of a step with a call failing at every place it is made.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "stock/record_file.h"
#include "testing/stock_testing.h"
#include "testing/testing.h"

namespace stock_testing {

using stock::NewRecordFile;
using stock::RecordAppender;
using stock::RecordReader;

// What an opening's (or a create's) Status says, for tests that tell the
// three apart: opened, no such file (or folder), or another failure.
enum class Open { kOpened, kNotFound, kError };
inline Open opened(const safe_save::Status& status) {
  if (status.ok()) return Open::kOpened;
  return safe_save::isMissing(status) ? Open::kNotFound : Open::kError;
}

// What one read gave, for tests that step through a file: a record, the end
// of the file, or a failure.
enum class Read { kRecord, kEnd, kError };
inline Read readNext(RecordReader& file, Record* rec) {
  bool atEnd = false;
  const safe_save::Status status = file.read(rec, &atEnd);
  if (!status.ok()) return Read::kError;
  return atEnd ? Read::kEnd : Read::kRecord;
}

// Runs `attempt` with `call` failing once at its first place, then at its
// second, and so on, until it no longer reaches that many calls, then
// `check` after each. Writes fail after `writeStep` bytes more each time:
// 1 cuts a write short anywhere, as a full disk does.
inline void atEveryPlace(const std::string& call, const std::function<void()>& attempt,
                         const std::function<void()>& check, std::size_t writeStep = 1) {
  for (std::size_t at = 0;; ++at) {
    SCOPED_TRACE(call + " failing at its place " + std::to_string(at + 1));
    bool reached = false;
    {
      const InjectedFault fault(call, call == "write" ? at * writeStep : at, 1);
      attempt();
      reached = fault.failed() > 0;
    }
    if (!reached) return;
    check();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A failure the user is told of must be the injected one, named by its
// call: never another reason made of it, nor a success.
inline void expectTheInjectedFailure(const safe_save::Status& status, const std::string& call) {
  EXPECT_EQ(status.code(), InjectedFault::failure().code());
  ASSERT_NE(status.operation(), nullptr);
  EXPECT_EQ(status.operation(), call);
}

// Opens `path` as `access` with the class that opens files that way (an
// appender for kAppend, a reader otherwise), and closes it again: what the
// opening answered. The file is open exactly when it says so.
inline Open openAs(const std::string& path, safe_save::Purpose access) {
  safe_save::Status status;
  bool open;
  if (access == safe_save::Purpose::kAppend) {
    stock::RecordAppender f;
    status = f.open(path);
    open = f.isOpen();
  } else {
    stock::RecordReader f;
    status = f.open(path, access);
    open = f.isOpen();
  }
  EXPECT_EQ(open, status.ok()) << path;
  return opened(status);
}

// Saves `records` as the new contents of the file at `path` through `file`
// (keeping a backup as `backup` says): create, write each, commit. The
// first failure, or a success.
inline safe_save::Status saveRecords(NewRecordFile& file, const std::string& path,
                                     const std::vector<Record>& records,
                                     stock::Backup backup = stock::Backup::kNone) {
  safe_save::Status status = file.create(path, backup);
  for (const Record& rec : records)
    if (status.ok()) status = file.write(rec);
  return status.ok() ? file.commit() : status;
}

// A file of two products gets a third, appended while `failAppend` makes
// that append fail part-way, then appended again once the fault is gone:
// the failed try leaves no part of its record behind.
inline void expectAppendCutShortLeavesNoPartialRecord(
    const std::function<void(RecordAppender& file, const Record& rec)>& failAppend) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(2));
  RecordAppender f;
  ASSERT_TRUE(f.open(path).ok());
  const Record third = recordOf(Producto(3, "p", 3));
  failAppend(f, third);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(support::readFile(path), numbered(2));
  bool discarded = false;
  ASSERT_TRUE(f.append(third, &discarded).ok());
  EXPECT_FALSE(discarded);
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(support::readFile(path), numbered(3));
}

// A new file of three products is to replace a file of one, and
// `failCommit` makes its commit fail: the old file stays as it was, and
// nothing is left beside it.
inline void expectFailedCommitLeavesTheOldFile(
    const std::function<void(NewRecordFile& file)>& failCommit) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(1));
  NewRecordFile f;
  ASSERT_TRUE(f.create(path).ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.write(recordOf(Producto(9, "nueve", i))).ok());
  failCommit(f);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(support::readFile(path), numbered(1));
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"p.dat"});
}

}  // namespace stock_testing
