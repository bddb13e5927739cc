#include "stock/record_file.h"
#include "safe_save/system_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/record_file_steps.h"
#include "testing/stock_testing.h"
#include "testing/testing.h"

namespace stock {
namespace {

using namespace stock_testing;

using Purpose = fs::Purpose;
using stock_testing::Open;
using stock_testing::opened;
using stock_testing::Read;
using stock_testing::readNext;

TEST(RecordFile, OpenTellsMissingFromADirectory) {
  support::TempDir dir;
  const struct {
    std::string path;
    Purpose access;
    Open expected;
  } cases[] = {
      {dir.file("nope.dat"), Purpose::kRead, Open::kNotFound},
      {dir.file("nope.dat"), Purpose::kUpdate, Open::kNotFound},
      {dir.file("missing/x.dat"), Purpose::kAppend, Open::kNotFound},
      {dir.path(), Purpose::kRead, Open::kError},  // a directory
      {dir.path(), Purpose::kUpdate, Open::kError},
      {dir.path(), Purpose::kAppend, Open::kError},
  };
  for (const auto& c : cases) EXPECT_EQ(openAs(c.path, c.access), c.expected) << c.path;
  NewRecordFile f;
  EXPECT_EQ(opened(f.create(dir.file("missing/x.dat"))), Open::kNotFound);
  EXPECT_EQ(opened(f.create(dir.path())), Open::kError);
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{});
  EXPECT_FALSE(f.isOpen());
}

TEST(RecordFile, EmptyFileHoldsNoRecord) {
  support::TempDir dir;
  support::writeFile(dir.file("p.dat"), "");
  RecordReader f;
  ASSERT_TRUE(f.open(dir.file("p.dat"), Purpose::kRead).ok());
  Record r{};
  r[0] = 7;
  EXPECT_EQ(readNext(f, &r), Read::kEnd);
  EXPECT_EQ(r[0], 7);  // untouched
  EXPECT_TRUE(f.close().ok());
}

TEST(RecordFile, TrailingPartialRecordIsNeverHandedOut) {
  support::TempDir dir;
  support::writeFile(dir.file("p.dat"), bytesOf(Producto(1, "a", 1)) +
                                            bytesOf(Producto(2, "b", 2)) + std::string(20, 'x'));
  RecordReader f;
  ASSERT_TRUE(f.open(dir.file("p.dat"), Purpose::kRead).ok());
  Record r;
  ASSERT_EQ(readNext(f, &r), Read::kRecord);
  EXPECT_EQ(recordNumero(r), 1);
  ASSERT_EQ(readNext(f, &r), Read::kRecord);
  EXPECT_EQ(recordNumero(r), 2);
  EXPECT_EQ(readNext(f, &r), Read::kEnd);
  EXPECT_EQ(recordNumero(r), 2);
  EXPECT_EQ(readNext(f, &r), Read::kEnd);
}

// Records are read a block of 1024 at a time: around the block's edges every
// record is still read once, the end is told every time it is met, and a
// rewrite after a seek lands on the record sought.
TEST(RecordFile, BlockBoundaries) {
  for (int count : {1023, 1024, 1025, 2049}) {
    for (std::size_t extra : {std::size_t{0}, std::size_t{39}}) {
      SCOPED_TRACE(std::to_string(count) + " records and " + std::to_string(extra) + " bytes");
      support::TempDir dir;
      const std::string path = dir.file("p.dat");
      const std::string contents = numbered(count) + std::string(extra, '\x7f');
      support::writeFile(path, contents);
      RecordReader f;
      ASSERT_TRUE(f.open(path, Purpose::kUpdate).ok());
      Record r;
      for (int i = 1; i <= count; ++i) {
        ASSERT_EQ(readNext(f, &r), Read::kRecord) << i;
        ASSERT_EQ(recordNumero(r), i);
      }
      EXPECT_EQ(readNext(f, &r), Read::kEnd);
      EXPECT_EQ(readNext(f, &r), Read::kEnd);
      EXPECT_EQ(recordNumero(r), count);

      std::string expected = contents;
      for (long at : {0L, 1022L, 1023L, 1024L, static_cast<long>(count) - 1}) {
        if (at >= count) continue;
        f.seekRecord(at > 0 ? at - 1 : 0);
        if (at > 0) {
          ASSERT_EQ(readNext(f, &r), Read::kRecord);  // a read-ahead is under way
        }
        f.seekRecord(at);
        const Producto marked(-1 - static_cast<int>(at), "x", 0);
        ASSERT_TRUE(f.writeNow(recordOf(marked)).ok());
        expected.replace(static_cast<std::size_t>(at) * kRecordSize, kRecordSize, bytesOf(marked));
        // Reading goes on with the record after the one rewritten.
        if (at + 1 < count) {
          ASSERT_EQ(readNext(f, &r), Read::kRecord);
          EXPECT_EQ(recordNumero(r), at + 2);
        }
      }
      ASSERT_TRUE(f.close().ok());
      EXPECT_EQ(support::readFile(path), expected);
    }
  }
}

TEST(RecordFile, AppendRewriteInPlaceAndIndex) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  {
    RecordAppender f;
    ASSERT_TRUE(f.open(path).ok());  // created
    for (int n : {1, 2, 3}) {
      bool discarded = true;
      ASSERT_TRUE(f.append(recordOf(Producto(n, "p", n * 10)), &discarded).ok());
      EXPECT_FALSE(discarded);
    }
    ASSERT_TRUE(f.close().ok());
  }
  RecordReader f;
  ASSERT_TRUE(f.open(path, Purpose::kUpdate).ok());
  Record r;
  f.seekRecord(1);
  ASSERT_EQ(readNext(f, &r), Read::kRecord);
  EXPECT_EQ(f.index(), 2);
  f.seekRecord(1);
  ASSERT_TRUE(f.writeNow(recordOf(Producto())).ok());
  ASSERT_EQ(readNext(f, &r), Read::kRecord);  // goes on with the record after it
  EXPECT_EQ(recordNumero(r), 3);
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(support::readFile(path),
            bytesOf(Producto(1, "p", 10)) + bytesOf(Producto()) + bytesOf(Producto(3, "p", 30)));
}

