/*
 * Checks the roster dialogue in memory, comparing everything it writes with the exact text
 * expected. Scripts go in through a string stream, and the screen from recordingScreen shares the
 * output stream, so clearings and pauses appear as marks in their place among the text. The
 * parameterised dialogues pair each line of input with what it must bring, and a last test cuts
 * the input short at the menu and at the prompts. Each run starts with an empty list, so no case
 * depends on another.
 */
#include "roster/menu.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/roster_testing.h"
#include "testing/testing.h"

namespace roster {
namespace {

using namespace roster_testing;

// The prompts end in a space and no line end. A string stream echoes nothing, so the program's
// next text is expected right after that space.
const std::string kAskName = "Introduce el nombre del alumno: ";
const std::string kAskNumber = "Introduce su numero de expediente: ";
const std::string kAskSearch = "Que alumno quieres buscar? (Introduce su numero de expediente): ";
const std::string kAskDelete = "Que alumno quieres borrar? (Introduce su numero de expediente): ";
// Asks for a place in the sorted list, not for a record number.
const std::string kAskPlace = "Introduce su numero de lista: ";
using support::kDone;

// Plays a whole script and returns all that was written. The status is checked with EXPECT, so a
// wrong one is reported and the text still goes back to be compared.
std::string run(const std::string& script, int expectedStatus = 0) {
  std::istringstream in(script);
  std::ostringstream out;
  // The same stream serves as output and as the screen's record; with two streams the order of
  // text and clearings would be lost.
  EXPECT_EQ(runRoster(in, out, support::recordingScreen(out)), expectedStatus) << script;
  return out.str();
}

using Steps = support::DialogueSteps;
using Dialogue = support::NamedDialogue;

using support::kCleared;

// The steps that insert one student: the choice, the name, the number.
Steps insert(const std::string& nombre, const std::string& numero) {
  // Fits only a choice made right after the menu was shown, since after an out-of-range number no
  // second clearing comes. It also expects the insertion to succeed: the number is followed at
  // once by the pause and the menu, with no message between, so a duplicate has to be spelled out
  // step by step.
  return {{"1\n", kCleared + kAskName},
          {nombre + "\n", kAskNumber},
          {numero + "\n", kDone + kMenuText}};
}

// One listing line block per student, as option 5 writes it.
std::string listed(int place, const std::string& nombre, int numero) {
  // For place 1, Luis and 3 this gives "Alumno 1: ", "Nombre: Luis" and "Numero de expediente: 3"
  // on a line each, then a blank line. The space after the colon is part of the output.
  return "Alumno " + std::to_string(place) + ": \nNombre: " + nombre +
         "\nNumero de expediente: " + std::to_string(numero) + "\n\n";
}

// Holds no state of its own; it only carries the dialogue under test.
class RosterDialogue : public testing::TestWithParam<Dialogue> {};

// Each dialogue: the menu first, then one line per answer and what the
// program shows for it.
TEST_P(RosterDialogue, WritesExactly) {
  // The lambda is needed because run has a second parameter with a default, which a plain pointer
  // to the function would not supply. The menu text comes first, as it is shown before any answer
  // is read.
  support::checkDialogue(kMenuText, GetParam().steps,
                         [](const std::string& script) { return run(script); });
}

// Some cases turn on small details. In InsertThenList, 5 goes in before 3 and the listing shows 3
// first. In OutOfRangeChoicesThenSearch, the 3 after the search prompt is a record number, not the
// option to delete. In LongNameIsRefusedAndAskedAgain, the name has 20 bytes, one too many, and
// "otra" on the same line is dropped with it, so Ana is the name stored. In
// BadNumbersAreRefusedAtEveryRead, 99999999999 does not fit a 32-bit int; a refusal at the menu
// shows only its message, while one at a prompt repeats the prompt.
INSTANTIATE_TEST_SUITE_P(
    Options, RosterDialogue,
    testing::ValuesIn(std::vector<Dialogue>{
        {"LeaveClearsAndEndsWithoutPause", {{"6\n", kCleared}}},
        {"ListEmptyRoster",
         {{"5\n", kCleared + "Lista de alumnos: \n\n\n" + kDone + kMenuText}, {"6\n", kCleared}}},
        {"InsertThenList",
         support::joinSteps({{{"1\n", kCleared + kAskName},
                              {"Ana 5\n",
                               kAskNumber + kDone + kMenuText}},  // the number follows the name
                             insert("Luis", "3"),
                             {{"5\n", kCleared + "Lista de alumnos: \n\n" + listed(1, "Luis", 3) +
                                          listed(2, "Ana", 5) + "\n" + kDone + kMenuText},
                              {"6\n", kCleared}}})},
        {"DuplicateNumberIsReportedAndKeepsTheFirst",
         support::joinSteps({insert("Ana", "5"),
                             {{"1\n", kCleared + kAskName},
                              {"Eva\n", kAskNumber},
                              {"5\n", "Ya existe un alumno con ese numero de expediente.\n" +
                                          kDone + kMenuText},
                              {"5\n", kCleared + "Lista de alumnos: \n\n" + listed(1, "Ana", 5) +
                                          "\n" + kDone + kMenuText},
                              {"6\n", kCleared}}})},
        {"SearchFindsZeroAndNegativeNumbers",
         support::joinSteps({insert("Cero", "0"),
                             insert("Neg", "-4"),
                             {{"2\n", kCleared + kAskSearch},
                              {"0\n", "El alumno se encuentra en la lista.\n" + kDone + kMenuText},
                              {"2\n", kCleared + kAskSearch},
                              {"-4\n", "El alumno se encuentra en la lista.\n" + kDone + kMenuText},
                              {"2\n", kCleared + kAskSearch},
                              {"1\n",
                               "El alumno no se encuentra en la lista.\n" + kDone + kMenuText},
                              {"6\n", kCleared}}})},
        {"DeleteAnswersBothWays",
         support::joinSteps({insert("Cero", "0"),
                             {{"3\n", kCleared + kAskDelete},
                              {"0\n", "El alumno se ha borrado.\n" + kDone + kMenuText},
                              {"3\n", kCleared + kAskDelete},
                              {"0\n",
                               "El alumno no se encuentra en la lista.\n" + kDone + kMenuText},
                              {"6\n", kCleared}}})},
        {"ShowByPlaceInTheList",
         support::joinSteps({insert("Cinco", "5"),
                             insert("Siete", "7"),
                             {{"4\n", kCleared + kAskPlace},
                              {"1\n", "El nombre del alumno es: Cinco\n" + kDone + kMenuText},
                              {"4\n", kCleared + kAskPlace},
                              {"2\n", "El nombre del alumno es: Siete\n" + kDone + kMenuText},
                              {"4\n", kCleared + kAskPlace},
                              {"5\n", "No existe ningun alumno en esa posicion de la lista.\n" +
                                          kDone + kMenuText},
                              {"4\n", kCleared + kAskPlace},
                              {"0\n", "No existe ningun alumno en esa posicion de la lista.\n" +
                                          kDone + kMenuText},
                              {"6\n", kCleared}}})},
        {"OutOfRangeChoicesThenSearch",
         {{"0\n", kCleared + support::kOutOfRangeLine},
          {"7\n", support::kOutOfRangeLine},  // neither the menu again nor a clearing
          {"2\n", kAskSearch},
          {"3\n", "El alumno no se encuentra en la lista.\n" + kDone + kMenuText},
          {"6\n", kCleared}}},
        {"NineteenCharacterNameShownWhole",
         support::joinSteps(
             {insert("abcdefghijklmnopqrs", "1"),
              {{"4\n", kCleared + kAskPlace},
               {"1\n", "El nombre del alumno es: abcdefghijklmnopqrs\n" + kDone + kMenuText},
               {"5\n", kCleared + "Lista de alumnos: \n\n" + listed(1, "abcdefghijklmnopqrs", 1) +
                           "\n" + kDone + kMenuText},
               {"6\n", kCleared}}})},
        {"LongNameIsRefusedAndAskedAgain",
         {{"1\n", kCleared + kAskName},
          {"abcdefghijklmnopqrst otra\n",
           "El nombre no puede tener mas de 19 bytes (un caracter con tilde o especial ocupa dos o "
           "mas).\n" +
               kAskName},
          {"Ana\n", kAskNumber},
          {"1\n", kDone + kMenuText},
          {"5\n",
           kCleared + "Lista de alumnos: \n\n" + listed(1, "Ana", 1) + "\n" + kDone + kMenuText},
          {"6\n", kCleared}}},
        {"BadNumbersAreRefusedAtEveryRead",
         {{"x\n", support::kNotANumberLine},
          {"99999999999\n", support::kNotANumberLine},
          {"1\n", kCleared + kAskName},
          {"Ana\n", kAskNumber},
          {"12abc\n", support::kNotANumberLine + kAskNumber},
          {"3\n", kDone + kMenuText},
          {"2\n", kCleared + kAskSearch},
          {"uno\n", support::kNotANumberLine + kAskSearch},
          {"3\n", "El alumno se encuentra en la lista.\n" + kDone + kMenuText},
          {"4\n", kCleared + kAskPlace},
          {"-\n", support::kNotANumberLine + kAskPlace},
          {"1\n", "El nombre del alumno es: Ana\n" + kDone + kMenuText},
          {"3\n", kCleared + kAskDelete},
          {"foo\n", support::kNotANumberLine + kAskDelete},
          {"3\n", "El alumno se ha borrado.\n" + kDone + kMenuText},
          {"6\n", kCleared}}},
    }),
    [](const testing::TestParamInfo<Dialogue>& test) { return test.param.name; });

// End of input at any read ends the run at once, with status 0 and without
// storing what was half typed.
TEST(RosterDialogue, EndOfInputAtEveryReadEndsCleanly) {
  // No script reaches option 6, so each run ends because the input does. The expected text stops
  // right at the pending prompt, or after the refusal for the 9, with no pause and no further
  // menu. After "1", "Ana" and "x", for example, the refusal and a repeated number prompt are the
  // last things written.
  const struct {
    std::string script;
    std::string expected;
  } cases[] = {
      {"", kMenuText},
      {"9\n", kMenuText + "[CLS]Numero erroneo debe estar comprendido en 1 y 6\n"},
      {"1\n", kMenuText + "[CLS]" + kAskName},
      {"1\nAna\n", kMenuText + "[CLS]" + kAskName + kAskNumber},
      {"1\nAna\nx\n", kMenuText + "[CLS]" + kAskName + kAskNumber +
                          "Debes introducir un numero entero.\n" + kAskNumber},
      {"2\n", kMenuText + "[CLS]" + kAskSearch},
      {"3\n", kMenuText + "[CLS]" + kAskDelete},
      {"4\n", kMenuText + "[CLS]" + kAskPlace},
  };
  // EXPECT lets the remaining scripts run after a failure, and the script is added to the message
  // to tell which one failed. Status 0 is checked inside run, through its default argument.
  for (const auto& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
}

}  // namespace
}  // namespace roster
