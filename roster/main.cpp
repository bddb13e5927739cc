#include <iostream>

#include "console/screen.h"
#include "roster/menu.h"

int main() {
  console::prepareStandardStreams();
  const int status = roster::runRoster(std::cin, std::cout, console::terminalScreen(std::cout));
  return console::finish(std::cout, "roster", status);
}
