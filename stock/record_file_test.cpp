#include "stock/record_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/testing.h"
#include "stock/testing.h"

namespace stock {
namespace {

using Open = RecordFile::OpenResult;
using Read = RecordFile::ReadResult;

TEST(RecordFile, OpenTellsMissingFromOtherFailures) {
  console::TempDir dir;
  RecordFile f;
  EXPECT_EQ(f.open(dir.file("nope.dat"), "rb"), Open::kNotFound);
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(f.open(dir.file("missing/x.dat"), "wb"), Open::kNotFound);
  EXPECT_EQ(f.open(dir.path(), "rb+"), Open::kError);  // a directory
  EXPECT_FALSE(f.isOpen());
}

TEST(RecordFile, EmptyFileHoldsNoRecord) {
  console::TempDir dir;
  console::writeFile(dir.file("p.dat"), "");
  RecordFile f;
  ASSERT_EQ(f.open(dir.file("p.dat"), "rb"), Open::kOpened);
  Record r{};
  r[0] = 7;
  EXPECT_EQ(f.read(&r), Read::kEnd);
  EXPECT_EQ(r[0], 7);  // untouched
  EXPECT_TRUE(f.close());
}

TEST(RecordFile, TrailingPartialRecordIsNeverHandedOut) {
  console::TempDir dir;
  console::writeFile(dir.file("p.dat"), bytesOf(Producto(1, "a", 1)) +
                                            bytesOf(Producto(2, "b", 2)) + std::string(20, 'x'));
  RecordFile f;
  ASSERT_EQ(f.open(dir.file("p.dat"), "rb"), Open::kOpened);
  Record r;
  ASSERT_EQ(f.read(&r), Read::kRecord);
  EXPECT_EQ(Producto::DecodeFrom(r).getNumero(), 1);
  ASSERT_EQ(f.read(&r), Read::kRecord);
  EXPECT_EQ(Producto::DecodeFrom(r).getNumero(), 2);
  EXPECT_EQ(f.read(&r), Read::kEnd);
  EXPECT_EQ(Producto::DecodeFrom(r).getNumero(), 2);
  EXPECT_EQ(f.read(&r), Read::kEnd);
}

TEST(RecordFile, ReadErrorIsToldApartFromTheEnd) {
  console::TempDir dir;
  RecordFile f;
  ASSERT_EQ(f.open(dir.path(), "rb"), Open::kOpened);  // a directory opens, but cannot be read
  Record r;
  EXPECT_EQ(f.read(&r), Read::kError);
}

TEST(RecordFile, AppendRewriteInPlaceAndIndex) {
  console::TempDir dir;
  const std::string path = dir.file("p.dat");
  {
    RecordFile f;
    ASSERT_EQ(f.open(path, "ab"), Open::kOpened);
    for (int n : {1, 2, 3}) {
      Record r;
      Producto(n, "p", n * 10).EncodeTo(&r);
      ASSERT_TRUE(f.writeNow(r));
    }
    ASSERT_TRUE(f.close());
  }
  RecordFile f;
  ASSERT_EQ(f.open(path, "rb+"), Open::kOpened);
  Record r;
  ASSERT_TRUE(f.seekRecord(1));
  ASSERT_EQ(f.read(&r), Read::kRecord);
  EXPECT_EQ(f.index(), 2);
  ASSERT_TRUE(f.seekRecord(1));
  Record blank;
  Producto().EncodeTo(&blank);
  ASSERT_TRUE(f.writeNow(blank));
  ASSERT_EQ(f.read(&r), Read::kRecord);  // goes on with the record after it
  EXPECT_EQ(Producto::DecodeFrom(r).getNumero(), 3);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(console::readFile(path),
            bytesOf(Producto(1, "p", 10)) + bytesOf(Producto()) + bytesOf(Producto(3, "p", 30)));
}

TEST(RecordFile, FullDiskIsReportedAtTheWrite) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  RecordFile f;
  ASSERT_EQ(f.open("/dev/full", "ab"), Open::kOpened);
  Record r{};
  EXPECT_FALSE(f.writeNow(r));
}

TEST(RecordFile, FullDiskIsReportedAtCloseForBufferedWrites) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  RecordFile f;
  ASSERT_EQ(f.open("/dev/full", "wb"), Open::kOpened);
  Record r{};
  EXPECT_TRUE(f.write(r));  // still in the buffer
  EXPECT_FALSE(f.close());
}

}  // namespace
}  // namespace stock
