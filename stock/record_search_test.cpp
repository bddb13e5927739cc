#include "stock/record_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/stock_testing.h"
#include "testing/testing.h"

namespace stock {
namespace {

using namespace stock_testing;

// Searching a file of numbers, each search starting after the record the
// previous one found, as options 3 and 4 do.
TEST(FindRecord, CoversTheWholeFileAndCyclesThroughDuplicates) {
  const struct {
    std::vector<int> file;
    std::vector<int> searches;
    std::vector<long> found;  // index found, -1 missing
  } cases[] = {
      {{1, 2, 3}, {2, 1, 3, 2}, {1, 0, 2, 1}},
      {{7, 8, 7, 9}, {7, 7, 7, 9, 7}, {0, 2, 0, 3, 0}},
      {{1, 0, 2}, {0, 5, 2}, {-1, -1, 2}},
      {{}, {1, 0}, {-1, -1}},
      {{4}, {4, 4, 5}, {0, 0, -1}},
  };
  for (const auto& c : cases) {
    support::TempDir dir;
    std::string bytes;
    for (int n : c.file) bytes += bytesOf(Producto(n, "x", 0));
    support::writeFile(dir.file("p.dat"), bytes);
    RecordReader file;
    ASSERT_TRUE(file.open(dir.file("p.dat")).ok());
    long next = 0;
    for (std::size_t i = 0; i < c.searches.size(); ++i) {
      std::optional<Found> got;
      ASSERT_TRUE(findRecord(file, c.searches[i], next, &got).ok()) << "search " << i;
      if (c.found[i] < 0) {
        EXPECT_FALSE(got) << "search " << i;
      } else {
        ASSERT_TRUE(got) << "search " << i;
        EXPECT_EQ(got->index, c.found[i]) << "search " << i;
        EXPECT_EQ(recordNumero(got->record), c.searches[i]);
        next = got->index + 1;
      }
    }
  }
}

// A read that fails is no end of the file: injected on every platform, and
// a file that really fails to read where the system has one.
TEST(FindRecord, ReadErrorIsReported) {
  support::TempDir dir;
  support::writeFile(dir.file("p.dat"), numbered(3));
  {
    RecordReader file;
    ASSERT_TRUE(file.open(dir.file("p.dat")).ok());
    const InjectedFault fault("read");
    std::optional<Found> got;
    const Status searched = findRecord(file, 1, 0, &got);
    EXPECT_EQ(searched.stage(), Status::Stage::kReading);
    EXPECT_EQ(searched.code(), InjectedFault::failure().code());
    EXPECT_FALSE(got);
  }
  const std::string failing = support::failingFile();
  if (!failing.empty()) {
    RecordReader file;
    ASSERT_TRUE(file.open(failing).ok());
    std::optional<Found> got;
    EXPECT_EQ(findRecord(file, 1, 0, &got).stage(), Status::Stage::kReading);
  }
}

}  // namespace
}  // namespace stock
