// Stock files past 2 GiB, on every POSIX build and above all on 32-bit
// ones, where a long and a size_t are 32 bits: a sparse file of 65,000,001
// records, the last one past byte 2,600,000,000, takes almost nothing of the
// disk, so nothing near 2.6 GB is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "safe_save/temporary_file.h"
#include "stock/record_file.h"
#include "stock/stock_file.h"
#include "testing/stock_testing.h"
#include "testing/testing_posix.h"

namespace stock {
namespace {

using stock_testing::bytesOf;
using stock_testing::EveryCall;
using stock_testing::recordOf;

constexpr long kLast = stock_testing::kRecordPast2GiB;  // the last record's index
constexpr std::int64_t kLastAt = stock_testing::kPast2GiB;

class LargeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const bool sparse = support::writeSparseFile(path, kLastAt, bytesOf(Producto(777, "lejos", 3)));
    ASSERT_FALSE(HasFailure());
    if (!sparse) GTEST_SKIP() << "this file system keeps no sparse files";
  }
  std::string record(long index) const {
    return support::readAt(path, std::int64_t{index} * kRecordSize, kRecordSize);
  }

  support::TempDir dir;
  const std::string path = dir.file("p.dat");
};

// Found from a record near its end, changed in place and added to: every
// offset past 2 GiB goes through whole.
TEST_F(LargeFile, ARecordPast2GiBIsFoundChangedAndAddedAfter) {
  const StockFile file(path);
  std::optional<Found> found;
  ASSERT_TRUE(file.find(fs::Purpose::kRead, 777, kLast - 3, &found).ok());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->index, kLast);
  EXPECT_EQ(recordDescripcion(found->record), "lejos");

  const Changed changed = file.edit(*found, addingUnits(5));
  ASSERT_TRUE(changed.status.ok());
  EXPECT_EQ(changed.outcome, Outcome::kDone);
  bool cut = true;
  StockFile::Unsynced unsynced;
  ASSERT_TRUE(file.append(recordOf(Producto(778, "cerca", 1)), &cut, &unsynced).ok());
  EXPECT_FALSE(cut);
  ASSERT_TRUE(file.sync(&unsynced).ok());
  EXPECT_EQ(record(kLast), bytesOf(Producto(777, "lejos", 8)));
  EXPECT_EQ(record(kLast + 1), bytesOf(Producto(778, "cerca", 1)));
  EXPECT_EQ(record(kLast + 2), "");  // nothing after it
}

// The descriptor of the temporary file a save of `base` is writing, or -1.
int temporaryFileDescriptor(const std::string& base) {
  for (const std::string& fd : support::listDirectory("/proc/self/fd")) {
    char target[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (fs::isTemporaryName(fs::baseName(target), base)) return std::atoi(fd.c_str());
  }
  return -1;
}

// A new file that grows past 2 GiB, as stockinit writes one: the records
// written after the first 2.6 GB (moved there, before the first write, by
// seeking the new file's own descriptor, so that the bytes before them are
// a hole) reach the disk and the file replaces the old one whole.
TEST_F(LargeFile, ANewFileIsWrittenPast2GiB) {
  NewRecordFile file;
  ASSERT_TRUE(file.create(path, Backup::kKeep).ok());
  ASSERT_TRUE(file.write(recordOf(Producto(1, "uno", 1))).ok());
  ASSERT_TRUE(file.write(recordOf(Producto(2, "dos", 2))).ok());
  bool moved = false;
  {
    const EveryCall beforeWriting([&moved](const char* name) {
      if (moved || std::string(name) != "write") return;
      const int fd = temporaryFileDescriptor("p.dat");
      ASSERT_GE(fd, 0);
      ASSERT_EQ(lseek(fd, kLastAt, SEEK_SET), kLastAt);
      moved = true;
    });
    ASSERT_TRUE(file.commit().ok());
  }
  ASSERT_TRUE(moved);
  EXPECT_EQ(record(kLast), bytesOf(Producto(1, "uno", 1)));
  EXPECT_EQ(record(kLast + 1), bytesOf(Producto(2, "dos", 2)));
  EXPECT_EQ(record(kLast + 2), "");
  // The old file, just as large, is the backup.
  EXPECT_EQ(support::readAt(NewRecordFile::backupOf(path), kLastAt, 40),
            bytesOf(Producto(777, "lejos", 3)));

  RecordReader reader;
  ASSERT_TRUE(reader.open(path).ok());
  reader.seekRecord(kLast + 1);
  Record rec;
  bool atEnd = true;
  ASSERT_TRUE(reader.read(&rec, &atEnd).ok());
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(recordNumero(rec), 2);
}

}  // namespace
}  // namespace stock
