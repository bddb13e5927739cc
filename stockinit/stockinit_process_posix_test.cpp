// The built stockinit program stopped by signals, as only a POSIX system
// lets a test do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "testing/stockinit_testing.h"
#include "testing/testing_posix.h"

namespace stockinit {
namespace {

using namespace stockinit_testing;

// Stopped while products are being typed, by an interrupt or a kill: the
// old file stays as it was; an interrupt also removes the unfinished new one.
TEST(InitializerProcess, StoppedRunLeavesTheOldFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    support::TempDir dir;
    const std::string old = bytesOf(Producto(1, "viejo", 1));
    support::writeFile(dir.file("Productos.dat"), old);
    support::PipeSession session(STOCKINIT_BINARY, dir.path());
    session.send("2 nuevo 5\n");
    ASSERT_TRUE(session.expect(kOneProduct + kAskNumber));  // the product is written
    kill(session.pid(), sig);
    EXPECT_EQ(session.waitForSignal(), sig);
    EXPECT_EQ(support::readFile(dir.file("Productos.dat")), old);
    if (sig != SIGKILL) {
      EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
    }
  }
}

// Output into a pipe whose reader has gone (`stockinit | head -c 20`): the
// program ends as other tools do, by SIGPIPE, but only after removing its
// unfinished new file; the old file stays. Its input stays open without
// the closing 0, so it can never save first: it must write a prompt before
// it can read on, and meets the broken pipe there.
TEST(InitializerProcess, BrokenPipeRemovesTheNewFileFirst) {
  support::TempDir dir;
  const std::string old = bytesOf(Producto(1, "viejo", 1));
  support::writeFile(dir.file("Productos.dat"), old);
  support::PipeSession session(STOCKINIT_BINARY, dir.path());
  session.closeOutput();
  session.send("2 nuevo 5\n");
  EXPECT_EQ(session.waitForSignal(), SIGPIPE);
  EXPECT_EQ(support::readFile(dir.file("Productos.dat")), old);
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
}

// The folder the save goes to, reached through Productos.dat's link, is
// renamed while the user types, and another folder takes its name: the
// save stays in the folder it started in, under its new name, whether the
// list is closed (the file replaced there, its backup beside it) or the
// run is ended by a signal (its new file removed there). Nothing reaches
// the folder that now has the old name, and no temporary file is left.
TEST(InitializerProcess, AFolderRenamedWhileTheUserTypesKeepsTheSaveInIt) {
  const std::string old = bytesOf(Producto(1, "viejo", 1));
  const std::string typed = bytesOf(Producto(2, "nuevo", 5));
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "list closed" : "ended by SIGTERM");
    support::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("datos").c_str(), 0755), 0);
    support::writeFile(dir.file("datos/tienda.dat"), old);
    ASSERT_EQ(symlink("datos/tienda.dat", dir.file("Productos.dat").c_str()), 0);
    support::PipeSession session(STOCKINIT_BINARY, dir.path());
    session.send("2 nuevo 5\n");
    ASSERT_TRUE(session.expect(kOneProduct + kAskNumber));
    ASSERT_EQ(rename(dir.file("datos").c_str(), dir.file("movida").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("datos").c_str(), 0755), 0);
    if (closed) {
      session.send("0\n");
      session.closeInput();
      // The report that follows reads Productos.dat, whose link now leads
      // to the empty folder: it fails, and says so.
      EXPECT_EQ(session.wait(), 1);
      EXPECT_EQ(support::readFile(dir.file("movida/tienda.dat")), typed);
      EXPECT_EQ(support::readFile(dir.file("movida/tienda.dat.bak")), old);
      EXPECT_EQ(support::listDirectory(dir.file("movida")),
                (std::vector<std::string>{"tienda.dat", "tienda.dat.bak"}));
    } else {
      kill(session.pid(), SIGTERM);
      EXPECT_EQ(session.waitForSignal(), SIGTERM);
      EXPECT_EQ(support::readFile(dir.file("movida/tienda.dat")), old);
      EXPECT_EQ(support::listDirectory(dir.file("movida")), std::vector<std::string>{"tienda.dat"});
    }
    EXPECT_EQ(support::listDirectory(dir.file("datos")), std::vector<std::string>{});
  }
}

// At a terminal, a file that holds products is not replaced unawares: before
// the first question standard error says how many there are, where they will
// be kept (through a link, beside the file it leads to), and how to leave
// without touching anything, in lines that fit in 80 columns (the terminal
// shows each line end as CR LF). Ctrl+C then leaves everything as it was.
// Deleted records are not counted.
TEST(InitializerProcess, AtATerminalTheProductsToBeReplacedAreAnnounced) {
  const struct {
    std::string data;
    const char* linkTo;  // Productos.dat is a link to this file, or null
    std::string said;
  } files[] = {
      {bytesOf(Producto(1, "uno", 1)) + bytesOf(Producto()) + bytesOf(Producto(3, "tres", 3)),
       nullptr,
       "stockinit: Productos.dat tiene 2 productos, que al terminar quedarán en\r\n"
       "Productos.dat.bak y serán sustituidos por los que escribas\r\n"
       "(pulsa Ctrl+C para salir sin tocar nada).\r\n"},
      {bytesOf(Producto(1, "uno", 1)), nullptr,
       "stockinit: Productos.dat tiene 1 producto, que al terminar quedará en\r\n"
       "Productos.dat.bak y será sustituido por los que escribas\r\n"
       "(pulsa Ctrl+C para salir sin tocar nada).\r\n"},
      {bytesOf(Producto(1, "uno", 1)), "datos/tienda.dat",
       "stockinit: Productos.dat tiene 1 producto, que al terminar quedará en\r\n"
       "datos/tienda.dat.bak y será sustituido por los que escribas\r\n"
       "(pulsa Ctrl+C para salir sin tocar nada).\r\n"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.said);
    support::TempDir dir;
    if (f.linkTo != nullptr) {
      ASSERT_EQ(mkdir(dir.file("datos").c_str(), 0755), 0);
      support::writeFile(dir.file(f.linkTo), f.data);
      ASSERT_EQ(symlink(f.linkTo, dir.file("Productos.dat").c_str()), 0);
    } else {
      support::writeFile(dir.file("Productos.dat"), f.data);
    }
    support::PtySession session(STOCKINIT_BINARY, dir.path());
    ASSERT_TRUE(session.expect(kAskNumber));
    const std::size_t at = session.seen().find(f.said);
    EXPECT_NE(at, std::string::npos) << session.seen();
    EXPECT_LT(at, session.seen().find(kAskNumber));
    session.send("\x03");  // Ctrl-C
    EXPECT_EQ(session.waitForSignal(), SIGINT);
    EXPECT_EQ(support::readFile(dir.file("Productos.dat")), f.data);
    EXPECT_EQ(support::listDirectory(dir.path()).size(), f.linkTo != nullptr ? 2u : 1u);
  }
  // Nothing to replace, nothing said.
  support::TempDir dir;
  support::PtySession session(STOCKINIT_BINARY, dir.path());
  ASSERT_TRUE(session.expect(kAskNumber));
  EXPECT_EQ(session.seen().find("stockinit:"), std::string::npos) << session.seen();
}

}  // namespace
}  // namespace stockinit
