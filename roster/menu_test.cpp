#include "roster/menu.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "console/testing.h"
#include "roster/testing.h"

namespace roster {
namespace {

const std::string kMenu = kMenuText;
const std::string kAskName = "Introduce el nombre del alumno: ";
const std::string kAskNumber = "Introduce su numero de expediente: ";
const std::string kAskSearch = "Que alumno quieres buscar? (Introduce su numero de expediente): ";
const std::string kAskDelete = "Que alumno quieres borrar? (Introduce su numero de expediente): ";
const std::string kAskPlace = "Introduce su numero de lista: ";
const std::string kDone = "[PAUSE][CLS]";
const std::string kEnd = kMenu + "[CLS]";  // choosing 6

// The transcript of inserting one student (menu, choice, prompts, pause).
std::string inserted() { return kMenu + "[CLS]" + kAskName + kAskNumber + kDone; }

std::string run(const std::string& script, int* status = nullptr) {
  std::istringstream in(script);
  std::ostringstream out;
  const int code = runRoster(in, out, console::recordingScreen(out));
  if (status != nullptr) *status = code;
  return out.str();
}

using console::DialogueCase;

class RosterDialogue : public testing::TestWithParam<DialogueCase> {};

TEST_P(RosterDialogue, WritesExactly) { EXPECT_EQ(run(GetParam().script), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Options, RosterDialogue,
    testing::Values(
        DialogueCase{"LeaveClearsAndEndsWithoutPause", "6\n", kEnd},
        DialogueCase{"ListEmptyRoster", "5\n6\n",
                     kMenu + "[CLS]Lista de alumnos: \n\n\n" + kDone + kEnd},
        DialogueCase{"InsertThenList", "1\nAna 5\n1\nLuis\n3\n5\n6\n",
                     inserted() + inserted() + kMenu + "[CLS]Lista de alumnos: \n\n" +
                         "Alumno 1: \nNombre: Luis\nNumero de expediente: 3\n\n" +
                         "Alumno 2: \nNombre: Ana\nNumero de expediente: 5\n\n\n" + kDone + kEnd},
        DialogueCase{"DuplicateNumberIsReportedAndKeepsTheFirst", "1\nAna\n5\n1\nEva\n5\n5\n6\n",
                     inserted() + kMenu + "[CLS]" + kAskName + kAskNumber +
                         "Ya existe un alumno con ese numero de expediente.\n" + kDone + kMenu +
                         "[CLS]Lista de alumnos: \n\nAlumno 1: \nNombre: Ana\n"
                         "Numero de expediente: 5\n\n\n" +
                         kDone + kEnd},
        DialogueCase{
            "SearchFindsZeroAndNegativeNumbers", "1\nCero\n0\n1\nNeg\n-4\n2\n0\n2\n-4\n2\n1\n6\n",
            inserted() + inserted() + kMenu + "[CLS]" + kAskSearch +
                "El alumno se encuentra en la lista.\n" + kDone + kMenu + "[CLS]" + kAskSearch +
                "El alumno se encuentra en la lista.\n" + kDone + kMenu + "[CLS]" + kAskSearch +
                "El alumno no se encuentra en la lista.\n" + kDone + kEnd},
        DialogueCase{"DeleteAnswersBothWays", "1\nCero\n0\n3\n0\n3\n0\n6\n",
                     inserted() + kMenu + "[CLS]" + kAskDelete + "El alumno se ha borrado.\n" +
                         kDone + kMenu + "[CLS]" + kAskDelete +
                         "El alumno no se encuentra en la lista.\n" + kDone + kEnd},
        DialogueCase{"ShowByPlaceInTheList",
                     "1\nCinco\n5\n1\nSiete\n7\n4\n1\n4\n2\n4\n5\n4\n0\n6\n",
                     inserted() + inserted() + kMenu + "[CLS]" + kAskPlace +
                         "El nombre del alumno es: Cinco\n" + kDone + kMenu + "[CLS]" + kAskPlace +
                         "El nombre del alumno es: Siete\n" + kDone + kMenu + "[CLS]" + kAskPlace +
                         "No existe ningun alumno en esa posicion de la lista.\n" + kDone + kMenu +
                         "[CLS]" + kAskPlace +
                         "No existe ningun alumno en esa posicion de la lista.\n" + kDone + kEnd},
        DialogueCase{"OutOfRangeChoicesThenSearch", "0\n7\n2\n3\n6\n",
                     kMenu + "[CLS]Numero erroneo debe estar comprendido en 1 y 6\n" +
                         "Numero erroneo debe estar comprendido en 1 y 6\n" + kAskSearch +
                         "El alumno no se encuentra en la lista.\n" + kDone + kEnd},
        DialogueCase{"NineteenCharacterNameShownWhole", "1\nabcdefghijklmnopqrs\n1\n4\n1\n5\n6\n",
                     inserted() + kMenu + "[CLS]" + kAskPlace +
                         "El nombre del alumno es: abcdefghijklmnopqrs\n" + kDone + kMenu +
                         "[CLS]Lista de alumnos: \n\nAlumno 1: \nNombre: abcdefghijklmnopqrs\n"
                         "Numero de expediente: 1\n\n\n" +
                         kDone + kEnd},
        DialogueCase{
            "LongNameIsRefusedAndAskedAgain", "1\nabcdefghijklmnopqrst otra\nAna\n1\n5\n6\n",
            kMenu + "[CLS]" + kAskName + "El nombre no puede tener mas de 19 caracteres.\n" +
                kAskName + kAskNumber + kDone + kMenu +
                "[CLS]Lista de alumnos: \n\nAlumno 1: \nNombre: Ana\n"
                "Numero de expediente: 1\n\n\n" +
                kDone + kEnd},
        DialogueCase{"BadNumbersAreRefusedAtEveryRead",
                     "x\n99999999999\n1\nAna\n12abc\n3\n2\nuno\n3\n4\n-\n1\n3\nfoo\n3\n6\n",
                     kMenu + "Debes introducir un numero entero.\n" +
                         "Debes introducir un numero entero.\n[CLS]" + kAskName + kAskNumber +
                         "Debes introducir un numero entero.\n" + kAskNumber + kDone + kMenu +
                         "[CLS]" + kAskSearch + "Debes introducir un numero entero.\n" +
                         kAskSearch + "El alumno se encuentra en la lista.\n" + kDone + kMenu +
                         "[CLS]" + kAskPlace + "Debes introducir un numero entero.\n" + kAskPlace +
                         "El nombre del alumno es: Ana\n" + kDone + kMenu + "[CLS]" + kAskDelete +
                         "Debes introducir un numero entero.\n" + kAskDelete +
                         "El alumno se ha borrado.\n" + kDone + kEnd}),
    [](const testing::TestParamInfo<DialogueCase>& test) { return test.param.name; });

// End of input at any read ends the run at once, with status 0 and without
// storing what was half typed.
TEST(RosterDialogue, EndOfInputAtEveryReadEndsCleanly) {
  const struct {
    std::string script;
    std::string expected;
  } cases[] = {
      {"", kMenu},
      {"9\n", kMenu + "[CLS]Numero erroneo debe estar comprendido en 1 y 6\n"},
      {"1\n", kMenu + "[CLS]" + kAskName},
      {"1\nAna\n", kMenu + "[CLS]" + kAskName + kAskNumber},
      {"1\nAna\nx\n", kMenu + "[CLS]" + kAskName + kAskNumber +
                          "Debes introducir un numero entero.\n" + kAskNumber},
      {"2\n", kMenu + "[CLS]" + kAskSearch},
      {"3\n", kMenu + "[CLS]" + kAskDelete},
      {"4\n", kMenu + "[CLS]" + kAskPlace},
  };
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(run(c.script, &status), c.expected) << c.script;
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace roster
