#include "console/command_line.h"

#include <iostream>

#include "console/platform.h"
#include "console/screen.h"

namespace console {

const char kVersion[] = CONSOLA_VERSION;

std::optional<int> handleArguments(const std::vector<std::string>& arguments,
                                   const ProgramInfo& program, std::ostream& out,
                                   std::ostream& err) {
  if (arguments.size() <= 1) return std::nullopt;
  const std::string& first = arguments[1];
  const bool help = first == "--help" || first == "-h" || platform::isHelpSwitch(first);
  const bool version = first == "--version";
  const bool alone = arguments.size() == 2;
  if (alone && help) {
    out << program.usage
        << "\n"
           "Opciones:\n"
           "  -h, --help     muestra esta ayuda y termina\n"
           "      --version  muestra la version y termina\n";
    return 0;
  }
  if (alone && version) {
    out << program.name << " (consola_es) " << kVersion << '\n';
    return 0;
  }
  // The first argument that is not understood: a known option followed by
  // another word makes that word the one named.
  const std::string& unknown = help || version ? arguments[2] : first;
  err << program.name << ": argumento no reconocido: '" << unknown << "'. Pruebe '" << program.name
      << " --help'.\n";
  return 2;
}

int runProgram(int argc, char** argv, const ProgramInfo& program, const Dialogue& dialogue) {
  prepareStandardStreams();
  if (const auto status =
          handleArguments(platform::arguments(argc, argv), program, std::cout, std::cerr))
    return finish(std::cout, program.name, *status);
  return finish(std::cout, program.name, dialogue(std::cin, std::cout, terminalScreen(std::cout)));
}

}  // namespace console
