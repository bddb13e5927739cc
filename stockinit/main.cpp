#include <iostream>

#include "console/command_line.h"
#include "console/screen.h"
#include "stock/product_dialogue.h"
#include "stockinit/initializer.h"

int main(int argc, char** argv) {
  console::prepareStandardStreams();
  const console::ProgramInfo program{"stockinit", stockinit::kUsage};
  if (const auto status = console::handleArguments(argc, argv, program, std::cout, std::cerr))
    return console::finish(std::cout, program.name, *status);
  const int status = stockinit::runInitializer(
      std::cin, std::cout, console::terminalScreen(std::cout), stock::kDataFile);
  return console::finish(std::cout, program.name, status);
}
