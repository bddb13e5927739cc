#include "stock_dialogue/product_dialogue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testing/stock_testing.h"
#include "testing/testing.h"

namespace stock_dialogue {
namespace {

using stock::Producto;
using stock::Record;
using stock::recordExistencias;
using stock::recordNumero;
using stock::Status;
using stock_testing::block;
using stock_testing::bytesOf;
using stock_testing::InjectedFault;
using stock_testing::numbered;
namespace fs = safe_save;

TEST(ListRecords, ListsEveryWholeRecord) {
  support::TempDir dir;
  support::writeFile(dir.file("p.dat"),
                     bytesOf({Producto(1, "uno", 10), Producto(), Producto(-2, "dos", -3)}) + "x");
  std::ostringstream out;
  EXPECT_TRUE(listRecords(out, dir.file("p.dat")).ok());
  EXPECT_EQ(out.str(), block(1, "uno", 10) + block(0, " ", 0) + block(-2, "dos", -3));
}

// Numbers of every length and both extremes, descriptions of every length up
// to the whole field (a field without a NUL shows its first 29 bytes), and a listing
// longer than one block of records and one buffer of text.
TEST(ListRecords, FormatsEveryNumberAndDescriptionExactly) {
  const int numbers[] = {0,         7,          -7,         10,          -99,
                         100,       12345,      999999,     -1000000,    87654321,
                         123456789, 1000000000, 2147483647, -2147483647, -2147483647 - 1};
  const std::string longest(29, 'z');
  std::string bytes, expected;
  for (int round = 0; round < 400; ++round) {
    for (const int n : numbers) {
      const std::string desc =
          round % 2 ? longest : (std::to_string(round) + longest).substr(0, 1 + round % 29);
      bytes += bytesOf(Producto(n, desc.c_str(), n / 7));
      expected += block(n, desc, n / 7);
    }
  }
  Record full;
  full.fill('y');  // no NUL anywhere in the description's field
  bytes.append(reinterpret_cast<const char*>(full.data()), full.size());
  expected += block(recordNumero(full), std::string(29, 'y'), recordExistencias(full));
  support::TempDir dir;
  support::writeFile(dir.file("p.dat"), bytes);
  std::ostringstream out;
  EXPECT_TRUE(listRecords(out, dir.file("p.dat")).ok());
  EXPECT_TRUE(out.str() == expected);  // megabytes: not printed when they differ
  EXPECT_EQ(out.str().size(), expected.size());
}

// What went wrong is the caller's to word: nothing but records is written.
TEST(ListRecords, FailuresWriteNothing) {
  support::TempDir dir;
  std::ostringstream out;
  EXPECT_TRUE(stock::noSuchFile(listRecords(out, dir.file("missing.dat"))));
  EXPECT_EQ(listRecords(out, dir.path()).stage(), Status::Stage::kOpening);
  const std::string failing = support::failingFile();
  if (!failing.empty()) {
    EXPECT_EQ(listRecords(out, failing).stage(), Status::Stage::kReading);
  }
  support::writeFile(dir.file("p.dat"), numbered(3));
  {
    const InjectedFault fault("read");
    const Status listed = listRecords(out, dir.file("p.dat"));
    EXPECT_EQ(listed.stage(), Status::Stage::kReading);
    EXPECT_EQ(listed.code(), InjectedFault::failure().code());
  }
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace stock_dialogue

namespace stock_dialogue {
namespace {

// A name reaches the terminal as it is only when it is printable text: a
// name with a control character (a newline, an escape sequence that would
// retitle the window or clear the screen, C1's CSI) or bytes that are not
// UTF-8 is quoted as GNU ls quotes it for a shell.
TEST(ShownName, ControlCharactersAndBytesThatAreNotTextAreQuoted) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"Productos.dat", "Productos.dat"},
      {"/srv/tienda de Ñandú/€ it's", "/srv/tienda de Ñandú/€ it's"},
      {"carpeta\nnueva", "'carpeta'$'\\n''nueva'"},
      {"\x1b]0;hola\x07/P.dat", "$'\\033'']0;hola'$'\\007''/P.dat'"},
      {"a\tb\r", "'a'$'\\t''b'$'\\r'"},
      {"mal\xff", "'mal'$'\\377'"},
      {"csi\xc2\x9b"
       "2J",
       "'csi'$'\\302\\233''2J'"},
      {"it's\n", "'it'\\''s'$'\\n'"},
      {"\xe2\x82", "$'\\342\\202'"},           // a character cut short
      {"\xc0\xaf", "$'\\300\\257'"},           // an overlong '/'
      {"\xed\xa0\x80", "$'\\355\\240\\200'"},  // a surrogate
      {"\x7f", "$'\\177'"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownName(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace stock_dialogue
