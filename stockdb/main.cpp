#include <iostream>

#include "console/command_line.h"
#include "console/screen.h"
#include "stockdb/stock_menu.h"

int main(int argc, char** argv) {
  console::prepareStandardStreams();
  const console::ProgramInfo program{"stockdb", stockdb::kUsage};
  if (const auto status = console::handleArguments(argc, argv, program, std::cout, std::cerr))
    return console::finish(std::cout, program.name, *status);
  const int status = stockdb::runStockDb(std::cin, std::cout, console::terminalScreen(std::cout),
                                         stockdb::StockPaths());
  return console::finish(std::cout, program.name, status);
}
