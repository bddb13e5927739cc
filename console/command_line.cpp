#include "console/command_line.h"

#include <iostream>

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
         "  --             termina las opciones; no puede seguirle nada\n"
         "\n"
         "Estado de salida:\n"
      << program.exitStatus;
}

void writeVersion(std::ostream& out, const ProgramInfo& program) {
  out << program.name << " (" << kPackage << ") " << kVersion
      << "\n"
         "Copyright (c) 2026 The consola-es authors.\n"
         "Licencia MIT <https://opensource.org/licenses/MIT>.\n"
         "Esto es software libre: puedes cambiarlo y redistribuirlo.\n"
         "No hay NINGUNA GARANTÍA, en la medida en que lo permita la ley.\n";
}

}  // namespace

std::optional<int> handleArguments(const std::vector<std::string>& arguments,
                                   const ProgramInfo& program, std::ostream& out,
                                   std::ostream& err) {
  if (arguments.size() <= 1) return std::nullopt;
  const std::string& first = arguments[1];
  const bool alone = arguments.size() == 2;
  if (first == "--" && alone) return std::nullopt;  // the end of no options
  const auto isHelp = [](const std::string& a) {
    return a == "--help" || a == "-h" || platform::isHelpSwitch(a);
  };
  const auto isOption = [&isHelp](const std::string& a) { return isHelp(a) || a == "--version"; };
  // Only options after the first one: the first wins, as in GNU tools.
  std::size_t other = 2;
  while (other < arguments.size() && isOption(arguments[other])) ++other;
  const bool onlyOptions = other == arguments.size();
  if (onlyOptions && isHelp(first)) {
    writeHelp(out, program);
    return 0;
  }
  if (onlyOptions && first == "--version") {
    writeVersion(out, program);
    return 0;
  }
  // The first argument that is not understood: after options, or after a
  // lone "--", the first other word is the one named.
  const std::string& unknown = isOption(first) ? arguments[other]
                               : first == "--" ? arguments[2]
                                               : first;
  err << program.name << ": argumento no reconocido: «" << unknown << "». Prueba «" << program.name
      << " --help» para más información.\n";
  return 2;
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
      std::cerr << program.name << ": línea " << line << ": respuesta rechazada: «" << answer
                << "»\n";
    };
  }
  int status = dialogue(std::cin, std::cout, screen);
  // Input ended at a prompt (Ctrl-D): the shell's prompt starts on a line of
  // its own.
  if (screen.interactive && std::cin.eof()) std::cout << '\n';
  if (inputIsUtf16()) {
    // Nothing of it was read: the dialogue met the end of its input at once.
    std::cerr << program.name << ": la entrada está en UTF-16; guárdala como UTF-8\n";
    status = 2;
  } else if (refused > 0 && status == 0) {
    status = 1;
  }
  return finish(std::cout, program.name, status);
}

}  // namespace console
