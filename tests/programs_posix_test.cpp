// What all four programs do alike, run as built on a POSIX system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testing/testing.h"
#include "tests/programs.h"

namespace {

// Output that cannot be written (a full disk) is a failure: status 1 and a
// short message on standard error with the reason, as `cat` would. The stock file is not
// replaced by a run whose dialogue nobody saw.
TEST(Programs, LostOutputEndsWithStatusOne) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    support::TempDir dir;
    const std::string old = std::string(40, '\x01');
    support::writeFile(dir.file("Productos.dat"), old);
    const auto result =
        support::runProcess(p.binary, p.script, dir.path(), std::chrono::seconds(30), "/dev/full");
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, std::string(p.name) +
                                 ": error al escribir en la salida estándar: No queda espacio "
                                 "en el dispositivo\n");
    EXPECT_EQ(support::readFile(dir.file("Productos.dat")), old);
    EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
  }
}

// "/?" asks for help only on Windows: here it is an argument like any other.
TEST(Programs, SlashQuestionMarkIsUnknown) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    support::TempDir dir;
    const auto result = support::runCommand({p.binary, "/?"}, "", dir.path());
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, std::string(p.name) + ": sobra el argumento «/?»\nPrueba «" + p.name +
                                 " --help» para más información.\n");
  }
}

}  // namespace
