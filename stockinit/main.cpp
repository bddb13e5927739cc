#include <iostream>

#include "console/screen.h"
#include "stockinit/initializer.h"

int main() {
  console::prepareStandardStreams();
  return stockinit::runInitializer(std::cin, std::cout, console::terminalScreen(std::cout),
                                   "Productos.dat");
}
