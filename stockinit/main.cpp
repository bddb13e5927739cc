/*
 * Runs stockinit::runInitializer over stock_dialogue::kDataFile once safe_save::setUpProcess has
 * run; the lambda adds std::cerr, which runProgram does not pass, and returns the initializer's
 * status.
 */
#include "console/command_line.h"
#include "safe_save/file_system.h"
#include "stock_dialogue/product_dialogue.h"
#include "stockinit/initializer.h"

#include <iostream>

int main(int argc, char** argv) {
  safe_save::setUpProcess();
  return console::runProgram(
      argc, argv, {stockinit::kProgram, stockinit::kUsage, stockinit::kExitStatus},
      [](std::istream& in, std::ostream& out, const console::Screen& screen) {
        return stockinit::runInitializer(in, out, std::cerr, screen, stock_dialogue::kDataFile);
      });
}
