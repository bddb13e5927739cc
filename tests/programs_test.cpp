// What all four programs do alike, run as built.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/input.h"
#include "testing/stock_testing.h"
#include "testing/stockdb_testing.h"
#include "testing/testing.h"
#include "tests/programs.h"

namespace {

// `errors` with the folder `dir`, where a program ran and which its
// messages may name, written as "@FOLDER@".
std::string folderMarked(std::string errors, const support::TempDir& dir) {
  const std::string folder = support::workingFolder(dir.path());
  for (std::size_t at; (at = errors.find(folder)) != std::string::npos;)
    errors.replace(at, folder.size(), "@FOLDER@");
  return errors;
}

// The command line, as GNU programs read it: help and version on standard
// output with status 0, anything else two lines on standard error (what was
// wrong, where to look) with status 2. In every case but a lone "--" (the
// end of no options: the program runs) no answer is read and no file is
// touched.
TEST(Programs, CommandLine) {
  const std::string old(80, '\x02');
  for (const Program& p : kPrograms) {
    const std::string name = p.name;
    const auto unknown = [&name](const std::string& option) {
      return name + ": opción no reconocida «" + option + "»\nPrueba «" + name +
             " --help» para más información.\n";
    };
    const auto extra = [&name](const std::string& word) {
      return name + ": sobra el argumento «" + word + "»\nPrueba «" + name +
             " --help» para más información.\n";
    };
    const std::string usage = "Uso: " + name + " [OPCIÓN]\n";
    const std::string version = name + " (consola-es) " + CONSOLA_VERSION +
                                "\nCopyright © 2026 los autores de consola-es.\n"
                                "Licencia MIT <https://opensource.org/licenses/MIT>.\n";
    const struct {
      std::vector<std::string> arguments;
      int status;
      std::string outputStart;  // what standard output starts with
      std::string errors;
    } cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--version"}, 0, version, ""},
        // The first of --help and --version wins whatever follows, as in
        // GNU programs.
        {{"--help", "--version"}, 0, usage, ""},
        {{"--version", "-h", "--help"}, 0, version, ""},
        {{"-h", "--bogus"}, 0, usage, ""},
        {{"--help", "--x"}, 0, usage, ""},
        {{"--help", "x"}, 0, usage, ""},
        {{"--version", "x"}, 0, version, ""},
        {{"--help", "--"}, 0, usage, ""},
        // A word that is no option does not stop a later --help.
        {{"hola", "--help"}, 0, usage, ""},
        {{"--bogus"}, 2, "", unknown("--bogus")},
        {{"--bogus", "--help"}, 2, "", unknown("--bogus")},
        {{"-x"}, 2, "", unknown("-x")},
        {{"hola"}, 2, "", extra("hola")},
        {{"-"}, 2, "", extra("-")},
        {{"--", "hola"}, 2, "", extra("hola")},
        {{"--", "--"}, 2, "", extra("--")},
        {{"--", "--help"}, 2, "", extra("--help")},
        // Named as typed, in UTF-8, whatever the system's code page.
        {{"ñ€"}, 2, "", extra("ñ€")},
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
        // It ends with the exit statuses.
        const std::size_t statuses = result.output.find("\nEstado de salida:\n  0  ");
        EXPECT_NE(statuses, std::string::npos) << result.output;
        EXPECT_NE(result.output.find("\n  2  un argumento no reconocido", statuses),
                  std::string::npos);
        // And it ends by saying where to read more.
        EXPECT_NE(result.output.find("\nMás información: ", statuses), std::string::npos);
      } else if (c.status == 0) {
        EXPECT_NE(result.output.find("NINGUNA GARANTÍA"), std::string::npos) << result.output;
      } else {
        EXPECT_EQ(result.output, "");
      }
      // Every line fits in a terminal of 80 columns: no word is cut.
      std::istringstream lines(result.output);
      for (std::string line; std::getline(lines, line);) {
        const auto columns =
            std::count_if(line.begin(), line.end(), [](char b) { return (b & 0xC0) != 0x80; });
        EXPECT_LE(columns, 80) << line;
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
    // Each names its own folder, if it names one.
    EXPECT_EQ(folderMarked(result.errors, dashed), folderMarked(expected.errors, plain));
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

// A script saved by Notepad starts with the UTF-8 byte order mark: it is
// read as the same script without it. One saved in UTF-16 (Windows
// PowerShell's ">"), with a byte order mark or none, is refused before any
// answer is read: nothing changes.
TEST(Programs, ByteOrderMarks) {
  const std::string old(80, '\x02');
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    support::TempDir plain, marked;
    support::writeFile(plain.file("Productos.dat"), old);
    support::writeFile(marked.file("Productos.dat"), old);
    const auto expected = support::runProcess(p.binary, p.script, plain.path());
    const auto result =
        support::runProcess(p.binary, "\xEF\xBB\xBF" + std::string(p.script), marked.path());
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, expected.exitStatus);
    EXPECT_EQ(result.output, expected.output);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(support::listDirectory(marked.path()), support::listDirectory(plain.path()));
    EXPECT_EQ(support::readFile(marked.file("Productos.dat")),
              support::readFile(plain.file("Productos.dat")));

    std::string little = "\xFF\xFE", big = "\xFE\xFF";
    for (const char c : std::string(p.script)) {
      little += std::string{c, '\0'};
      big += std::string{'\0', c};
    }
    // With its mark, the mark alone, and with none (as some editors save it).
    for (const std::string& script :
         {little, big, little.substr(0, 2), little.substr(2), big.substr(2)}) {
      support::TempDir dir;
      support::writeFile(dir.file("Productos.dat"), old);
      const auto refused = support::runProcess(p.binary, script, dir.path());
      ASSERT_FALSE(refused.timedOut);
      EXPECT_EQ(refused.exitStatus, 2);
      // stockinit says first that its list was not closed (nothing of it
      // could be read).
      const std::string before =
          std::string(p.name) == "stockinit"
              ? "stockinit: la entrada ha terminado antes del 0 final; Productos.dat no se ha "
                "modificado\n"
              : "";
      EXPECT_EQ(refused.errors,
                before + p.name + ": la entrada está en UTF-16; guarda el guion en UTF-8\n");
      EXPECT_EQ(support::readFile(dir.file("Productos.dat")), old);
      EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
    }
  }
}

// A refused answer in a script sends every later answer to another
// question: the dialogue refuses it as at a terminal, and besides each one is
// named on standard error with its line, and the run ends with status 1.
TEST(Programs, RefusedAnswersOfAScriptAreNamedAndFailTheRun) {
  const struct {
    const char* binary;
    std::string script;
    std::string errors;
  } cases[] = {
      {STOCKINIT_BINARY, "5 tornillo 2147483648\n6 tuerca 2\n0\n",
       "stockinit: línea 1: respuesta rechazada: «2147483648»\n"
       "stockinit: línea 2: respuesta rechazada: «tuerca»\n"},
      {STOCKINIT_BINARY, std::string("5\na\0b 1\nab 1\n0\n", 15),
       "stockinit: línea 2: respuesta rechazada: «a\\x00b»\n"},
      {STOCKINIT_BINARY, "5\n" + std::string(30, 'd') + "\nabc x\n1\n0\n",
       "stockinit: línea 2: respuesta rechazada: «" + std::string(30, 'd') +
           "»\nstockinit: línea 3: respuesta rechazada: «x»\n"},
      {STOCKDB_BINARY, stockdb_testing::kUnknownOption + "\n\n  -1 5\n6\n",
       "stockdb: línea 1: respuesta rechazada: «" + stockdb_testing::kUnknownOption +
           "»\n"
           "stockdb: línea 3: respuesta rechazada: «-1»\n"
           "stockdb: no hay Productos.dat en @FOLDER@; créalo con stockinit o ve a la carpeta de "
           "la "
           "tienda con cd\n"},
      {ROSTER_BINARY, "1\nAna\nsiete\n7\n9\n6\n",
       "roster: línea 3: respuesta rechazada: «siete»\n"
       "roster: línea 5: respuesta rechazada: «9»\n"},
      {INTLIST_BINARY, "0\n" + std::string(2000, '4') + "\n6\n",
       "intlist: línea 1: respuesta rechazada: «0»\n"
       "intlist: línea 2: respuesta rechazada: «" +
           std::string(64, '4') + "…»\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    support::TempDir dir;
    const auto result = support::runProcess(c.binary, c.script, dir.path());
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(folderMarked(result.errors, dir), c.errors);
  }
}

// A run that ends with a status other than 0 says why on standard error,
// whatever becomes of standard output (a file, a pipe nobody reads): at
// least one line, each signed with the program's name.
TEST(Programs, EveryFailedRunSaysWhyOnStandardError) {
  const std::string missing = "; créalo con stockinit o ve a la carpeta de la tienda con cd\n";
  const std::string inputEnded =
      "stockinit: la entrada ha terminado antes del 0 final; Productos.dat no se ha modificado\n";
  struct Case {
    const char* name;
    const char* binary;
    std::string script;
    std::string errors;   // what standard error ends with
    bool folder = false;  // a folder in Productos.dat's place
  };
  std::vector<Case> cases;
  for (const stockdb::MenuOption& option :
       stockdb_testing::optionsWhere(stockdb_testing::needsData))
    cases.push_back({"stockdb", STOCKDB_BINARY, stockdb_testing::choose(option), missing});
  for (const stockdb::MenuOption& option :
       stockdb_testing::optionsWhere(stockdb_testing::opensDataFirst)) {
    // The same words on every system.
    cases.push_back({"stockdb", STOCKDB_BINARY, stockdb_testing::choose(option),
                     "stockdb: Productos.dat: Es una carpeta\n", true});
  }
  cases.insert(
      cases.end(),
      {
          {"stockinit", STOCKINIT_BINARY, "5 tornillo 1\n", inputEnded},
          {"stockinit", STOCKINIT_BINARY, "", inputEnded},
          {"roster", ROSTER_BINARY, "9\n6\n", "roster: línea 1: respuesta rechazada: «9»\n"},
          {"intlist", INTLIST_BINARY, "x\n6\n", "intlist: línea 1: respuesta rechazada: «x»\n"},
      });
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.script);
    support::TempDir dir;
    if (c.folder) std::filesystem::create_directory(dir.file("Productos.dat"));
    const auto result = support::runCommand({c.binary}, c.script, dir.path(),
                                            std::chrono::seconds(30), dir.file("informe.txt"));
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    ASSERT_GE(result.errors.size(), c.errors.size()) << result.errors;
    EXPECT_EQ(result.errors.substr(result.errors.size() - c.errors.size()), c.errors);
    const std::string signature = std::string(c.name) + ": ";
    for (std::size_t at = 0; at < result.errors.size(); at = result.errors.find('\n', at) + 1)
      EXPECT_EQ(result.errors.compare(at, signature.size(), signature), 0) << result.errors;
  }
}

