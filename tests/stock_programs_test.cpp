// The two stock programs in-process on one file: what stockinit writes,
// stockdb maintains.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "stockinit/initializer.h"
#include "testing/stock_testing.h"
#include "testing/stockdb_testing.h"
#include "testing/testing.h"

namespace {

using namespace stockdb_testing;
using stock::Producto;
using stock_testing::block;
using stock_testing::bytesOf;

// The file the initializer writes is the one the manager maintains.
TEST_F(StockDb, WorksOnAFileWrittenByTheInitializer) {
  std::istringstream typed("10 alfa 0\n20 beta 5\n0\n");
  std::ostringstream ignored;
  ASSERT_EQ(stockinit::runInitializer(typed, ignored, ignored, support::recordingScreen(ignored),
                                      paths.data),
            0);
  dialogue({{"4\n", "[CLS]" + kAskRestock},
            {"10\n", "\nProducto: alfa\n" + kAskReceived},
            {"3\n", kAskRestock},
            {"0\n", kDone + kMenu},
            {"2\n", "[CLS]" + kAskDelete},
            {"20\n", "Producto borrado.\n" + kDone + kMenu},
            {"6\n", "[CLS]" + block(10, "alfa", 3) + kDone}});
  EXPECT_EQ(data(), bytesOf({Producto(10, "alfa", 3), Producto()}));
  EXPECT_EQ(copy(), bytesOf(Producto(10, "alfa", 3)));
}

}  // namespace
