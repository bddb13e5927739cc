#pragma once

#include <iosfwd>
#include <string>

#include "console/screen.h"
#include "stock_dialogue/product_dialogue.h"

namespace stockdb {

// The program's name, as the user types it and as it signs the lines that
// say why a file failed.
inline constexpr char kProgram[] = "stockdb";
// The text of --help.
extern const char kUsage[];
// The exit statuses, as --help ends with them.
extern const char kExitStatus[];

// Where the program keeps its files: the stock data file and the copy
// written on leaving.
struct StockPaths {
  std::string data = stock_dialogue::kDataFile;
  std::string copy = stock_dialogue::kCopyFile;
};

// The menu's lines, as the program writes them before each choice.
std::string menuText();
// A number that chooses nothing in the menu: one past its last option.
int unknownOption();

// The stock manager dialogue, from the first menu until the user picks
// "6 - FIN" (which writes and lists the copy) or input ends (which writes
// nothing more). Each message about a file that failed is followed by the
// system's reason on `err`. Returns the exit status.
int runStockDb(std::istream& in, std::ostream& out, std::ostream& err,
               const console::Screen& screen, const StockPaths& paths);

}  // namespace stockdb
