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
  console::writeFile(dir.file("p.dat"),
                     bytesOf({Producto(1, "uno", 10), Producto(), Producto(-2, "dos", -3)}) + "x");
  RecordFile file;
  ASSERT_EQ(file.open(dir.file("p.dat"), RecordFile::Access::kRead),
            RecordFile::OpenResult::kOpened);
  std::ostringstream out;
  Record rec;
  EXPECT_TRUE(listRecords(out, file, &rec, kDataFile));
  EXPECT_EQ(out.str(), block(1, "uno", 10) + block(0, " ", 0) + block(-2, "dos", -3));
  EXPECT_EQ(Producto::DecodeFrom(rec).getNumero(), -2);
}

// A read error names the file that failed.
TEST(ListRecords, ReadErrorNamesTheFile) {
  const std::string failing = console::failingFile();
  if (failing.empty()) GTEST_SKIP() << "no file that fails to read";
  for (const auto& [name, expected] :
       {std::pair{kDataFile, "No se puede leer el fichero Productos.dat.\n"},
        std::pair{kCopyFile, "No se puede leer el fichero Productos2.dat.\n"}}) {
    RecordFile file;
    ASSERT_EQ(file.open(failing, RecordFile::Access::kRead), RecordFile::OpenResult::kOpened);
    std::ostringstream out;
    Record rec;
    EXPECT_FALSE(listRecords(out, file, &rec, name));
    EXPECT_EQ(out.str(), expected);
  }
}

}  // namespace
}  // namespace stock
