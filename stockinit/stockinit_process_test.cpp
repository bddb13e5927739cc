// Runs the built stockinit program with a piped script.
#include <gtest/gtest.h>

#include <string>

#include "console/testing.h"
#include "stockinit/testing.h"

namespace stockinit {
namespace {

TEST(InitializerProcess, PipedScriptWritesFileAndReports) {
  console::TempDir dir;
  const auto result =
      console::runProcess(STOCKINIT_BINARY, "8 llave 0\n9 martillo 3\n0\n", dir.path());
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, kOneProduct + kOneProduct + kAskNumber + block(8, "llave", 0) +
                               block(9, "martillo", 3) + shortBlock(8, "llave"));
  EXPECT_EQ(console::readFile(dir.file("Productos.dat")),
            bytesOf(Producto(8, "llave", 0)) + bytesOf(Producto(9, "martillo", 3)));
}

}  // namespace
}  // namespace stockinit
