/*
 * Hands runRoster to console::runProgram and returns its result as the exit status.
 */
#include "console/command_line.h"
#include "roster/menu.h"

int main(int argc, char** argv) {
  return console::runProgram(argc, argv, {"roster", roster::kUsage, roster::kExitStatus},
                             roster::runRoster);
}
