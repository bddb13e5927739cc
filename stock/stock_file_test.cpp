#include "stock/stock_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "testing/stock_testing.h"
#include "testing/testing.h"

namespace stock {
namespace {

using stock_testing::bytesOf;

// A change to the record the user saw is made only to that product in the
// file it was seen in. The file's number says too little: a file a save
// made later may get the number the old one had, and hold a product typed
// again with the same number and description; the moment the file was made
// tells them apart. The stock may have changed meanwhile (another
// program's restock): the change adds to it as it is now. Otherwise
// nothing is changed, and the outcome says so.
TEST(StockFile, AChangeIsMadeOnlyToTheProductAsItWasSeen) {
  const std::string seenFile = bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 20)});
  const struct {
    const char* name;
    std::string now;                    // the file when the change is made
    std::function<void(Found*)> since;  // what else changed since it was seen
    Outcome outcome;
    std::string after;
  } cases[] = {
      {"as it was seen", seenFile, nullptr, Outcome::kDone,
       bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 25)})},
      {"its stock changed since", bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 3)}), nullptr,
       Outcome::kDone, bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 8)})},
      {"another product in its place", bytesOf({Producto(1, "uno", 1), Producto(7, "siete", 20)}),
       nullptr, Outcome::kChanged, bytesOf({Producto(1, "uno", 1), Producto(7, "siete", 20)})},
      {"deleted since", bytesOf({Producto(1, "uno", 1), Producto()}), nullptr, Outcome::kChanged,
       bytesOf({Producto(1, "uno", 1), Producto()})},
      {"the file cut short", bytesOf(Producto(1, "uno", 1)), nullptr, Outcome::kChanged,
       bytesOf(Producto(1, "uno", 1))},
      // What a new file with the old one's number looks like from here.
      {"a file of the same number, made at another moment", seenFile,
       [](Found* seen) { seen->born -= 1; }, Outcome::kChanged, seenFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    const StockFile file(dir.file("Productos.dat"));
    support::writeFile(file.path(), seenFile);
    std::optional<Found> seen;
    ASSERT_TRUE(file.find(fs::Purpose::kUpdate, 2, 0, &seen).ok());
    ASSERT_TRUE(seen.has_value());
    if (c.since) {
      if (seen->born == 0) {
        std::cout << "skipped: " << c.name << ": this file system does not tell when a file "
                  << "was made\n";
        continue;
      }
      c.since(&*seen);
    }
    // Rewritten in place: the same file, as its number tells it.
    support::writeFile(file.path(), c.now);
    const Changed changed = file.edit(*seen, addingUnits(5));
    EXPECT_TRUE(changed.status.ok());
    EXPECT_EQ(changed.outcome, c.outcome);
    EXPECT_EQ(support::readFile(file.path()), c.after);
  }
}

}  // namespace
}  // namespace stock
