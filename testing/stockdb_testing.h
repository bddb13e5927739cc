#pragma once

// The stock manager's dialogue as its tests see it: the texts it writes and
// a fixture that runs it over a data file in a temporary directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "stock/producto.h"
#include "stockdb/stock_menu.h"
#include "testing/stock_testing.h"
#include "testing/testing.h"

namespace stockdb_testing {

using namespace stockdb;

// The menu as the stock manager writes it (its lines are checked once,
// in StockDb.MenuLines), and an answer that chooses nothing in it.
inline const std::string kMenu = menuText();
inline const std::string kUnknownOption = std::to_string(unknownOption());

// The menu's options that `which` picks, from the menu's own table: a test
// of "every option that needs the file" loops over these, never over
// numbers of its own, so that a new option is tested with no other change.
inline std::vector<MenuOption> optionsWhere(const std::function<bool(const MenuOption&)>& which) {
  std::vector<MenuOption> picked;
  for (const MenuOption& option : menuOptions())
    if (which(option)) picked.push_back(option);
  return picked;
}
inline bool needsData(const MenuOption& o) { return o.needsData(); }
inline bool changesData(const MenuOption& o) { return o.changesData(); }
inline bool opensDataFirst(const MenuOption& o) { return !o.ends(); }
// The line that chooses `option`.
inline std::string choose(const MenuOption& option) { return std::to_string(option.number) + "\n"; }
// The record edit `option` makes (its kRecordEdits entry), or null.
inline const stock::RecordEdit* editOf(const MenuOption& option) {
  if (option.edit == nullptr) return nullptr;
  for (const stock::RecordEdit& e : stock::kRecordEdits)
    if (std::string(e.name) == option.edit) return &e;
  return nullptr;
}
// The answers of `option`'s example, one word each.
inline std::vector<std::string> exampleAnswers(const MenuOption& option) {
  std::istringstream in(option.example);
  std::vector<std::string> answers;
  for (std::string answer; in >> answer;) answers.push_back(answer);
  return answers;
}

using stock::Producto;
using stock_testing::block;
using stock_testing::bytesOf;

inline const std::string kChosen = kMenu + "[CLS]";
using support::kDone;
inline const std::string kAskNumber = "Introduce un numero de producto (0 para finalizar): ";
inline const std::string kAskDesc = "Introduce la descripcion del producto: ";
inline const std::string kAskStock = "Introduce el numero de existencias: ";
inline const std::string kAskDelete = "Introduce numero de producto para dar de baja: ";
inline const std::string kAskSearch = "Introduce numero de producto para buscar(0 para salir): ";
inline const std::string kAskRestock =
    "Introduce numero de producto para modificar existencias (0 para salir): ";
inline const std::string kAskReceived = "Introduce cuantos productos hemos recibido: ";
inline const std::string kCannotSave = "No se ha podido guardar el fichero Productos.dat.\n";

inline std::string found(const std::string& desc, int existencias) {
  return "La descripcion del producto: " + desc +
         "\nEl numero de existencias: " + std::to_string(existencias) + "\n";
}

inline const std::vector<Producto> kThree = {Producto(1, "uno", 10), Producto(2, "dos", 20),
                                             Producto(3, "tres", 30)};

class StockDb : public testing::Test {
 protected:
  // As with a user at a terminal.
  std::string run(const std::string& script, int expectedStatus = 0) {
    return runWith(script, true, expectedStatus);
  }
  // As with a script of answers piped in.
  std::string runPiped(const std::string& script, int expectedStatus = 0) {
    return runWith(script, false, expectedStatus);
  }
  std::string runWith(const std::string& script, bool interactive, int expectedStatus) {
    std::istringstream in(script);
    std::ostringstream out, err;
    EXPECT_EQ(runStockDb(in, out, err, support::recordingScreen(out, interactive), paths),
              expectedStatus)
        << script;
    errors = err.str();
    return out.str();
  }
  // Runs a dialogue as a user at a terminal, step by step (status 0).
  void dialogue(const std::vector<support::DialogueStep>& steps) {
    support::checkDialogue(kMenu, steps, [this](const std::string& script) { return run(script); });
  }
  void store(const std::string& bytes) { support::writeFile(paths.data, bytes); }
  std::string data() const { return support::readFile(paths.data); }
  std::string copy() const { return support::readFile(paths.copy); }
  bool copyExists() const { return std::filesystem::exists(paths.copy); }

  support::TempDir dir;
  StockPaths paths{dir.file("Productos.dat"), dir.file("Productos2.dat")};
  std::string errors;  // what the last run wrote on standard error
};

}  // namespace stockdb_testing
