#include <iostream>

#include "console/screen.h"
#include "intlist/menu.h"

int main() {
  console::prepareStandardStreams();
  return intlist::runIntList(std::cin, std::cout, console::terminalScreen(std::cout));
}
