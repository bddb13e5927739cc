#include "console/command_line.h"

#include <iostream>

#include "messages/messages.h"

#include "console/platform.h"
#include "console/screen.h"

namespace console {

const char kVersion[] = CONSOLA_VERSION;
const char kPackage[] = "consola-es";

namespace {

void writeHelp(std::ostream& out, const ProgramInfo& program) {
  out << program.usage
      << "\n"
         "Opciones:\n"
         "  -h, --help     muestra esta ayuda y termina\n"
         "      --version  muestra la versión y la licencia, y termina\n"
         "  --             marca el final de las opciones; no puede seguirle nada\n"
         "\n"
         "Estado de salida:\n"
      << program.exitStatus << "\nMás información: " << platform::moreHelp(program.name) << "\n";
}

// Says on `err` that the command line was not understood, as GNU programs
// do: what was wrong, then where to look.
int refuse(std::ostream& err, const ProgramInfo& program, const std::string& what) {
  err << program.name << ": " << what << "\nPrueba «" << program.name
      << " --help» para más información.\n";
  return 2;
}

void writeVersion(std::ostream& out, const ProgramInfo& program) {
  out << program.name << " (" << kPackage << ") " << kVersion
      << "\n"
         "Copyright © 2026 los autores de consola-es.\n"
         "Licencia MIT <https://opensource.org/licenses/MIT>.\n"
         "Esto es software libre: puedes cambiarlo y redistribuirlo.\n"
         "No hay NINGUNA GARANTÍA, en la medida en que la ley lo permita.\n";
}

}  // namespace

std::optional<int> handleArguments(const std::vector<std::string>& arguments,
                                   const ProgramInfo& program, std::ostream& out,
                                   std::ostream& err) {
  // As GNU programs read them: options in order until "--"; the first of
  // --help and --version wins whatever follows it; an unknown option stops
  // at once. A word that is no option (anywhere, or anything after "--")
  // is one too many, as these programs take none: said once the options
  // are read, so that a later --help still wins.
  const std::string* extra = nullptr;
  bool options = true;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h" || platform::isHelpSwitch(a))) {
      writeHelp(out, program);
      return 0;
    } else if (options && a == "--version") {
      writeVersion(out, program);
      return 0;
    } else if (options && a.size() > 1 && a[0] == '-') {
      return refuse(err, program, std::string(messages::kUnknownOption) + " «" + a + "»");
    } else if (extra == nullptr) {
      extra = &a;
    }
  }
  if (extra != nullptr)
    return refuse(err, program, std::string(messages::kExtraArgument) + " «" + *extra + "»");
  return std::nullopt;
}

int runProgram(int argc, char** argv, const ProgramInfo& program, const Dialogue& dialogue) {
  prepareStandardStreams();
  if (const auto status =
          handleArguments(platform::arguments(argc, argv), program, std::cout, std::cerr))
    return finish(std::cout, program.name, *status);
  Screen screen = terminalScreen(std::cout);
  long refused = 0;
  if (!screen.interactive) {
    screen.refusedAnswer = [&refused, &program](long line, const std::string& answer) {
      ++refused;
      std::cerr << program.name << ": línea " << line << ": " << messages::kRefusedAnswer << ": «"
                << answer << "»\n";
    };
  }
  int status = dialogue(std::cin, std::cout, screen);
  // Input ended at a prompt (Ctrl-D): the shell's prompt starts on a line of
  // its own.
  if (screen.interactive && std::cin.eof()) std::cout << '\n';
  if (inputIsUtf16()) {
    // Nothing of it was read: the dialogue met the end of its input at once.
    std::cerr << program.name << ": " << messages::kUtf16Input << "\n";
    status = 2;
  } else if (refused > 0 && status == 0) {
    status = 1;
  }
  return finish(std::cout, program.name, status);
}

}  // namespace console
