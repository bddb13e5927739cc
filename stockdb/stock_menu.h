#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "console/screen.h"
#include "stock_dialogue/product_dialogue.h"

namespace stockdb {

// The program's name, as the user types it and as it signs the lines that
// say why a file failed.
inline constexpr char kProgram[] = "stockdb";
// The text of --help before its options: what the program does, then the
// menu's lines.
const char* usage();
// The exit statuses, as --help ends with them.
extern const char kExitStatus[];

// Where the program keeps its files: the stock data file and the copy
// written on leaving.
struct StockPaths {
  std::string data = stock_dialogue::kDataFile;
  std::string copy = stock_dialogue::kCopyFile;
};

// What an option does with the data file.
enum class DataUse {
  kAppends,  // adds records at its end, and creates it when it is missing
  kEdits,    // changes a record in place (a named edit): the file must exist
  kReads,    // reads it: the file must exist
  kCopies,   // copies it to Productos2.dat and ends the program; none copies as empty
};

// One option of the menu, everything the user and the tests know of it: the
// one place to read it from. An option that writes in place makes one named
// edit of stock::kRecordEdits, or appends.
struct MenuOption {
  int number;
  const char* line;  // as the menu shows it
  DataUse data;
  const char* edit;  // the name of its stock::kRecordEdits entry, or null
  // The questions it asks, in order, each the first time; none for an
  // option that asks nothing.
  std::vector<const char*> prompts;
  // Answers that take it once through to its end, given after its number:
  // with products 1 to 3 in the file, each found.
  const char* example;

  // It cannot go on without the data file.
  bool needsData() const { return data == DataUse::kEdits || data == DataUse::kReads; }
  // It changes the data file.
  bool changesData() const { return data == DataUse::kAppends || data == DataUse::kEdits; }
  // It is the last one: the program ends after it.
  bool ends() const { return data == DataUse::kCopies; }
};

// The menu's options, in the order it shows them.
const std::vector<MenuOption>& menuOptions();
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
