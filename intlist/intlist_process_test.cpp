// Runs the built intlist program with a piped script.
#include <gtest/gtest.h>

#include <string>

#include "testing/intlist_testing.h"
#include "testing/testing.h"

namespace intlist {
namespace {

using namespace intlist_testing;

// Puts 5 in front and -3 at the end, lists them, then leaves with both nodes still held. The
// output expected from a pipe goes straight from one answer to the next menu.
TEST(IntListProcess, PipedScriptWithNodesLeftAtTheEnd) {
  support::TempDir dir;
  const auto result = support::runProcess(INTLIST_BINARY, "1\n5\n2\n-3\n5\n6\n", dir.path());
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output, kMenuText + kAskValue + kMenuText + kAskValue + kMenuText +
                               "Lista: \n5 -3\n" + kMenuText);
}

}  // namespace
}  // namespace intlist
