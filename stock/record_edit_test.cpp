#include "stock/record_edit.h"

#include <gtest/gtest.h>

#include <climits>

#include "testing/stock_testing.h"

namespace stock {
namespace {

using stock_testing::recordOf;

// A product's record with bytes no dialogue writes: text after the NUL,
// and a fill that is not zero. An edit keeps them unless it blanks.
Record stored(int existencias) {
  Record rec = recordOf(Producto(2, "dos", existencias));
  rec[kDescripcionOffset + 10] = 'x';
  rec[34] = 0x7f;
  return rec;
}

TEST(RecordEdit, EachEditMakesItsRecordOrLeavesItAsItWas) {
  const struct {
    const char* name;
    Edit edit;
    int existencias;
    Outcome outcome;
    Record after;
  } cases[] = {
      {"deletion", blank, 3, Outcome::kDone, recordOf(Producto())},
      {"restock", addingUnits(5), 3, Outcome::kDone, stored(8)},
      {"restock of fewer", addingUnits(-5), 3, Outcome::kDone, stored(-2)},
      {"restock to the largest stock", addingUnits(1), INT_MAX - 1, Outcome::kDone,
       stored(INT_MAX)},
      {"restock past the largest stock", addingUnits(2), INT_MAX - 1, Outcome::kTooMany,
       stored(INT_MAX - 1)},
      {"restock past the smallest stock", addingUnits(INT_MIN), -1, Outcome::kTooMany, stored(-1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record rec = stored(c.existencias);
    EXPECT_EQ(c.edit(&rec), c.outcome);
    EXPECT_EQ(rec, c.after);
  }
}

// The list's example of each change does what the list says it may.
TEST(RecordEdit, EachListedChangeStaysWithinWhatItMayChange) {
  for (const RecordEdit& e : kRecordEdits) {
    SCOPED_TRACE(e.name);
    const Record before = stored(3);
    Record rec = before;
    ASSERT_EQ(e.example()(&rec), Outcome::kDone);
    EXPECT_NE(rec, before);
    if (e.blanks) {
      EXPECT_EQ(rec, recordOf(Producto()));
      continue;
    }
    for (std::size_t i = 0; i < kRecordSize; ++i) {
      if (i < e.from || i >= e.to) {
        EXPECT_EQ(rec[i], before[i]) << "byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace stock
