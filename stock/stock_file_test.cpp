#include "stock/stock_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/stock_testing.h"
#include "testing/testing.h"

namespace stock {
namespace {

using stock_testing::bytesOf;

// A change to the record the user saw is made only to that record as it
// was seen, all 40 bytes of it: the file's number says little once a save
// has replaced it (a new file may get the number the old one had), and a
// product typed again with the same number and description is another
// record all the same. Otherwise nothing is changed, and the outcome says
// so.
TEST(StockFile, AChangeIsMadeOnlyToTheRecordAsItWasSeen) {
  const std::string seenFile = bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 20)});
  const struct {
    const char* name;
    std::string now;  // the file when the change is made
    Outcome outcome;
    std::string after;
  } cases[] = {
      {"as it was seen", seenFile, Outcome::kDone,
       bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 25)})},
      {"its stock changed since", bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 3)}),
       Outcome::kChanged, bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 3)})},
      {"another product in its place", bytesOf({Producto(1, "uno", 1), Producto(7, "siete", 20)}),
       Outcome::kChanged, bytesOf({Producto(1, "uno", 1), Producto(7, "siete", 20)})},
      {"deleted since", bytesOf({Producto(1, "uno", 1), Producto()}), Outcome::kChanged,
       bytesOf({Producto(1, "uno", 1), Producto()})},
      {"the file cut short", bytesOf(Producto(1, "uno", 1)), Outcome::kChanged,
       bytesOf(Producto(1, "uno", 1))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    const StockFile file(dir.file("Productos.dat"));
    support::writeFile(file.path(), seenFile);
    std::optional<Found> seen;
    ASSERT_TRUE(file.find(fs::Purpose::kUpdate, 2, 0, &seen).ok());
    ASSERT_TRUE(seen.has_value());
    // Rewritten in place: the same file, as its number tells it.
    support::writeFile(file.path(), c.now);
    Outcome outcome = Outcome::kDone;
    EXPECT_TRUE(file.edit(*seen, addingUnits(5), &outcome).ok());
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(support::readFile(file.path()), c.after);
  }
}

}  // namespace
}  // namespace stock