// A file damaged elsewhere, its length not a multiple of 40: the partial
// record at its end is cut off before the new one is appended, so the new
// record starts on a record boundary.
TEST(RecordFile, AppendCutsOffAPartialRecordFirst) {
  for (std::size_t partial : {std::size_t{1}, std::size_t{20}, std::size_t{39}}) {
    support::TempDir dir;
    const std::string path = dir.file("p.dat");
    support::writeFile(path, numbered(2) + std::string(partial, 'z'));
    RecordAppender f;
    ASSERT_TRUE(f.open(path).ok());
    bool discarded = false;
    ASSERT_TRUE(f.append(recordOf(Producto(9, "nuevo", 4)), &discarded).ok());
    EXPECT_TRUE(discarded);
    ASSERT_TRUE(f.append(recordOf(Producto(10, "otro", 5)), &discarded).ok());
    EXPECT_FALSE(discarded);
    ASSERT_TRUE(f.close().ok());
    EXPECT_EQ(support::readFile(path),
              numbered(2) + bytesOf(Producto(9, "nuevo", 4)) + bytesOf(Producto(10, "otro", 5)))
        << partial;
  }
}

TEST(RecordFile, NewFileReplacesTheOldOneOnlyWhenCommitted) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(3));
  {
    NewRecordFile f;
    ASSERT_TRUE(f.create(path).ok());
    ASSERT_TRUE(f.write(recordOf(Producto(7, "siete", 7))).ok());
    ASSERT_TRUE(f.flush().ok());
    EXPECT_EQ(support::readFile(path), numbered(3));           // not yet
    EXPECT_EQ(support::listDirectory(dir.path()).size(), 2u);  // the new file beside it
    // Abandoned: the new file goes, the old one stays.
  }
  EXPECT_EQ(support::readFile(path), numbered(3));
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"p.dat"});

  NewRecordFile f;
  ASSERT_TRUE(f.create(path).ok());
  ASSERT_TRUE(f.write(recordOf(Producto(7, "siete", 7))).ok());
  ASSERT_TRUE(f.commit().ok());
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(support::readFile(path), bytesOf(Producto(7, "siete", 7)));
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"p.dat"});
}

