/*
 * Runs the stock menu through console::runProgram, whose result becomes the exit status.
 */
#include "console/command_line.h"
#include "safe_save/file_system.h"
#include "stockdb/stock_menu.h"

#include <iostream>

int main(int argc, char** argv) {
  safe_save::setUpProcess();
  return console::runProgram(
      argc, argv, {stockdb::kProgram, stockdb::usage(), stockdb::kExitStatus},
      [](std::istream& in, std::ostream& out, const console::Screen& screen) {
        // The callback is handed no error stream, so std::cerr is named here.
        return stockdb::runStockDb(in, out, std::cerr, screen, stockdb::StockPaths());
      });
}
