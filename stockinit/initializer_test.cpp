#include "stockinit/initializer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <sstream>
#include <string>
#include <vector>

#include "console/testing.h"
#include "stock/producto.h"
#include "stock/testing.h"

namespace stockinit {
namespace {

using stock::block;
using stock::bytesOf;
using stock::Producto;

const std::string kAskNumber = "Introduce un numero de producto (0 para finalizar): ";
const std::string kAskDesc = "Introduce la descripcion del producto: ";
const std::string kAskStock = "Introduce el numero de existencias: ";
// The prompts and the empty line of one product typed in full.
const std::string kOneProduct = kAskNumber + kAskDesc + kAskStock + "\n";
const std::string kPhaseEnd = "[PAUSE][CLS]";

std::string shortBlock(int numero, const std::string& desc) {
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
    std::ostringstream out;
    EXPECT_EQ(runInitializer(in, out, console::recordingScreen(out), file), expectedStatus);
    return out.str();
  }
  std::string path() const { return dir.file("Productos.dat"); }
  std::vector<std::string> entries() const { return console::listDirectory(dir.path()); }
  std::string stored() const { return console::readFile(path()); }

  console::TempDir dir;
};

TEST_F(Initializer, ZeroAtOnceLeavesAnEmptyFileReplacingAnEarlierOne) {
  console::writeFile(path(), bytesOf(Producto(1, "viejo", 1)));
  EXPECT_EQ(run("0\n"), kAskNumber + kPhaseEnd + kPhaseEnd);
  EXPECT_EQ(stored(), "");
}

TEST_F(Initializer, StoresTypedProductsInOrderAndReportsThem) {
  EXPECT_EQ(run("5 tuerca 0\n3\narandela\n12\n-5 clavo -2\n0\n"),
            kOneProduct + kOneProduct + kOneProduct + kAskNumber + kPhaseEnd +
                block(5, "tuerca", 0) + block(3, "arandela", 12) + block(-5, "clavo", -2) +
                kPhaseEnd + shortBlock(5, "tuerca"));
  EXPECT_EQ(stored(), bytesOf(Producto(5, "tuerca", 0)) + bytesOf(Producto(3, "arandela", 12)) +
                          bytesOf(Producto(-5, "clavo", -2)));
}

TEST_F(Initializer, DuplicateNumbersAreStoredAsTyped) {
  run("5 a 1\n3 b 2\n5 c 3\n0\n");
  EXPECT_EQ(stored(), bytesOf(Producto(5, "a", 1)) + bytesOf(Producto(3, "b", 2)) +
                          bytesOf(Producto(5, "c", 3)));
}

// The second report lists only the zero-stock records at the head of the file.
TEST_F(Initializer, SecondReportStopsAtTheFirstProductWithStock) {
  const struct {
    std::vector<int> stocks;
    std::size_t listed;
  } cases[] = {{{0, 0, 7, 0}, 2}, {{4, 0, 0}, 0}, {{0, -1, 0}, 1}, {{0, 0}, 2}, {{}, 0}};
  for (const auto& c : cases) {
    std::string script, expected;
    for (std::size_t i = 0; i < c.stocks.size(); ++i)
      script += std::to_string(i + 1) + " p" + std::to_string(i) + " " +
                std::to_string(c.stocks[i]) + "\n";
    for (std::size_t i = 0; i < c.listed; ++i)
      expected += shortBlock(static_cast<int>(i + 1), "p" + std::to_string(i));
    const std::string transcript = run(script + "0\n");
    const std::size_t lastPhase = transcript.rfind(kPhaseEnd);
    ASSERT_NE(lastPhase, std::string::npos);
    EXPECT_EQ(transcript.substr(lastPhase + kPhaseEnd.size()), expected) << script;
  }
}

TEST_F(Initializer, BadNumbersAndLongDescriptionsAreAskedAgain) {
  const std::string longDesc(30, 'x');
  const std::string fits(29, 'y');
  EXPECT_EQ(run("uno\n7\n" + longDesc + " resto\n" + fits + "\n12abc\n4\n0\n"),
            kAskNumber + "Debes introducir un numero entero.\n" + kAskNumber + kAskDesc +
                "La descripcion no puede tener mas de 29 caracteres.\n" + kAskDesc + kAskStock +
                "Debes introducir un numero entero.\n" + kAskStock + "\n" + kAskNumber + kPhaseEnd +
                block(7, fits, 4) + kPhaseEnd);
  EXPECT_EQ(stored(), bytesOf(Producto(7, fits.c_str(), 4)));
}

// Input that ends anywhere keeps the products typed in full, drops the one
// typed in part, and still shows both reports.
TEST_F(Initializer, EndOfInputEndsTheTypingAsZeroWould) {
  const std::string first = "1 uno 0\n";
  const struct {
    std::string script;
    std::string prompts;
  } cases[] = {
      {first, kAskNumber},
      {first + "2", kAskNumber + kAskDesc},
      {first + "2 dos", kAskNumber + kAskDesc + kAskStock},
      {first + "2 dos x",
       kAskNumber + kAskDesc + kAskStock + "Debes introducir un numero entero.\n" + kAskStock},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.script), kOneProduct + c.prompts + kPhaseEnd + block(1, "uno", 0) + kPhaseEnd +
                                 shortBlock(1, "uno"))
        << c.script;
    EXPECT_EQ(stored(), bytesOf(Producto(1, "uno", 0)));
  }
}

