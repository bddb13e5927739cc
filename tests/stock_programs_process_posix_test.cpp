// The two built stock programs side by side, as only a POSIX system lets a
// test drive them: one stalled over a pipe while the other changes the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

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

// Past the process's file-size limit (ulimit -f), a write fails as on a
// full disk instead of ending the program by SIGXFSZ: the reason is said,
// nothing but whole records is left, no temporary file stays, and the
// status is 1. Both programs, run under prlimit from a test process that
// leaves SIGXFSZ's default action to them.
TEST(StockProcess, AFileSizeLimitIsAFailedWriteNotAKill) {
  const std::string eighty = bytesOf(Producto(1, "uno", 1)) + bytesOf(Producto(2, "dos", 2));
  const struct {
    const char* name;
    const char* binary;
    std::string script;
  } runs[] = {
      {"stockdb adding past it", STOCKDB_BINARY, "1\n7 alta 2\n0\n6\n"},
      {"stockinit writing past it", STOCKINIT_BINARY, "3 a 1\n4 b 2\n5 c 3\n0\n"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    support::TempDir dir;
    support::writeFile(dir.file("Productos.dat"), eighty);
    const auto result =
        support::runCommand({"/usr/bin/prlimit", "--fsize=90", r.binary}, r.script, dir.path());
    EXPECT_EQ(result.exitStatus, 1) << result.errors;
    EXPECT_NE(result.errors.find("El fichero es demasiado grande"), std::string::npos)
        << result.errors;
    EXPECT_EQ(support::readFile(dir.file("Productos.dat")), eighty);
    for (const std::string& name : support::listDirectory(dir.path()))
      EXPECT_TRUE(name == "Productos.dat" || name == "Productos2.dat") << name;
  }
}

// A standard stream closed by the caller (`stockinit >&-`) is never taken
// by a stock file: the prompts must not land in the new Productos.dat, nor
// a refusal's words. The write to the closed stream fails as a lost output
// does (nobody sees the questions: nothing is saved), status 1, the files
// whole.
TEST(StockProcess, AClosedStandardStreamNeverBecomesAStockFile) {
  const std::string old = bytesOf(Producto(1, "uno", 1));
  const struct {
    const char* name;
    const char* binary;
    const char* closing;
    const char* script;
    std::string after;  // Productos.dat as it must be left
  } runs[] = {
      {"stockinit, output closed", STOCKINIT_BINARY, ">&-", "7 siete 7\n0\n", old},
      {"stockinit, errors closed", STOCKINIT_BINARY, "2>&-", "x\n7 siete 7\n0\n",
       bytesOf(Producto(7, "siete", 7))},
      {"stockdb adding, output closed", STOCKDB_BINARY, ">&-", "1\n7 siete 7\n0\n6\n", old},
      {"stockinit, input closed", STOCKINIT_BINARY, "<&-", "", old},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    support::TempDir dir;
    support::writeFile(dir.file("Productos.dat"), old);
    const std::string command =
        "printf '" + std::string(r.script) + "' | exec '" + r.binary + "' " + r.closing;
    const auto result = support::runCommand({"/bin/sh", "-c", command}, "", dir.path());
    EXPECT_EQ(result.exitStatus, 1) << result.errors;
    EXPECT_EQ(support::readFile(dir.file("Productos.dat")), r.after);
    for (const std::string& name : support::listDirectory(dir.path()))
      EXPECT_TRUE(name == "Productos.dat" || name == "Productos.dat.bak" ||
                  name == "Productos2.dat")
          << name;
  }
}

// A user who may only read Productos.dat may still lock it, and then every
// program that changes or lists it waits. After about a second the program
// says what it waits for on standard error; Ctrl+C then ends it at once and
// touches nothing, and once the other program lets the file go the work is
// done. At a terminal, where the notice is seen.
TEST(StockProcess, AProgramWaitingForAFileSaysSo) {
  const std::string old = bytesOf(Producto(1, "uno", 1));
  const struct {
    const char* name;
    const char* binary;
    const char* answers;
    const char* then;  // typed once the file is let go
    const char* done;  // what it then says
  } runs[] = {
      {"stockdb listing", STOCKDB_BINARY, "5\n", "", "El numero de producto: 1"},
      {"stockdb restock", STOCKDB_BINARY, "4\n1\n", "", "Introduce cuantos productos"},
      // Saved, it waits for a key before its report.
      {"stockinit saving", STOCKINIT_BINARY, "7 siete 7\n0\n", "x", "El numero de producto: 7"},
  };
  for (const auto& r : runs) {
    for (const bool interrupted : {true, false}) {
      SCOPED_TRACE(std::string(r.name) + (interrupted ? ", Ctrl+C" : ", let go"));
      support::TempDir dir;
      const std::string data = dir.file("Productos.dat");
      support::writeFile(data, old);
      const int reader = open(data.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      ASSERT_EQ(flock(reader, LOCK_EX), 0);
      support::PtySession session(r.binary, dir.path());
      session.send(r.answers);
      EXPECT_TRUE(
          session.expect("esperando a que otro programa deje libre Productos.dat…\r\n"
                         "(pulsa Ctrl+C para salir sin tocar nada).\r\n"))
          << session.seen();
      if (interrupted) {
        session.send("\x03");  // Ctrl-C
        EXPECT_EQ(session.waitForSignal(), SIGINT);
        close(reader);
        EXPECT_EQ(support::readFile(data), old);
        EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
      } else {
        close(reader);
        session.send(r.then);
        EXPECT_TRUE(session.expect(r.done)) << session.seen();
        session.send("\x03");
        session.waitForSignal();
      }
    }
  }
}

}  // namespace
