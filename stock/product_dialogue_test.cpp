/*
 * Checks what listRecords() prints and returns for files in a temporary folder: whole records come
 * out as blocks in file order, and each failure is told by its result alone.
 */
#include "stock/product_dialogue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "console/testing.h"
#include "stock/testing.h"

namespace stock {
namespace {

TEST(ListRecords, ListsEveryWholeRecord) {
  console::TempDir dir;
  // Three records fill 120 bytes; the lone "x" after them is a partial record and must not be
  // listed.
  console::writeFile(dir.file("p.dat"),
                     bytesOf({Producto(1, "uno", 10), Producto(), Producto(-2, "dos", -3)}) + "x");
  std::ostringstream out;
  EXPECT_EQ(listRecords(out, dir.file("p.dat")), ScanResult::kDone);
  EXPECT_EQ(out.str(), block(1, "uno", 10) + block(0, " ", 0) + block(-2, "dos", -3));
}

// What went wrong is the caller's to word: nothing but records is written.
TEST(ListRecords, FailuresWriteNothing) {
  console::TempDir dir;
  std::ostringstream out;
  EXPECT_EQ(listRecords(out, dir.file("missing.dat")), ScanResult::kNotFound);
  EXPECT_EQ(listRecords(out, dir.path()), ScanResult::kOpenError);
  const std::string failing = console::failingFile();
  if (!failing.empty()) {
    EXPECT_EQ(listRecords(out, failing), ScanResult::kReadError);
  }
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace stock
