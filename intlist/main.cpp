/*
 * Passes the arguments, the help texts and runIntList to console::runProgram.
 */
#include "console/command_line.h"
#include "intlist/menu.h"

int main(int argc, char** argv) {
  return console::runProgram(argc, argv, {"intlist", intlist::kUsage, intlist::kExitStatus},
                             intlist::runIntList);
}
