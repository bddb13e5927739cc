#include "intlist/menu.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "console/testing.h"
#include "intlist/testing.h"

namespace intlist {
namespace {

const std::string kMenu = kMenuText;
const std::string kAsk = kAskValue;
const std::string kAskDelete = "Que nodo quieres borrar? ";
const std::string kDone = "[PAUSE][CLS]";
const std::string kEnd = kMenu + "[CLS]";
const std::string kInsert = kMenu + "[CLS]" + kAsk + kDone;

std::string run(const std::string& script) {
  std::istringstream in(script);
  std::ostringstream out;
  EXPECT_EQ(runIntList(in, out, console::recordingScreen(out)), 0);
  return out.str();
}

using console::DialogueCase;

class IntListDialogue : public testing::TestWithParam<DialogueCase> {};

TEST_P(IntListDialogue, WritesExactly) { EXPECT_EQ(run(GetParam().script), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Options, IntListDialogue,
    testing::Values(
        DialogueCase{"LeaveReadsTwoCharacters", "6\nx\n", kEnd},
        DialogueCase{"InsertFrontAndEndThenShow", "1\n1\n1\n2\n2\n3\n5\n6\n\n",
                     kInsert + kInsert + kInsert + kMenu + "[CLS]Lista: \n2 1 3\n" + kDone + kEnd},
        DialogueCase{"ShowEmptyList", "5\n6\n\n", kMenu + "[CLS]Lista: \n\n" + kDone + kEnd},
        DialogueCase{"DeleteSaysNothingAndDoesNotPause", "2\n4\n3\n4\n3\n4\n5\n6\n\n",
                     kInsert + kMenu + "[CLS]" + kAskDelete + kMenu + "[CLS]" + kAskDelete + kMenu +
                         "[CLS]Lista: \n\n" + kDone + kEnd},
        DialogueCase{"SearchAnswersBothWays", "2\n-7\n4\n-7\n4\n7\n6\n\n",
                     kInsert + kMenu + "[CLS]" + kAsk + "El dato se encuentra en la lista.\n" +
                         kDone + kMenu + "[CLS]" + kAsk + "El dato no se encuentra en la lista.\n" +
                         kDone + kEnd},
        DialogueCase{"OutOfRangeChoicesThenInsertAtEnd", "0\n9\n2\n5\n6\n\n",
                     kMenu + "[CLS]Numero erroneo debe estar comprendido en 1 y 6\n" +
                         "Numero erroneo debe estar comprendido en 1 y 6\n" + kAsk + kDone + kEnd},
        DialogueCase{"BadNumbersAreRefusedAtEveryRead",
                     "uno\n1\nx\n5\n3\n5a\n5\n4\n--1\n5\n5\n6\n\n",
                     kMenu + "Debes introducir un numero entero.\n[CLS]" + kAsk +
                         "Debes introducir un numero entero.\n" + kAsk + kDone + kMenu + "[CLS]" +
                         kAskDelete + "Debes introducir un numero entero.\n" + kAskDelete + kMenu +
                         "[CLS]" + kAsk + "Debes introducir un numero entero.\n" + kAsk +
                         "El dato no se encuentra en la lista.\n" + kDone + kMenu +
                         "[CLS]Lista: \n\n" + kDone + kEnd}),
    [](const testing::TestParamInfo<DialogueCase>& test) { return test.param.name; });

// End of input at any read ends the run with status 0; the sanitizer build
// shows that every node still in the list is freed.
TEST(IntListDialogue, EndOfInputAtEveryReadEndsCleanly) {
  const std::string filled = "1\n1\n2\n2\n";
  const std::string kFilled = kInsert + kInsert;
  const struct {
    std::string script;
    std::string expected;
  } cases[] = {
      {filled, kFilled + kMenu},
      {filled + "8", kFilled + kMenu + "[CLS]Numero erroneo debe estar comprendido en 1 y 6\n"},
      {filled + "1", kFilled + kMenu + "[CLS]" + kAsk},
      {filled + "2", kFilled + kMenu + "[CLS]" + kAsk},
      {filled + "3", kFilled + kMenu + "[CLS]" + kAskDelete},
      {filled + "4", kFilled + kMenu + "[CLS]" + kAsk},
      {filled + "6", kFilled + kEnd},
      {filled + "6\n", kFilled + kEnd},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
}

}  // namespace
}  // namespace intlist
