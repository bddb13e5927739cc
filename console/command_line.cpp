#include "console/command_line.h"

#include <cstring>
#include <ostream>

namespace console {

const char kVersion[] = CONSOLA_VERSION;

std::optional<int> handleArguments(int argc, const char* const* argv, const ProgramInfo& program,
                                   std::ostream& out, std::ostream& err) {
  if (argc <= 1) return std::nullopt;
  const char* first = argv[1];
  const bool help = std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0;
  const bool version = std::strcmp(first, "--version") == 0;
  if (argc == 2 && help) {
    out << program.usage
        << "\n"
           "Opciones:\n"
           "  -h, --help     muestra esta ayuda y termina\n"
           "      --version  muestra la version y termina\n";
    return 0;
  }
  if (argc == 2 && version) {
    out << program.name << " (consola_es) " << kVersion << '\n';
    return 0;
  }
  // The first argument that is not understood: a known option followed by
  // another word makes that word the one named.
  const char* unknown = help || version ? argv[2] : first;
  err << program.name << ": argumento no reconocido: '" << unknown << "'. Pruebe '" << program.name
      << " --help'.\n";
  return 2;
}

}  // namespace console
