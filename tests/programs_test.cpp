// What all four programs do alike, run as built.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "testing/testing.h"
#include "tests/programs.h"

namespace {

// The command line: help and version on standard output with status 0,
// anything else one line on standard error with status 2. In every case but
// a lone "--" (the end of no options: the program runs) no answer is read
// and no file is touched.
TEST(Programs, CommandLine) {
  const std::string old(80, '\x02');
  for (const Program& p : kPrograms) {
    const std::string name = p.name;
    const auto refused = [&name](const std::string& word) {
      return name + ": argumento no reconocido: «" + word + "». Prueba «" + name +
             " --help» para más información.\n";
    };
    const std::string version = name + " (consola-es) " + CONSOLA_VERSION +
                                "\nCopyright (c) 2026 The consola-es authors.\n"
                                "Licencia MIT <https://opensource.org/licenses/MIT>.\n";
    const struct {
      std::vector<std::string> arguments;
      int status;
      std::string outputStart;  // what standard output starts with
      std::string errors;
    } cases[] = {
        {{"--help"}, 0, "Uso: " + name + " [--help | --version | --]\n", ""},
        {{"-h"}, 0, "Uso: " + name + " [--help | --version | --]\n", ""},
        {{"--version"}, 0, version, ""},
        {{"--bogus"}, 2, "", refused("--bogus")},
        {{"hola"}, 2, "", refused("hola")},
        {{"--help", "hola"}, 2, "", refused("hola")},
        {{"--", "hola"}, 2, "", refused("hola")},
        {{"--", "--"}, 2, "", refused("--")},
        // Named as typed, in UTF-8, whatever the system's code page.
        {{"ñ€"}, 2, "", refused("ñ€")},
    };
    for (const auto& c : cases) {
      std::vector<std::string> command = {p.binary};
      command.insert(command.end(), c.arguments.begin(), c.arguments.end());
      SCOPED_TRACE(name + " " + c.arguments.front());
      support::TempDir dir;
      support::writeFile(dir.file("Productos.dat"), old);
      const auto result = support::runCommand(command, p.script, dir.path());
      ASSERT_FALSE(result.timedOut);
      EXPECT_EQ(result.exitStatus, c.status);
      EXPECT_EQ(result.output.rfind(c.outputStart, 0), 0u) << result.output;
      if (c.status == 0 && c.arguments.front() != "--version") {
        EXPECT_NE(result.output.find("Opciones:"), std::string::npos);
      } else if (c.status == 0) {
        EXPECT_NE(result.output.find("NINGUNA GARANTÍA"), std::string::npos) << result.output;
      } else {
        EXPECT_EQ(result.output, "");
      }
      EXPECT_EQ(result.errors, c.errors);
      EXPECT_EQ(support::readFile(dir.file("Productos.dat")), old);
      EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
    }
  }
}

// A lone "--" ends no options: the program runs as it does without it.
TEST(Programs, DoubleDashRunsTheProgram) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    support::TempDir plain, dashed;
    const auto expected = support::runCommand({p.binary}, p.script, plain.path());
    const auto result = support::runCommand({p.binary, "--"}, p.script, dashed.path());
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, expected.exitStatus);
    EXPECT_EQ(result.output, expected.output);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(support::listDirectory(dashed.path()), support::listDirectory(plain.path()));
  }
}

// Output goes out in large blocks, yet every question reaches a program
// answering through pipes before the program waits for its answer: each
// step below waits for the prompt before it sends anything.
TEST(Programs, PromptReachesAPipeBeforeTheProgramWaits) {
  const struct {
    const char* binary;
    std::vector<std::pair<std::string, std::string>> steps;  // prompt, then answer
  } cases[] = {
      {STOCKINIT_BINARY,
       {{"Introduce un numero de producto (0 para finalizar): ", "5\n"},
        {"Introduce la descripcion del producto: ", "tornillo\n"},
        {"Introduce el numero de existencias: ", "3\n"},
        {"Introduce un numero de producto (0 para finalizar): ", "0\n"}}},
      {ROSTER_BINARY,
       {{"6. FIN\n", "1\n"},
        {"Introduce el nombre del alumno: ", "Ana\n"},
        {"Introduce su numero de expediente: ", "7\n"},
        {"6. FIN\n", "6\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binary);
    support::TempDir dir;
    support::PipedProgram program(c.binary, dir.path());
    ASSERT_TRUE(program.started());
    for (const auto& [prompt, answer] : c.steps) {
      ASSERT_TRUE(program.expect(prompt, std::chrono::seconds(30))) << prompt;
      program.send(answer);
    }
    program.closeInput();
    EXPECT_EQ(program.wait(), 0);
  }
}

}  // namespace
