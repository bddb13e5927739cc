#include <iostream>

#include "console/screen.h"
#include "roster/menu.h"

int main() {
  console::prepareStandardStreams();
  return roster::runRoster(std::cin, std::cout, console::terminalScreen(std::cout));
}
