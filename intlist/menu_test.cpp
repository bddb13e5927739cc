/*
 * Plays scripts of answers through runIntList and compares all that it writes, character by
 * character. The table of dialogues pairs each answer with the text it brings, while the last test
 * cuts the input short at different reads. Screen clearings are part of the expected text, as the
 * mark [CLS], so a missing or extra one fails a test.
 */
#include "intlist/menu.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/intlist_testing.h"
#include "testing/testing.h"

namespace intlist {
namespace {

using namespace intlist_testing;

const std::string kAskDelete = "Que nodo quieres borrar? ";
using support::kDone;
// Choosing 6 clears the screen and writes nothing more.
const std::string kEnd = kMenuText + "[CLS]";
// One whole insertion as shown. The answers are not echoed, so the text is the same for either end
// and any value.
const std::string kInsert = kMenuText + "[CLS]" + kAskValue + kDone;

// Returns the output even when the status is wrong, so the caller still compares the text; the
// script is added to the message to tell which run failed.
std::string run(const std::string& script, int expectedStatus = 0) {
  std::istringstream in(script);
  std::ostringstream out;
  EXPECT_EQ(runIntList(in, out, support::recordingScreen(out)), expectedStatus) << script;
  return out.str();
}

using Steps = support::DialogueSteps;
using Dialogue = support::NamedDialogue;

using support::kCleared;

// The steps of one insertion (option 1 or 2) of `value`.
Steps insert(const std::string& option, const std::string& value) {
  return {{option + "\n", kCleared + kAskValue}, {value + "\n", kDone + kMenuText}};
}

// Leaving: option 6, then the two characters it reads (here the line end
// after the 6 and one more line).
const Steps kLeave = {{"6\n", kCleared}, {"\n", ""}};

// Carries one named dialogue per test, so that a failure points to its dialogue.
class IntListDialogue : public testing::TestWithParam<Dialogue> {};

// Each dialogue: the menu first, then one line per answer and what the
// program shows for it.
TEST_P(IntListDialogue, WritesExactly) {
  // The lambda is needed because run has a second parameter, whose default is lost when the
  // function itself is passed.
  support::checkDialogue(kMenuText, GetParam().steps,
                         [](const std::string& script) { return run(script); });
}

// The dialogues also fix what is not shown. After 0 clears the screen, 9 adds only its message and
// a valid 2 goes to its prompt with no new clearing. A refused value brings its prompt again, and
// 5a is refused whole, not read as 5. The second deletion of 4 finds an empty list and looks just
// like the first. Searching for 7 where -7 is stored shows that the sign counts. Each name becomes
// part of a test's name, so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, IntListDialogue,
    testing::ValuesIn(std::vector<Dialogue>{
        {"LeaveReadsTwoCharacters", {{"6\n", kCleared}, {"x\n", ""}}},
        {"InsertFrontAndEndThenShow",
         support::joinSteps({insert("1", "1"),
                             insert("1", "2"),
                             insert("2", "3"),
                             {{"5\n", kCleared + "Lista: \n2 1 3\n" + kDone + kMenuText}},
                             kLeave})},
        {"ShowEmptyList",
         support::joinSteps({{{"5\n", kCleared + "Lista: \n\n" + kDone + kMenuText}}, kLeave})},
        {"DeleteSaysNothingAndDoesNotPause",
         support::joinSteps({insert("2", "4"),
                             {{"3\n", kCleared + kAskDelete},
                              {"4\n", kMenuText},  // no pause, no clearing
                              {"3\n", kCleared + kAskDelete},
                              {"4\n", kMenuText},
                              {"5\n", kCleared + "Lista: \n\n" + kDone + kMenuText}},
                             kLeave})},
        {"SearchAnswersBothWays",
         support::joinSteps({insert("2", "-7"),
                             {{"4\n", kCleared + kAskValue},
                              {"-7\n", "El dato se encuentra en la lista.\n" + kDone + kMenuText},
                              {"4\n", kCleared + kAskValue},
                              {"7\n",
                               "El dato no se encuentra en la lista.\n" + kDone + kMenuText}},
                             kLeave})},
        {"OutOfRangeChoicesThenInsertAtEnd",
         support::joinSteps({{{"0\n", kCleared + support::kOutOfRangeLine},
                              {"9\n",
                               support::kOutOfRangeLine},  // neither the menu again nor a clearing
                              {"2\n", kAskValue},
                              {"5\n", kDone + kMenuText}},
                             kLeave})},
        {"BadNumbersAreRefusedAtEveryRead",
         support::joinSteps({{{"uno\n", support::kNotANumberLine},
                              {"1\n", kCleared + kAskValue},
                              {"x\n", support::kNotANumberLine + kAskValue},
                              {"5\n", kDone + kMenuText},
                              {"3\n", kCleared + kAskDelete},
                              {"5a\n", support::kNotANumberLine + kAskDelete},
                              {"5\n", kMenuText},
                              {"4\n", kCleared + kAskValue},
                              {"--1\n", support::kNotANumberLine + kAskValue},
                              {"5\n", "El dato no se encuentra en la lista.\n" + kDone + kMenuText},
                              {"5\n", kCleared + "Lista: \n\n" + kDone + kMenuText}},
                             kLeave})},
    }),
    [](const testing::TestParamInfo<Dialogue>& test) { return test.param.name; });

// End of input at any read ends the run with status 0; the sanitizer build
// shows that every node still in the list is freed.
TEST(IntListDialogue, EndOfInputAtEveryReadEndsCleanly) {
  // Inserts 1 at the front and 2 at the end, so every case below ends with two nodes to free.
  const std::string filled = "1\n1\n2\n2\n";
  // Each case adds at most one more choice to this. With none, the input ends at the menu; with 1
  // to 4, at the prompt for the value, which is therefore the last thing written. After 8 comes
  // the range message and no second menu. After 6 the output is the same whether one of the two
  // characters can be read or neither.
  const std::string kFilled = kInsert + kInsert;
  const struct {
    std::string script;
    std::string expected;
  } cases[] = {
      {filled, kFilled + kMenuText},
      {filled + "8", kFilled + kMenuText + "[CLS]Numero erroneo debe estar comprendido en 1 y 6\n"},
      {filled + "1", kFilled + kMenuText + "[CLS]" + kAskValue},
      {filled + "2", kFilled + kMenuText + "[CLS]" + kAskValue},
      {filled + "3", kFilled + kMenuText + "[CLS]" + kAskDelete},
      {filled + "4", kFilled + kMenuText + "[CLS]" + kAskValue},
      {filled + "6", kFilled + kEnd},
      {filled + "6\n", kFilled + kEnd},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
}

}  // namespace
}  // namespace intlist
