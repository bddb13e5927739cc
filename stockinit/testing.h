#pragma once

// The initializer's dialogue as its tests see it: the texts it writes and a
// fixture that runs it over a file in a temporary directory.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "stock/producto.h"
#include "stock/testing.h"
#include "stockinit/initializer.h"
#include "testing/testing.h"

namespace stockinit {

using stock::block;
using stock::bytesOf;
using stock::Producto;

inline const std::string kAskNumber = "Introduce un numero de producto (0 para finalizar): ";
inline const std::string kAskDesc = "Introduce la descripcion del producto: ";
inline const std::string kAskStock = "Introduce el numero de existencias: ";
// The prompts and the empty line of one product typed in full.
inline const std::string kOneProduct = kAskNumber + kAskDesc + kAskStock + "\n";

inline std::string shortBlock(int numero, const std::string& desc) {
  return "El numero de producto: " + std::to_string(numero) +
         "\nLa descripcion del producto: " + desc + "\n";
}

class Initializer : public testing::Test {
 protected:
  std::string run(const std::string& script, int expectedStatus = 0) {
    return runAt(path(), script, expectedStatus);
  }
  std::string runAt(const std::string& file, const std::string& script, int expectedStatus) {
    std::istringstream in(script);
    std::ostringstream out, err;
    EXPECT_EQ(runInitializer(in, out, err, support::recordingScreen(out), file), expectedStatus);
    errors = err.str();
    return out.str();
  }
  // Runs a dialogue step by step (status 0): the first question comes
  // before any answer.
  void dialogue(const std::vector<support::DialogueStep>& steps) {
    support::checkDialogue(kAskNumber, steps,
                           [this](const std::string& script) { return run(script); });
  }
  std::string path() const { return dir.file("Productos.dat"); }
  std::vector<std::string> entries() const { return support::listDirectory(dir.path()); }
  std::string stored() const { return support::readFile(path()); }

  support::TempDir dir;
  std::string errors;  // what the last run wrote on standard error
};

}  // namespace stockinit
