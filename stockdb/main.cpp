#include <iostream>

#include "console/screen.h"
#include "stockdb/stock_menu.h"

int main() {
  console::prepareStandardStreams();
  const int status = stockdb::runStockDb(std::cin, std::cout, console::terminalScreen(std::cout),
                                         stockdb::StockPaths());
  return console::finish(std::cout, "stockdb", status);
}
