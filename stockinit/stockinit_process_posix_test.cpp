// The built stockinit program stopped by signals, as only a POSIX system
// lets a test do.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "testing/stockinit_testing.h"
#include "testing/testing_posix.h"

namespace stockinit {
namespace {

using namespace stockinit_testing;

// Stopped while products are being typed, by an interrupt or a kill: the
// old file stays as it was; an interrupt also removes the unfinished new one.
TEST(InitializerProcess, StoppedRunLeavesTheOldFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    support::TempDir dir;
    const std::string old = bytesOf(Producto(1, "viejo", 1));
    support::writeFile(dir.file("Productos.dat"), old);
    support::PipeSession session(STOCKINIT_BINARY, dir.path());
    session.send("2 nuevo 5\n");
    ASSERT_TRUE(session.expect(kOneProduct + kAskNumber));  // the product is written
    kill(session.pid(), sig);
    EXPECT_EQ(session.waitForSignal(), sig);
    EXPECT_EQ(support::readFile(dir.file("Productos.dat")), old);
    if (sig != SIGKILL) {
      EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
    }
  }
}

// Output into a pipe whose reader has gone (`stockinit | head -c 20`): the
// program ends as other tools do, by SIGPIPE, but only after removing its
// unfinished new file; the old file stays.
TEST(InitializerProcess, BrokenPipeRemovesTheNewFileFirst) {
  support::TempDir dir;
  const std::string old = bytesOf(Producto(1, "viejo", 1));
  support::writeFile(dir.file("Productos.dat"), old);
  support::PipeSession session(STOCKINIT_BINARY, dir.path());
  session.closeOutput();
  session.send("2 nuevo 5\n0\n");
  EXPECT_EQ(session.waitForSignal(), SIGPIPE);
  EXPECT_EQ(support::readFile(dir.file("Productos.dat")), old);
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
}

}  // namespace
}  // namespace stockinit
