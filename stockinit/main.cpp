#include <iostream>

#include "console/screen.h"
#include "stockinit/initializer.h"

int main() {
  console::prepareStandardStreams();
  const int status = stockinit::runInitializer(std::cin, std::cout,
                                               console::terminalScreen(std::cout), "Productos.dat");
  return console::finish(std::cout, "stockinit", status);
}
