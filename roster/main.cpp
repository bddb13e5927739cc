#include <iostream>

#include "console/command_line.h"
#include "console/screen.h"
#include "roster/menu.h"

int main(int argc, char** argv) {
  console::prepareStandardStreams();
  const console::ProgramInfo program{"roster", roster::kUsage};
  if (const auto status = console::handleArguments(argc, argv, program, std::cout, std::cerr))
    return console::finish(std::cout, program.name, *status);
  const int status = roster::runRoster(std::cin, std::cout, console::terminalScreen(std::cout));
  return console::finish(std::cout, program.name, status);
}
