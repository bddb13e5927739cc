/*
 * Runs runMenu on scripted input and compares the whole transcript. The menu, the messages and the
 * [CLS] of each clearing share one stream, so their order is checked too.
 */
#include "console/menu.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testing/testing.h"

namespace console {
namespace {

struct Owner {
  std::ostream* out;
  Step one() {
    *out << "one\n";
    return Step::kStay;
  }
  Step two() { return Step::kLeave; }
};

const MenuEntry<Owner> kEntries[] = {{1, "1. UNO", &Owner::one}, {2, "2. DOS", &Owner::two}};

std::string run(const std::string& script, const char* outOfRange) {
  std::istringstream in(script);
  std::ostringstream out;
  Input input(in, out);
  Owner owner{&out};
  runMenu(owner, kEntries, input, out, support::recordingScreen(out), outOfRange);
  return out.str();
}

// 0 and 7 each get the message, and 1 is then accepted without a new menu, which returns only
// after its handler has run.
TEST(RunMenu, OutOfRangeChoicesAreAnsweredWithoutMenuOrClearing) {
  EXPECT_EQ(run("0 7 1 2", "Fuera."),
            "1. UNO\n2. DOS\n[CLS]Fuera.\nFuera.\none\n"
            "1. UNO\n2. DOS\n[CLS]");
}

TEST(RunMenu, WithoutMessageAnUnknownChoiceShowsTheMenuAgain) {
  EXPECT_EQ(run("9 -5 2", nullptr),
            "1. UNO\n2. DOS\n[CLS]1. UNO\n2. DOS\n[CLS]1. UNO\n2. DOS\n[CLS]");
}

// number() refuses "x" and reads again by itself, so runMenu sees only the 2 and clears once.
TEST(RunMenu, NonNumericChoiceIsRefusedBeforeClearing) {
  EXPECT_EQ(run("x\n2", nullptr), "1. UNO\n2. DOS\nDebes introducir un numero entero.\n[CLS]");
}

// Input ends at the first choice, after a handler, and while an out-of-range choice is being asked
// again.
TEST(RunMenu, EndOfInputEndsTheLoopEverywhere) {
  EXPECT_EQ(run("", "Fuera."), "1. UNO\n2. DOS\n");
  EXPECT_EQ(run("1", "Fuera."), "1. UNO\n2. DOS\n[CLS]one\n1. UNO\n2. DOS\n");
  EXPECT_EQ(run("8", "Fuera."), "1. UNO\n2. DOS\n[CLS]Fuera.\n");
}

}  // namespace
}  // namespace console
