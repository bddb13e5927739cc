// Runs the built intlist program with a piped script.
#include <gtest/gtest.h>

#include <string>

#include "intlist/testing.h"
#include "testing/testing.h"

namespace intlist {
namespace {

const std::string kAsk = kAskValue;

TEST(IntListProcess, PipedScriptWithNodesLeftAtTheEnd) {
  support::TempDir dir;
  const auto result = support::runProcess(INTLIST_BINARY, "1\n5\n2\n-3\n5\n6\n", dir.path());
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output,
            kMenuText + kAsk + kMenuText + kAsk + kMenuText + "Lista: \n5 -3\n" + kMenuText);
}

}  // namespace
}  // namespace intlist