TEST_F(Initializer, FileThatCannotBeCreatedStopsBeforeAskingAnything) {
  // A directory that does not exist, and a directory in the file's place.
  for (const std::string& where : {dir.file("no/Productos.dat"), dir.path()})
    EXPECT_EQ(runAt(where, "1 a 1\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
}

TEST_F(Initializer, SomethingElseInTheFilesPlaceIsNeverWritten) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  // A device, a FIFO (which would block a plain open) and a directory, each
  // named directly or through a link.
  for (const std::string& target : {std::string("/dev/null"), dir.file("fifo"), dir.path()}) {
    std::remove(path().c_str());
    ASSERT_EQ(symlink(target.c_str(), path().c_str()), 0);
    EXPECT_EQ(run("1 a 1\n0\n", 1), "No se puede crear el fichero Productos.dat.\n") << target;
    EXPECT_EQ(runAt(target, "1 a 1\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
  }
  struct stat st;
  ASSERT_EQ(stat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left alone, and nothing blocked on it
}

// A failed write, as on a full disk, stops at once and leaves the old file
// exactly as it was; so does input that stops the run before the end.
TEST_F(Initializer, FailedWriteLeavesTheOldFile) {
  const std::string old = bytesOf({Producto(1, "viejo", 1), Producto(2, "antiguo", 2)});
  console::writeFile(path(), old);
  {
    console::FileSizeLimit limit(60);  // the second product cannot be written
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(run("3 a 1\n4 b 2\n5 c 3\n0\n", 1),
              kOneProduct + kOneProduct + "No se ha podido guardar el fichero Productos.dat.\n");
  }
  EXPECT_EQ(stored(), old);
  EXPECT_EQ(entries(), std::vector<std::string>{"Productos.dat"});
}

TEST_F(Initializer, NewFileReplacesWhatALinkNames) {
  ASSERT_EQ(mkdir(dir.file("datos").c_str(), 0755), 0);
  console::writeFile(dir.file("datos/stock.dat"), bytesOf(Producto(1, "viejo", 1)));
  ASSERT_EQ(symlink("datos/stock.dat", path().c_str()), 0);
  run("2 nuevo 0\n0\n");
  EXPECT_EQ(console::readFile(dir.file("datos/stock.dat")), bytesOf(Producto(2, "nuevo", 0)));
  struct stat st;
  ASSERT_EQ(lstat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// At a terminal the user reads a report's failure and the run goes on; a
// script's run ends right after the message, with status 1.
TEST_F(Initializer, MissingFileAtReportTimeIsReportedWithoutLineEnd) {
  // The reports read the file back: a path that is gone by then gives the
  // message of the first report and nothing from the second.
  for (const bool interactive : {true, false}) {
    std::istringstream in("0\n");
    std::ostringstream out;
    const std::string gone = path();
    console::Screen screen = console::recordingScreen(out, interactive);
    auto pause = screen.pause;
    screen.pause = [&] {
      unlink(gone.c_str());
      pause();
    };
    EXPECT_EQ(runInitializer(in, out, screen, gone), interactive ? 0 : 1);
    EXPECT_EQ(out.str(), kAskNumber + kPhaseEnd + "No existe el fichero." +
                             (interactive ? kPhaseEnd : std::string()));
  }
}

TEST_F(Initializer, ReadErrorInTheReportsIsReported) {
  const std::string failing = console::failingFile();
  if (failing.empty()) GTEST_SKIP() << "no file that fails to read";
  // The run writes its file, which is then found failing at report time.
  std::istringstream in("0\n");
  std::ostringstream out;
  console::Screen screen = console::recordingScreen(out, true);
  auto pause = screen.pause;
  bool swapped = false;
  screen.pause = [&] {
    if (!swapped) {
      unlink(path().c_str());
      ASSERT_EQ(symlink(failing.c_str(), path().c_str()), 0);
      swapped = true;
    }
    pause();
  };
  EXPECT_EQ(runInitializer(in, out, screen, path()), 0);
  EXPECT_EQ(out.str(), kAskNumber + kPhaseEnd + "No se puede leer el fichero Productos.dat.\n" +
                           kPhaseEnd + "No se puede leer el fichero Productos.dat.\n");
}

TEST(InitializerProcess, PipedScriptWritesFileAndReports) {
  console::TempDir dir;
  const auto result =
      console::runProcess(STOCKINIT_BINARY, "8 llave 0\n9 martillo 3\n0\n", dir.path());
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, kOneProduct + kOneProduct + kAskNumber + block(8, "llave", 0) +
                               block(9, "martillo", 3) + shortBlock(8, "llave"));
  EXPECT_EQ(console::readFile(dir.file("Productos.dat")),
            bytesOf(Producto(8, "llave", 0)) + bytesOf(Producto(9, "martillo", 3)));
}

// Stopped while products are being typed, by an interrupt or a kill: the
// old file stays as it was; an interrupt also removes the unfinished new one.
TEST(InitializerProcess, StoppedRunLeavesTheOldFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    console::TempDir dir;
    const std::string old = bytesOf(Producto(1, "viejo", 1));
    console::writeFile(dir.file("Productos.dat"), old);
    console::PipeSession session(STOCKINIT_BINARY, dir.path());
    session.send("2 nuevo 5\n");
    ASSERT_TRUE(session.expect(kOneProduct + kAskNumber));  // the product is written
    kill(session.pid(), sig);
    EXPECT_EQ(session.waitForSignal(), sig);
    EXPECT_EQ(console::readFile(dir.file("Productos.dat")), old);
    if (sig != SIGKILL) {
      EXPECT_EQ(console::listDirectory(dir.path()), std::vector<std::string>{"Productos.dat"});
    }
  }
}

}  // namespace
}  // namespace stockinit
