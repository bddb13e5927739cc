// The two built stock programs side by side, as only a POSIX system lets a
// test drive them: one stalled over a pipe while the other changes the file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testing/stock_testing.h"
#include "testing/testing_posix.h"

namespace {

using namespace std::chrono_literals;
using stock::Producto;
using stock_testing::bytesOf;

// A listing whose reader stops reading (a pager left open, a terminal
// stopped with Ctrl-S) holds no lock while its output waits: every change by
// another program goes through at once. Each reader is left stalled with
// far more to write than a pipe holds; each writer must then finish well
// within its limit (a regression times out instead of hanging the run).
TEST(StockProcess, ReaderThatStopsReadingHoldsUpNoWriter) {
  constexpr int kRecords = 20000;
  std::string data;
  for (int i = 1; i <= kRecords; ++i) data += bytesOf(Producto(i, "pieza", i % 7));
  std::string typed;
  for (int i = 1; i <= 2000; ++i) typed += std::to_string(i) + " p 0\n";
  const struct {
    const char* name;
    const char* binary;
    std::string script;
  } readers[] = {
      {"stockdb listing", STOCKDB_BINARY, "5\n"},
      {"stockdb closing copy", STOCKDB_BINARY, "6\n"},
      {"stockinit report", STOCKINIT_BINARY, typed + "0\n"},
  };
  const struct {
    const char* name;
    const char* binary;
    const char* script;
  } writers[] = {
      {"stockdb adding", STOCKDB_BINARY, "1\n99999 nuevo 1\n0\n"},
      {"stockdb restocking", STOCKDB_BINARY, "4\n3\n5\n0\n"},
      {"stockinit", STOCKINIT_BINARY, "7 nuevo 1\n0\n"},
  };
  for (const auto& reader : readers) {
    for (const auto& writer : writers) {
      SCOPED_TRACE(std::string(reader.name) + " stalled, " + writer.name);
      support::TempDir dir;
      support::writeFile(dir.file("Productos.dat"), data);
      support::PipeSession stalled(reader.binary, dir.path());
      stalled.send(reader.script);
      // Read up to its first record, then read nothing more.
      ASSERT_TRUE(stalled.expect("El numero de producto: 1\n", 30s));
      const auto result = support::runProcess(writer.binary, writer.script, dir.path(), 20s);
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(result.exitStatus, 0);
    }
  }
}

}  // namespace
