#include <iostream>

#include "console/screen.h"
#include "intlist/menu.h"

int main() {
  console::prepareStandardStreams();
  const int status = intlist::runIntList(std::cin, std::cout, console::terminalScreen(std::cout));
  return console::finish(std::cout, "intlist", status);
}
