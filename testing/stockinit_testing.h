#pragma once

// The initializer's dialogue as its tests see it: the texts it writes and a
// fixture that runs it over a file in a temporary directory.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "stock/producto.h"
#include "stockinit/initializer.h"
#include "testing/stock_testing.h"
#include "testing/testing.h"

namespace stockinit_testing {

using namespace stockinit;

using stock::Producto;
using stock_testing::block;
using stock_testing::bytesOf;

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
  // Products 1 to 5,000 and the closing 0: many blocks of the new file.
  static std::string longList() {
    std::string list;
    for (int n = 1; n <= 5000; ++n) list += std::to_string(n) + " p 1\n";
    return list + "0\n";
  }
  // That the run of longList() whose `output` this is stopped at the block
  // that failed: asked for some products but not all of them, then said
  // `failed`.
  static void expectStoppedAtAFailedBlock(const std::string& output, const std::string& failed) {
    const std::size_t asked = output.size() / kOneProduct.size();
    EXPECT_GT(asked, 0u);
    EXPECT_LT(asked, 5000u);
    std::string expected;
    for (std::size_t i = 0; i < asked; ++i) expected += kOneProduct;
    EXPECT_EQ(output, expected + failed);
  }
  std::string path() const { return dir.file("Productos.dat"); }
  std::vector<std::string> entries() const { return support::listDirectory(dir.path()); }
  std::string stored() const { return support::readFile(path()); }

  support::TempDir dir;
  std::string errors;  // what the last run wrote on standard error
};

}  // namespace stockinit_testing
