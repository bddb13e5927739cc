#include "stockinit/initializer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <functional>
#include <optional>

#include <sstream>
#include <string>
#include <vector>

#include "safe_save/file_system.h"
#include "testing/stockinit_testing.h"
#include "testing/testing.h"

namespace stockinit {
namespace {

using namespace stockinit_testing;

TEST_F(Initializer, ZeroAtOnceLeavesAnEmptyFileReplacingAnEarlierOne) {
  support::writeFile(path(), bytesOf(Producto(1, "viejo", 1)));
  EXPECT_EQ(run("0\n"), kAskNumber + support::kDone + support::kDone);
  EXPECT_EQ(stored(), "");
}

// One mistaken run must not lose the products for good: each run that
// replaces the file keeps what it replaced in Productos.dat.bak, one
// generation deep. A first run, with nothing to replace, makes none.
TEST_F(Initializer, ReplacedProductsAreKeptInTheBackup) {
  const std::string backup = dir.file("Productos.dat.bak");
  run("1 uno 1\n0\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"Productos.dat"});
  run("2 dos 2\n0\n");
  EXPECT_EQ(support::readFile(backup), bytesOf(Producto(1, "uno", 1)));
  run("0\n");  // the mistake
  EXPECT_EQ(stored(), "");
  EXPECT_EQ(support::readFile(backup), bytesOf(Producto(2, "dos", 2)));
  EXPECT_EQ(entries(), (std::vector<std::string>{"Productos.dat", "Productos.dat.bak"}));
  // The same mistake again: a file with no products never takes the place
  // of a backup that has some.
  run("0\n");
  EXPECT_EQ(stored(), "");
  EXPECT_EQ(support::readFile(backup), bytesOf(Producto(2, "dos", 2)));
  // Nor does a file whose records were all deleted (stockdb's option 2):
  // what counts is products, not records.
  const std::string deleted = bytesOf(Producto()) + bytesOf(Producto());
  support::writeFile(path(), deleted);
  run("3 tres 3\n0\n");
  EXPECT_EQ(stored(), bytesOf(Producto(3, "tres", 3)));
  EXPECT_EQ(support::readFile(backup), bytesOf(Producto(2, "dos", 2)));
  // Products among deleted records are kept as any.
  const std::string some = bytesOf(Producto()) + bytesOf(Producto(4, "cuatro", 4));
  support::writeFile(path(), some);
  run("5 cinco 5\n0\n");
  EXPECT_EQ(support::readFile(backup), some);
}

// Whether the backup can be made is settled before anything is typed: a
// folder or a file nobody may write in its place stops the save, which
// replaces nothing and names the backup; a link in its place is replaced
// itself, as any name.
TEST_F(Initializer, ABackupThatMayNotBeReplacedStopsTheSave) {
  namespace fs = std::filesystem;
  const std::string old = bytesOf(Producto(1, "uno", 1));
  const std::string backup = dir.file("Productos.dat.bak");
  const std::string kept = bytesOf(Producto(9, "guardado", 9));
  support::writeFile(path(), old);
  const struct {
    const char* name;
    std::function<void()> make;
    fs::perms restore;
  } backups[] = {
      {"a folder", [&] { fs::create_directory(backup); }, fs::perms::owner_all},
      {"a file nobody may write",
       [&] {
         support::writeFile(backup, kept);
         fs::permissions(backup, fs::perms::owner_read);
       },
       fs::perms::owner_read | fs::perms::owner_write},
  };
  for (const auto& b : backups) {
    SCOPED_TRACE(b.name);
    b.make();
    EXPECT_EQ(run("2 dos 2\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
    EXPECT_EQ(errors.rfind("stockinit: " + backup + ": ", 0), 0u) << errors;
    EXPECT_EQ(stored(), old);
    EXPECT_EQ(entries(), (std::vector<std::string>{"Productos.dat", "Productos.dat.bak"}));
    fs::permissions(backup, b.restore);
    fs::remove_all(backup);
  }
}

// A file nobody may write (its owner made it read-only) is never replaced:
// not even by root, who may open any file for writing, as on Windows, where
// the read-only attribute stops administrators too. Standard error says why.
TEST_F(Initializer, AReadOnlyFileIsNeverReplaced) {
  namespace fs = std::filesystem;
  const std::string old = bytesOf(Producto(1, "uno", 1));
  support::writeFile(path(), old);
  fs::permissions(path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(run("2 dos 2\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
  EXPECT_EQ(errors.rfind("stockinit: " + path() + ": ", 0), 0u) << errors;
  EXPECT_EQ(stored(), old);
  EXPECT_EQ(entries(), std::vector<std::string>{"Productos.dat"});
  fs::permissions(path(), fs::perms::owner_write, fs::perm_options::add);  // to clean up
}

TEST_F(Initializer, StoresTypedProductsInOrderAndReportsThem) {
  dialogue({{"5 tuerca 0\n", kAskDesc + kAskStock + "\n" + kAskNumber},  // one line, three answers
            {"3\n", kAskDesc},
            {"arandela\n", kAskStock},
            {"12\n", "\n" + kAskNumber},
            {"-5 clavo -2\n", kAskDesc + kAskStock + "\n" + kAskNumber},
            {"0\n", support::kDone + block(5, "tuerca", 0) + block(3, "arandela", 12) +
                        block(-5, "clavo", -2) + support::kDone + shortBlock(5, "tuerca")}});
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
    const std::size_t lastPhase = transcript.rfind(support::kDone);
    ASSERT_NE(lastPhase, std::string::npos);
    EXPECT_EQ(transcript.substr(lastPhase + support::kDone.size()), expected) << script;
  }
}

TEST_F(Initializer, BadNumbersAndLongDescriptionsAreAskedAgain) {
  const std::string longDesc(30, 'x');
  const std::string fits(29, 'y');
  dialogue({{"uno\n", support::kNotANumberLine + kAskNumber},
            {"7\n", kAskDesc},
            {longDesc + " resto\n",  // the rest of a refused line goes with it
             "La descripcion no puede tener mas de 29 bytes (un caracter con tilde o especial "
             "ocupa dos o mas).\n" +
                 kAskDesc},
            {fits + "\n", kAskStock},
            {"12abc\n", support::kNotANumberLine + kAskStock},
            {"4\n", "\n" + kAskNumber},
            {"0\n", support::kDone + block(7, fits, 4) + support::kDone}});
  EXPECT_EQ(stored(), bytesOf(Producto(7, fits.c_str(), 4)));
}

// Input that ends anywhere keeps the products typed in full, drops the one
// typed in part, and still shows both reports.
// Input that ends before the 0 that closes the list (a script cut short,
// Ctrl-D) replaces nothing: what was typed may be only part of the list.
TEST_F(Initializer, EndOfInputBeforeTheZeroReplacesNothing) {
  const std::string old = bytesOf(Producto(9, "viejo", 9));
  const std::string first = "1 uno 0\n";
  const std::string ended =
      "La entrada ha terminado antes del 0 final; Productos.dat no se ha modificado.\n";
  const struct {
    std::string script;
    std::string shows;
  } cases[] = {
      {"", kAskNumber},
      {first, kOneProduct + kAskNumber},
      {first + "2", kOneProduct + kAskNumber + kAskDesc},
      {first + "2 dos", kOneProduct + kAskNumber + kAskDesc + kAskStock},
      {first + "2 dos x", kOneProduct + kAskNumber + kAskDesc + kAskStock +
                              "Debes introducir un numero entero.\n" + kAskStock},
  };
  for (const auto& c : cases) {
    support::writeFile(path(), old);
    EXPECT_EQ(run(c.script, 1), c.shows + ended) << c.script;
    EXPECT_EQ(stored(), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"Productos.dat"});
  }
  // Closed by its 0, even an empty list replaces the file.
  EXPECT_EQ(run("0\n"), kAskNumber + support::kDone + support::kDone);
  EXPECT_EQ(stored(), "");
}

// Standard error says why, in the system's words.
TEST_F(Initializer, FileThatCannotBeCreatedStopsBeforeAskingAnything) {
  // A directory that does not exist, and a directory in the file's place.
  for (const std::string& where : {dir.file("no/Productos.dat"), dir.path()}) {
    EXPECT_EQ(runAt(where, "1 a 1\n0\n", 1), "No se puede crear el fichero Productos.dat.\n");
    const std::string named = "stockinit: " + where + ": ";
    EXPECT_EQ(errors.compare(0, named.size(), named), 0) << errors;
    EXPECT_GT(errors.size(), named.size() + 1);
    EXPECT_EQ(errors.back(), '\n');
  }
  EXPECT_EQ(errors,
            stock_testing::reasonLine("stockinit", dir.path(), safe_save::notRegular(true)));
}

// At a terminal the user reads a report's failure and the run goes on; a
// script's run ends right after the message. Either way the status is 1.
TEST_F(Initializer, MissingFileAtReportTimeIsReportedWithoutLineEnd) {
  // The reports read the file back: a path that is gone by then gives the
  // message of the first report, and the second one says it cannot read it.
  for (const bool interactive : {true, false}) {
    std::istringstream in("0\n");
    std::ostringstream out;
    const std::string gone = path();
    console::Screen screen = support::recordingScreen(out, interactive);
    auto pause = screen.pause;
    screen.pause = [&] {
      std::remove(gone.c_str());
      pause();
    };
    std::ostringstream err;
    EXPECT_EQ(runInitializer(in, out, err, screen, gone), 1);
    EXPECT_EQ(out.str(),
              kAskNumber + support::kDone + "No existe el fichero." +
                  (interactive ? support::kDone + "No se puede leer el fichero Productos.dat.\n"
                               : std::string()));
  }
}

// Faults injected where the data meets the system, the same on every
// platform. Whatever fails in the saving (a block's write, one cut short,
// the sync or the rename), the old file stays exactly as it was, nothing
// else is left, and standard error says why. A long list stops at the block
// that fails, without asking for the products after it.
TEST_F(Initializer, FailedSaveLeavesTheOldFile) {
  const std::string old = bytesOf({Producto(1, "viejo", 1), Producto(2, "antiguo", 2)});
  const std::string failed = "No se ha podido guardar el fichero Productos.dat.\n";
  const std::string why =
      stock_testing::reasonLine("stockinit", path(), stock_testing::InjectedFault::failure());
  support::writeFile(path(), old);
  const std::vector<std::string> alone{"Productos.dat"};
  namespace steps = safe_save::steps;
  const struct {
    const char* step;
    std::size_t budget;
    std::string named;  // the file the failure names
    // The backup is put in place before the file is replaced; a failure
    // after it takes it away again, as there was none before.
    std::vector<std::string> left;
  } faults[] = {
      {steps::kWriteNew, 60, path(), alone},  // not even two products fit
      {steps::kSyncNew, 0, path(), alone},
      {steps::kRenameBackup, 0, path() + ".bak", alone},
      {steps::kRenameOver, 0, path(), alone},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.step);
    std::remove((path() + ".bak").c_str());
    const stock_testing::InjectedFault fault(stock_testing::AtStep{f.step}, f.budget);
    EXPECT_EQ(run("3 a 1\n4 b 2\n5 c 3\n0\n", 1),
              kOneProduct + kOneProduct + kOneProduct + kAskNumber + failed);
    EXPECT_EQ(errors, stock_testing::reasonLine("stockinit", f.named,
                                                stock_testing::InjectedFault::failure()));
    EXPECT_EQ(stored(), old);
    EXPECT_EQ(entries(), f.left);
    if (f.left.size() > 1) {
      EXPECT_EQ(support::readFile(path() + ".bak"), old);
    }
  }
  std::remove((path() + ".bak").c_str());
  const stock_testing::InjectedFault fault("write", 60);
  expectStoppedAtAFailedBlock(run(longList(), 1), failed);
  EXPECT_EQ(errors, why);
  EXPECT_EQ(stored(), old);
  EXPECT_EQ(entries(), std::vector<std::string>{"Productos.dat"});
}

// The file is written, then found failing when the reports read it back
// (it cannot be read, or not even opened): each report says so, in the
// words stockdb uses too, and why.
TEST_F(Initializer, ReadErrorInTheReportsIsReported) {
  const struct {
    std::string call;
    const char* told;
  } faults[] = {
      {"read", "No se puede leer el fichero Productos.dat.\n"},
      {"open", "No se puede abrir el fichero Productos.dat.\n"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.told);
    std::istringstream in("0\n");
    std::ostringstream out, err;
    console::Screen screen = support::recordingScreen(out, true);
    auto pause = screen.pause;
    std::optional<stock_testing::InjectedFault> fault;
    screen.pause = [&] {
      if (!fault) fault.emplace(f.call);
      pause();
    };
    EXPECT_EQ(runInitializer(in, out, err, screen, path()), 1);
    EXPECT_EQ(out.str(), kAskNumber + support::kDone + f.told + support::kDone + f.told);
    const std::string why =
        stock_testing::reasonLine("stockinit", path(), stock_testing::InjectedFault::failure());
    EXPECT_EQ(err.str(), why + why);
  }
}

}  // namespace
}  // namespace stockinit