// A save first removes the temporary files that killed runs left beside
// its file (nobody holds their lock), and only those: a running program's
// new file, and names that are not a temporary file of that file, stay.
TEST(RecordFile, SaveRemovesOnlyAbandonedTemporaries) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(3));
  NewRecordFile live;  // another save under way
  ASSERT_TRUE(live.create(path).ok());
  ASSERT_TRUE(live.write(recordOf(Producto(8, "ocho", 8))).ok());
  ASSERT_TRUE(live.flush().ok());
  std::vector<std::string> expected = support::listDirectory(dir.path());
  for (const char* unique : {"abc123", "0a1B2c3D"})
    support::writeFile(abandonedName(path, unique), numbered(2));
  // A user's own files that only look like temporary files, the old form of
  // the name among them.
  for (const char* other :
       {"p.dat.tmp-abc123", "p.dat.tmp-backup", "p.dat.tmp-copia1", "p.dat.bak",
        ".p.dat.consola-es-abc.tmp", ".p.dat.consola-es-abc123456.tmp", ".p.dat.consola-es-abc123",
        "p.dat.consola-es-abc123.tmp", ".p.dat.consola-es-ab.d12.tmp",
        ".q.dat.consola-es-abc123.tmp", ".p.dat.consola-es-abc123.tmp.bak",
        ".p.dat.consola-es-abc1234.tmp"}) {  // seven: neither the system's six nor our eight
    support::writeFile(dir.file(other), "x");
    expected.push_back(other);
  }
  std::sort(expected.begin(), expected.end());

  NewRecordFile save;
  ASSERT_TRUE(save.create(path).ok());
  ASSERT_TRUE(save.write(recordOf(Producto(7, "siete", 7))).ok());
  ASSERT_TRUE(save.commit().ok());
  EXPECT_EQ(support::listDirectory(dir.path()), expected);
  EXPECT_EQ(support::readFile(path), bytesOf(Producto(7, "siete", 7)));
  ASSERT_TRUE(live.commit().ok());  // its new file was left alone
  EXPECT_EQ(support::readFile(path), bytesOf(Producto(8, "ocho", 8)));
}

// Where locks may not reach (a network folder two machines share), a
// sweep takes only what its maker has provably left: a name of a process of
// this machine that no longer runs. A name of this machine's running
// process, of another machine, or of an earlier version (no maker in it)
// may still be written, though its lock is free here: it stays, unless it
// was last written more than a day ago.
TEST(RecordFile, ASweepTakesOnlyWhatIsProvablyAbandoned) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(3));
  const struct {
    const char* name;
    std::string path;
  } names[] = {
      {"a process here that runs", fs::temporaryName(path, fs::makerMark() + "abc123")},
      {"another machine", fs::temporaryName(path, "otra-caja.4242.abc123")},
      {"an earlier version", fs::temporaryName(path, "abc123")},
  };
  for (const bool old : {false, true}) {
    for (const auto& n : names) {
      support::writeFile(n.path, numbered(2));
      if (old) {
        std::filesystem::last_write_time(
            n.path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(25));
      }
    }
    NewRecordFile save;
    ASSERT_TRUE(save.create(path).ok());
    ASSERT_TRUE(save.commit().ok());
    for (const auto& n : names) {
      // A process that runs is never taken for gone, however old its file.
      const bool kept = !old || n.name == names[0].name;
      EXPECT_EQ(std::filesystem::exists(n.path), kept) << n.name << (old ? ", old" : ", new");
    }
  }
}

