// Runs the built stockinit program with a piped script.
#include <gtest/gtest.h>

#include <string>

#include "testing/stockinit_testing.h"
#include "testing/testing.h"

namespace stockinit {
namespace {

using namespace stockinit_testing;

TEST(InitializerProcess, PipedScriptWritesFileAndReports) {
  support::TempDir dir;
  const auto result =
      support::runProcess(STOCKINIT_BINARY, "8 llave 0\n9 martillo 3\n0\n", dir.path());
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, kOneProduct + kOneProduct + kAskNumber + block(8, "llave", 0) +
                               block(9, "martillo", 3) + shortBlock(8, "llave"));
  EXPECT_EQ(support::readFile(dir.file("Productos.dat")),
            bytesOf(Producto(8, "llave", 0)) + bytesOf(Producto(9, "martillo", 3)));
}

// A run killed while products are typed leaves its new file behind (a kill
// allows no clean-up); the next save removes it, but never the new file of a
// run still going on.
TEST(InitializerProcess, KilledRunsLeaveNothingAfterTheNextSave) {
  support::TempDir dir;
  support::writeFile(dir.file("Productos.dat"), bytesOf(Producto(1, "viejo", 1)));
  for (int kill = 0; kill < 3; ++kill) {
    support::PipedProgram killed(STOCKINIT_BINARY, dir.path());
    killed.send("2 nuevo 5\n");
    ASSERT_TRUE(killed.expect(kOneProduct + kAskNumber));
    killed.kill();
    // Only the last one's: each run removed what the one before left.
    EXPECT_EQ(support::listDirectory(dir.path()).size(), 2u) << "after kill " << kill;
  }

  support::PipedProgram live(STOCKINIT_BINARY, dir.path());
  live.send("8 vivo 8\n");
  ASSERT_TRUE(live.expect(kOneProduct + kAskNumber));
  const auto save = support::runProcess(STOCKINIT_BINARY, "7 nuevo 1\n0\n", dir.path());
  EXPECT_EQ(save.exitStatus, 0);
  EXPECT_EQ(support::readFile(dir.file("Productos.dat")), bytesOf(Producto(7, "nuevo", 1)));
  // The products it replaced are kept in the backup.
  EXPECT_EQ(support::readFile(dir.file("Productos.dat.bak")), bytesOf(Producto(1, "viejo", 1)));
  EXPECT_EQ(support::listDirectory(dir.path()).size(), 3u) << "the live run's new file stays";

  live.send("0\n");
  live.closeInput();
  EXPECT_EQ(live.wait(), 0);
  EXPECT_EQ(support::readFile(dir.file("Productos.dat")), bytesOf(Producto(8, "vivo", 8)));
  EXPECT_EQ(support::readFile(dir.file("Productos.dat.bak")), bytesOf(Producto(7, "nuevo", 1)));
  EXPECT_EQ(support::listDirectory(dir.path()),
            (std::vector<std::string>{"Productos.dat", "Productos.dat.bak"}));
}

}  // namespace
}  // namespace stockinit
