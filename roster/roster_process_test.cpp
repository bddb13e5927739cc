// Runs the built roster program with a piped script, as a user who feeds it
// a file of answers would.
#include <gtest/gtest.h>

#include <string>

#include "testing/roster_testing.h"
#include "testing/testing.h"

namespace {

// Piped: no clearing sequence, no pause prompt, nothing blocks. The refused
// answer is named on standard error, and the run ends with status 1.
TEST(RosterProcess, PipedScriptGivesPlainTranscript) {
  support::TempDir dir;
  const auto result =
      support::runProcess(ROSTER_BINARY, "1\nAna\n7\n1\nLuis 3\nx\n5\n2\n7\n3\n9\n6\n", dir.path());
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "roster: línea 6: respuesta rechazada: «x»\n");
  EXPECT_EQ(result.output,
            roster_testing::kMenuText +
                "Introduce el nombre del alumno: Introduce su numero de expediente: " +
                roster_testing::kMenuText +
                "Introduce el nombre del alumno: Introduce su numero de expediente: " +
                roster_testing::kMenuText +
                "Debes introducir un numero entero.\n"
                "Lista de alumnos: \n\n"
                "Alumno 1: \nNombre: Luis\nNumero de expediente: 3\n\n"
                "Alumno 2: \nNombre: Ana\nNumero de expediente: 7\n\n\n" +
                roster_testing::kMenuText +
                "Que alumno quieres buscar? (Introduce su numero de expediente): "
                "El alumno se encuentra en la lista.\n" +
                roster_testing::kMenuText +
                "Que alumno quieres borrar? (Introduce su numero de expediente): "
                "El alumno no se encuentra en la lista.\n" +
                roster_testing::kMenuText);
}

TEST(RosterProcess, PipedInputThatStopsShortEndsWithStatusZero) {
  support::TempDir dir;
  const auto result = support::runProcess(ROSTER_BINARY, "1\nAna", dir.path());
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, roster_testing::kMenuText +
                               "Introduce el nombre del alumno: "
                               "Introduce su numero de expediente: ");
}

}  // namespace