// A name with this machine's mark and a process number too long for any
// machine (another user may make one in a shared folder) is no temporary
// name of ours: the sweep leaves it, and the save goes on.
TEST(RecordFile, ANameWithAnImpossibleProcessIsLeftAlone) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(3));
  const std::string mark = fs::makerMark();
  const std::string machine = mark.substr(0, mark.find('.'));
  const std::string odd = fs::temporaryName(path, machine + "." + std::string(20, '9') + ".abc123");
  support::writeFile(odd, numbered(2));
  NewRecordFile save;
  ASSERT_TRUE(save.create(path).ok());
  ASSERT_TRUE(save.commit().ok());
  EXPECT_TRUE(std::filesystem::exists(odd));
}

// A save has two temporary files at the most, each removed if a signal
// ends the program. One more than there are places kept for that is a
// fault: it is refused, never made without its removal armed.
TEST(RecordFile, ATemporaryFileThatCannotBeArmedIsNotMade) {
  support::TempDir dir;
  NewRecordFile files[64];
  std::size_t made = 0;
  while (made < 64 && files[made].create(dir.file("p" + std::to_string(made) + ".dat")).ok())
    ++made;
  ASSERT_GE(made, 3u) << "a save needs three at once";
  ASSERT_LT(made, 64u) << "the removals armed have a bound";
  EXPECT_EQ(opened(files[made].create(dir.file("p.dat"))), Open::kError);
  EXPECT_EQ(support::listDirectory(dir.path()).size(), made) << "no file left by the refusal";
  files[0].abandon();
  EXPECT_TRUE(files[made].create(dir.file("p.dat")).ok());
}

TEST(ScanFile, HandsOutEveryWholeRecordInOrder) {
  for (int count : {0, 1, 1023, 1024, 1025, 2049}) {
    for (std::size_t extra : {std::size_t{0}, std::size_t{39}}) {
      SCOPED_TRACE(std::to_string(count) + " records and " + std::to_string(extra) + " bytes");
      support::TempDir dir;
      support::writeFile(dir.file("p.dat"), numbered(count) + std::string(extra, '\x7f'));
      int seen = 0;
      EXPECT_TRUE(scanFile(dir.file("p.dat"), [&seen](const Record& r) {
                    return recordNumero(r) == ++seen;
                  }).ok());
      EXPECT_EQ(seen, count);
    }
  }
}

// The caller stops the scan; and between blocks, where the caller runs, the
// file is free: a record another program appends meanwhile shows up later.
TEST(ScanFile, StopsWhenAskedAndSeesChangesMadeBetweenBlocks) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  const int total = static_cast<int>(kScanBlockRecords) + 476;  // more than one block
  const int stop = static_cast<int>(kScanBlockRecords) + 176;
  support::writeFile(path, numbered(total));
  int seen = 0;
  EXPECT_TRUE(scanFile(path, [&](const Record&) { return ++seen < stop; }).ok());
  EXPECT_EQ(seen, stop);

  std::vector<int> numbers;
  EXPECT_TRUE(scanFile(path, [&](const Record& r) {
                numbers.push_back(recordNumero(r));
                if (numbers.size() == 1) {
                  RecordAppender other;
                  bool cut = false;
                  EXPECT_TRUE(other.open(path).ok());
                  EXPECT_TRUE(other.append(recordOf(Producto(9999, "tarde", 1)), &cut).ok());
                  EXPECT_TRUE(other.close().ok());
                }
                return true;
              }).ok());
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(total) + 1);
  EXPECT_EQ(numbers.back(), 9999);
}