// Every refusal of the programs' one list of them, met in a script: the
// answer is named on standard error with its line, and the run ends with
// status 1. stockinit asks a number and a word; stockdb's menu, an option.
TEST(Programs, EveryRefusalIsNamedInAScript) {
  for (const console::Refusal& refusal : console::kRefusals) {
    SCOPED_TRACE(refusal.words);
    const std::string answer =
        refusal.example(stock::Producto::kMaxDescripcion, stockdb::unknownOption());
    const char* binary = STOCKINIT_BINARY;
    std::string script, named;
    switch (refusal.asked) {
      case console::Asked::kNumber:
        script = answer + "\n0\n";
        named = "stockinit: línea 1: ";
        break;
      case console::Asked::kWord:
        script = "5\n" + answer + "\nabc 1\n0\n";
        named = "stockinit: línea 2: ";
        break;
      case console::Asked::kMenu:
        binary = STOCKDB_BINARY;
        script = answer + "\n6\n";
        named = "stockdb: línea 1: ";
        break;
    }
    support::TempDir dir;
    const auto result = support::runProcess(binary, script, dir.path());
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(
        result.errors.find(named + "respuesta rechazada: «" + console::quoteAnswer(answer) + "»\n"),
        std::string::npos)
        << result.errors;
  }
}

}  // namespace