TEST(ScanFile, TellsWhyItCouldNotStart) {
  support::TempDir dir;
  const auto never = [](const Record&) {
    ADD_FAILURE() << "no record to hand out";
    return true;
  };
  Status scanned = scanFile(dir.file("missing.dat"), never);
  EXPECT_TRUE(noSuchFile(scanned));
  scanned = scanFile(dir.path(), never);
  EXPECT_EQ(scanned.stage(), Status::Stage::kOpening);
  EXPECT_EQ(scanned.code(), fs::notRegular(true).code());
  support::writeFile(dir.file("p.dat"), numbered(3));
  const InjectedFault fault("read");
  scanned = scanFile(dir.file("p.dat"), never);
  EXPECT_EQ(scanned.stage(), Status::Stage::kReading);
  EXPECT_EQ(scanned.code(), InjectedFault::failure().code());
}

// Faults injected where the data meets the system, the same on every
// platform: what failed is reported, never taken for the end of the file or
// for success, the reason is kept, and the file stays whole.
TEST(RecordFile, ReadErrorIsToldApartFromTheEndAndKept) {
  support::TempDir dir;
  support::writeFile(dir.file("p.dat"), numbered(2));
  RecordReader f;
  ASSERT_TRUE(f.open(dir.file("p.dat"), Purpose::kRead).ok());
  const InjectedFault fault("read");
  Record r;
  bool atEnd = false;
  EXPECT_EQ(f.read(&r, &atEnd).code(), InjectedFault::failure().code());
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(f.read(&r, &atEnd).code(), InjectedFault::failure().code());
  EXPECT_FALSE(atEnd);
  EXPECT_TRUE(f.close().ok());
}

TEST(RecordFile, AppendCutShortLeavesNoPartialRecord) {
  expectAppendCutShortLeavesNoPartialRecord([](RecordAppender& f, const Record& rec) {
    const InjectedFault fault("write", 20);  // half of the record
    bool discarded = false;
    EXPECT_EQ(f.append(rec, &discarded).code(), InjectedFault::failure().code());
  });
}

TEST(RecordFile, FailedCommitLeavesTheOldFileWhateverFails) {
  const struct {
    const char* name;
    const char* step;
    std::size_t budget;
  } faults[] = {
      {"a write cut short", fs::steps::kWriteNew, 60},
      {"a write", fs::steps::kWriteNew, 0},
      {"the sync", fs::steps::kSyncNew, 0},
      {"the rename", fs::steps::kRenameOver, 0},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    expectFailedCommitLeavesTheOldFile([&fault](NewRecordFile& f) {
      const InjectedFault injected(AtStep{fault.step}, fault.budget);
      EXPECT_EQ(f.commit().code(), InjectedFault::failure().code());
    });
  }
}

}  // namespace
}  // namespace stock

namespace stock {
namespace {

// A lock another program holds is waited for, and after about a second the
// wait notice is told, once, naming the file: the user learns what the
// program waits for. Here the notice lets the holder go, as the other
// program would, and the lock is then had. A lock had at once tells
// nothing.
TEST(RecordFile, ALockWaitedForIsToldOnce) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(2));
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held by another" : "free");
    int holder = -1;
    ASSERT_TRUE(fs::openRegular(path, Purpose::kUpdate, &holder).ok());
    if (held) {
      ASSERT_TRUE(fs::systemCalls().lock(holder, fs::LockKind::kExclusive, fs::Wait::kNo).ok());
    }
    std::vector<std::string> told;
    fs::setWaitNotice([&](const std::string& file) {
      told.push_back(file);
      fs::systemCalls().unlock(holder);
    });
    int fd = -1;
    ASSERT_TRUE(fs::openRegular(path, Purpose::kRead, &fd).ok());
    const fs::Status locked = fs::lockCurrent(path, Purpose::kRead, fs::LockKind::kShared, &fd);
    fs::setWaitNotice(nullptr);
    EXPECT_TRUE(locked.ok()) << fs::describe(locked);
    EXPECT_EQ(told, held ? std::vector<std::string>{path} : std::vector<std::string>{});
    fs::systemCalls().close(fd);
    fs::systemCalls().close(holder);
  }
}

}  // namespace
}  // namespace stock
