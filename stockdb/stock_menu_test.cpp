#include "stockdb/stock_menu.h"
#include "safe_save/file_system_platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "safe_save/file_system_platform.h"
#include "stock/producto.h"
#include "testing/stock_testing.h"
#include "testing/stockdb_testing.h"
#include "testing/testing.h"

namespace stockdb {
namespace {

using namespace stockdb_testing;

// A data file nobody may write is never changed, not even by root, who may
// open any file for writing (as on Windows, where the read-only attribute
// stops administrators too): adding, deleting and restocking are refused
// before their first question. Searching and listing read it as ever.
TEST_F(StockDb, AReadOnlyDataFileIsNeverChangedEvenByRoot) {
  store(bytesOf(kThree));
  namespace fs = std::filesystem;
  fs::permissions(paths.data,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string refused =
      kChosen + "No se puede abrir el fichero Productos.dat.\n" + kDone + kMenu;
  for (const MenuOption& option : optionsWhere(changesData)) {
    EXPECT_EQ(run(choose(option)), refused) << option.line;
    EXPECT_EQ(errors.rfind("stockdb: " + paths.data + ": ", 0), 0u) << errors;
  }
  EXPECT_EQ(run("3\n2\n0\n"),
            kChosen + kAskSearch + found("dos", 20) + kDone + kAskSearch + kDone + kMenu);
  EXPECT_EQ(data(), bytesOf(kThree));
  fs::permissions(paths.data, fs::perms::owner_write, fs::perm_options::add);  // to clean up
}

// The menu's table tells the truth of each option: its number in order,
// one option that ends the program, each record edit made by exactly one
// option, and its example taking it through its questions, in order, back
// to the menu.
TEST_F(StockDb, EachOptionIsAsItsRowSays) {
  int expected = 1;
  int ending = 0;
  for (const MenuOption& option : menuOptions()) {
    SCOPED_TRACE(option.line);
    EXPECT_EQ(option.number, expected++);
    EXPECT_EQ(std::string(option.line).rfind(std::to_string(option.number) + " - ", 0), 0u);
    ending += option.ends() ? 1 : 0;
    EXPECT_EQ(option.data == DataUse::kEdits, editOf(option) != nullptr);
    store(bytesOf(kThree));
    const std::string leave = choose(optionsWhere([](const MenuOption& o) { return o.ends(); })[0]);
    const std::string said = run(choose(option) + option.example + (option.ends() ? "" : leave));
    std::size_t at = 0;
    for (const char* prompt : option.prompts) {
      at = said.find(prompt, at);
      ASSERT_NE(at, std::string::npos) << "never asks «" << prompt << "»: " << said;
    }
    EXPECT_NE(said.find(kDone + (option.ends() ? "" : kMenu), at), std::string::npos) << said;
    EXPECT_EQ(data() != bytesOf(kThree), option.changesData()) << "the file after its example";
  }
  EXPECT_EQ(ending, 1) << "options that end the program";
  for (const stock::RecordEdit& e : stock::kRecordEdits) {
    int makers = 0;
    for (const MenuOption& option : menuOptions()) makers += editOf(option) == &e ? 1 : 0;
    EXPECT_EQ(makers, 1) << e.name << " is made by " << makers << " options";
  }
}

TEST_F(StockDb, MenuLines) {
  EXPECT_EQ(kMenu,
            "1 - ALTA DE UN PRODUCTO\n"
            "2 - BAJA DE UN PRODUCTO\n"
            "3 - BUSQUEDA DE UN PRODUCTO\n"
            "4 - MODIFICACION DE LAS EXISTENCIAS DE UN PRODUCTO\n"
            "5 - MOSTRAR TODO EL FICHERO\n"
            "6 - FIN\n");
}

TEST_F(StockDb, UnknownChoicesShowTheMenuAgainSilently) {
  EXPECT_EQ(run("0\n" + kUnknownOption + "\n-5\n"), kChosen + kChosen + kChosen + kMenu);
  EXPECT_FALSE(copyExists());  // input ended: no copy is written
}

TEST_F(StockDb, AddAppendsEachProductAndCreatesAMissingFile) {
  dialogue({{"1\n", "[CLS]" + kAskNumber},
            {"5 tuerca 3\n", kAskDesc + kAskStock + "\n" + kAskNumber},  // one line, three answers
            {"-6\n", kAskDesc},
            {"clavo\n", kAskStock},
            {"-1\n", "\n" + kAskNumber},
            {"0\n", kDone + kMenu}});
  EXPECT_EQ(data(), bytesOf({Producto(5, "tuerca", 3), Producto(-6, "clavo", -1)}));
  run("1\n5 otra 1\n0\n");  // a number already present is stored again
  EXPECT_EQ(data(),
            bytesOf({Producto(5, "tuerca", 3), Producto(-6, "clavo", -1), Producto(5, "otra", 1)}));
}

TEST_F(StockDb, AddingNothingStillCreatesTheFileAndPauses) {
  EXPECT_EQ(run("1\n0\n"), kChosen + kAskNumber + kDone + kMenu);
  EXPECT_EQ(data(), "");
}

TEST_F(StockDb, AddRefusesBadNumbersAndLongDescriptions) {
  dialogue({{"1\n", "[CLS]" + kAskNumber},
            {"x\n", support::kNotANumberLine + kAskNumber},
            {"4\n", kAskDesc},
            {std::string(30, 'd') + "\n",
             "La descripcion no puede tener mas de 29 bytes (un caracter con tilde o especial "
             "ocupa dos o mas).\n" +
                 kAskDesc},
            {"bien\n", kAskStock},
            {"9z\n", support::kNotANumberLine + kAskStock},
            {"2\n", "\n" + kAskNumber},
            {"0\n", kDone + kMenu}});
  EXPECT_EQ(data(), bytesOf(Producto(4, "bien", 2)));
}

TEST_F(StockDb, DeleteBlanksTheRecordInPlace) {
  const struct {
    int numero;
    std::vector<Producto> after;
  } cases[] = {
      {1, {Producto(), kThree[1], kThree[2]}},
      {2, {kThree[0], Producto(), kThree[2]}},
      {3, {kThree[0], kThree[1], Producto()}},
  };
  for (const auto& c : cases) {
    store(bytesOf(kThree));
    EXPECT_EQ(run("2\n" + std::to_string(c.numero) + "\n"),
              kChosen + kAskDelete + "Producto borrado.\n" + kDone + kMenu);
    EXPECT_EQ(data(), bytesOf(c.after)) << c.numero;
  }
}

TEST_F(StockDb, DeleteOfAMissingNumberOrZeroChangesNothing) {
  for (const std::string& contents :
       {bytesOf(kThree), bytesOf({kThree[0], Producto()}), std::string()}) {
    store(contents);
    for (const char* numero : {"9", "0"}) {
      EXPECT_EQ(run(std::string("2\n") + numero + "\n"),
                kChosen + kAskDelete + "No existe ese numero de producto.\n" + kDone + kMenu);
      EXPECT_EQ(data(), contents);
    }
  }
}

TEST_F(StockDb, SearchCoversTheWholeFileWhereverThePreviousOneStopped) {
  store(bytesOf(kThree));
  dialogue({{"3\n", "[CLS]" + kAskSearch},
            {"2\n", found("dos", 20) + kDone + kAskSearch},
            {"1\n", found("uno", 10) + kDone + kAskSearch},  // after wrapping to the start
            {"3\n", found("tres", 30) + kDone + kAskSearch},
            {"2\n", found("dos", 20) + kDone + kAskSearch},
            {"9\n", "No existe el producto.\n" + kDone + kAskSearch},
            {"0\n", kDone + kMenu}});
}

TEST_F(StockDb, SearchCyclesThroughRecordsSharingANumber) {
  store(bytesOf({Producto(7, "primero", 1), Producto(8, "otro", 2), Producto(7, "segundo", 3)}));
  dialogue({{"3\n", "[CLS]" + kAskSearch},
            {"7\n", found("primero", 1) + kDone + kAskSearch},
            {"7\n", found("segundo", 3) + kDone + kAskSearch},
            {"7\n", found("primero", 1) + kDone + kAskSearch},  // round again
            {"0\n", kDone + kMenu}});
}

TEST_F(StockDb, RestockRewritesOnlyTheStockInPlace) {
  // Non-zero bytes after the text and in the fill must survive the rewrite.
  std::string second = bytesOf(Producto(2, "dos", 10));
  for (std::size_t i = 8; i < 36; ++i) second[i] = static_cast<char>(0xEE);
  store(bytesOf(kThree[0]) + second + bytesOf(kThree[2]));
  std::string expected = second;
  expected[36] = 15;  // 10 + 5
  dialogue({{"4\n", "[CLS]" + kAskRestock},
            {"2\n", "\nProducto: dos\n" + kAskReceived},
            {"5\n", kAskRestock},
            {"0\n", kDone + kMenu}});
  EXPECT_EQ(data(), bytesOf(kThree[0]) + expected + bytesOf(kThree[2]));
}

TEST_F(StockDb, RestockAcceptsZeroAndNegativeAndCyclesThroughDuplicates) {
  store(bytesOf({Producto(4, "a", 1), Producto(5, "b", 2), Producto(4, "c", 3)}));
  dialogue({{"4\n", "[CLS]" + kAskRestock},
            {"4\n", "\nProducto: a\n" + kAskReceived},
            {"0\n", kAskRestock},
            {"4\n", "\nProducto: c\n" + kAskReceived},
            {"-10\n", kAskRestock},
            {"4\n", "\nProducto: a\n" + kAskReceived},
            {"2\n", kAskRestock},
            {"9\n", "No hay ningun producto con ese numero.\n" + kAskRestock},
            {"0\n", kDone + kMenu}});
  EXPECT_EQ(data(), bytesOf({Producto(4, "a", 3), Producto(5, "b", 2), Producto(4, "c", -7)}));
}

TEST_F(StockDb, RestockBeyondTheIntegerRangeLeavesTheRecord) {
  const std::string contents =
      bytesOf({Producto(1, "lleno", 2147483600), Producto(2, "vacio", -2147483600)});
  store(contents);
  EXPECT_EQ(run("4\n1\n100\n2\n-100\n0\n"),
            kChosen + kAskRestock + "\nProducto: lleno\n" + kAskReceived +
                "Demasiadas existencias: el producto no se ha modificado.\n" + kAskRestock +
                "\nProducto: vacio\n" + kAskReceived +
                "Demasiadas existencias: el producto no se ha modificado.\n" + kAskRestock + kDone +
                kMenu);
  EXPECT_EQ(data(), contents);
}

TEST_F(StockDb, ListShowsEveryRecordEmptyOnesIncluded) {
  store(bytesOf({kThree[0], Producto(), kThree[1]}) + "partial");
  EXPECT_EQ(run("5\n"),
            kChosen + block(1, "uno", 10) + block(0, " ", 0) + block(2, "dos", 20) + kDone + kMenu);
  store("");
  EXPECT_EQ(run("5\n"), kChosen + kDone + kMenu);
}

TEST_F(StockDb, MissingFileIsReportedAndNothingIsAsked) {
  for (const MenuOption& option : optionsWhere(needsData)) {
    EXPECT_EQ(run(choose(option)), kChosen + "No existe el fichero.\n" + kDone + kMenu)
        << option.line;
  }
  EXPECT_FALSE(copyExists());
}

// A directory in the data file's place is refused when it is opened, and
// standard error says why, in the system's words.
TEST_F(StockDb, DirectoryInTheFilesPlaceIsRefused) {
  ASSERT_TRUE(std::filesystem::create_directory(paths.data));
  const std::string why =
      stock_testing::reasonLine("stockdb", paths.data, safe_save::notRegular(true));
  for (const MenuOption& option : optionsWhere(opensDataFirst)) {
    EXPECT_EQ(run(choose(option)),
              kChosen + "No se puede abrir el fichero Productos.dat.\n" + kDone + kMenu)
        << option.line;
    EXPECT_EQ(errors, why) << option.line;
  }
  const std::string oldCopy = bytesOf(Producto(9, "anterior", 9));
  support::writeFile(paths.copy, oldCopy);
  EXPECT_EQ(run("6\n", 1), kChosen + "No se puede abrir el fichero Productos.dat.\n" + kDone);
  EXPECT_EQ(errors, why);
  EXPECT_EQ(copy(), oldCopy);  // the earlier copy is left as it was
}

TEST_F(StockDb, LeavingCopiesTheRecordsBeforeTheFirstEmptyOne) {
  store(bytesOf({kThree[0], kThree[1], Producto(), kThree[2]}));
  EXPECT_EQ(run("6\n1\n"),
            kChosen + block(1, "uno", 10) + block(2, "dos", 20) + kDone);  // ends: 1 unread
  EXPECT_EQ(copy(), bytesOf({kThree[0], kThree[1]}));
  EXPECT_EQ(data(), bytesOf({kThree[0], kThree[1], Producto(), kThree[2]}));
}

TEST_F(StockDb, LeavingCopiesEveryByteOfEachRecord) {
  std::string contents = bytesOf(kThree);
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t i = 10; i < 36; ++i) contents[r * 40 + i] = static_cast<char>(0x5A + i);
  store(contents + "tail");  // a trailing partial record is not copied
  EXPECT_EQ(run("6\n"),
            kChosen + block(1, "uno", 10) + block(2, "dos", 20) + block(3, "tres", 30) + kDone);
  EXPECT_EQ(copy(), contents);
}

TEST_F(StockDb, LeavingReplacesAnEarlierCopyEvenWithNothing) {
  support::writeFile(paths.copy, bytesOf(kThree));
  store(bytesOf({Producto(), kThree[0]}));
  EXPECT_EQ(run("6\n"), kChosen + kDone);
  EXPECT_EQ(copy(), "");
  std::remove(paths.data.c_str());
  support::writeFile(paths.copy, bytesOf(kThree));
  EXPECT_EQ(run("6\n"), kChosen + kDone);  // no data file: an empty copy
  EXPECT_EQ(copy(), "");
}

TEST_F(StockDb, EndOfInputAtEveryPromptStoresNothingHalfTyped) {
  const struct {
    std::string script;
    std::string expected;
  } cases[] = {
      {"1\n", kChosen + kAskNumber},
      {"1\n8", kChosen + kAskNumber + kAskDesc},
      {"1\n8 ocho", kChosen + kAskNumber + kAskDesc + kAskStock},
      {"2\n", kChosen + kAskDelete},
      {"3\n", kChosen + kAskSearch},
      {"4\n", kChosen + kAskRestock},
      {"4\n2\n", kChosen + kAskRestock + "\nProducto: dos\n" + kAskReceived},
      {"4\n2\nmucho\n", kChosen + kAskRestock + "\nProducto: dos\n" + kAskReceived +
                            support::kNotANumberLine + kAskReceived},
  };
  for (const auto& c : cases) {
    store(bytesOf(kThree));
    EXPECT_EQ(run(c.script), c.expected) << c.script;
    EXPECT_EQ(data(), bytesOf(kThree)) << c.script;
    EXPECT_FALSE(copyExists());
  }
}

TEST_F(StockDb, NonNumericAnswersAreRefusedAtEveryNumberRead) {
  store(bytesOf(kThree));
  dialogue({{"uno\n", support::kNotANumberLine},
            {"2\n", "[CLS]" + kAskDelete},
            {"dos\n", support::kNotANumberLine + kAskDelete},
            {"2\n", "Producto borrado.\n" + kDone + kMenu},
            {"3\n", "[CLS]" + kAskSearch},
            {"tres\n", support::kNotANumberLine + kAskSearch},
            {"3\n", found("tres", 30) + kDone + kAskSearch},
            {"0\n", kDone + kMenu},
            {"4\n", "[CLS]" + kAskRestock},
            {"cuatro\n", support::kNotANumberLine + kAskRestock},
            {"1\n", "\nProducto: uno\n" + kAskReceived},
            {"x\n", support::kNotANumberLine + kAskReceived},
            {"1\n", kAskRestock},
            {"0\n", kDone + kMenu}});
  EXPECT_EQ(data(), bytesOf({Producto(1, "uno", 11), Producto(), kThree[2]}));
}

// A record torn by a failed write elsewhere (its length not a multiple of
// 40) is cut off before the next append: the new product is found, and no
// made-up product appears.
TEST_F(StockDb, TornRecordAtTheEndIsDiscardedBeforeAppending) {
  store(bytesOf(kThree) + bytesOf(Producto(4, "roto", 4)).substr(0, 25));
  EXPECT_EQ(run("1\n99 nuevo 4\n0\n3\n99\n0\n5\n"),
            kChosen + kAskNumber + kAskDesc + kAskStock + "\n" +
                "Se ha descartado un registro incompleto al final del fichero Productos.dat.\n" +
                kAskNumber + kDone + kChosen + kAskSearch + found("nuevo", 4) + kDone + kAskSearch +
                kDone + kChosen + block(1, "uno", 10) + block(2, "dos", 20) + block(3, "tres", 30) +
                block(99, "nuevo", 4) + kDone + kMenu);
  EXPECT_EQ(data(), bytesOf(kThree) + bytesOf(Producto(99, "nuevo", 4)));
}

// A script's answers are never read as answers to another question: when an
// operation cannot go on, a piped run ends right after the message, with
// status 1, and reads nothing more.
TEST_F(StockDb, PipedScriptStopsWhereAnOperationCannotGoOn) {
  const std::string cannotOpen = "No se puede abrir el fichero Productos.dat.\n";
  for (const MenuOption& option : optionsWhere(needsData)) {
    EXPECT_EQ(runPiped(choose(option) + "3\n1\n0\n6\n", 1), kChosen + "No existe el fichero.\n")
        << option.line;
    EXPECT_FALSE(copyExists());
  }
  ASSERT_TRUE(std::filesystem::create_directory(paths.data));
  for (const MenuOption& option : optionsWhere(opensDataFirst))
    EXPECT_EQ(runPiped(choose(option) + "2\n3\n0\n6\n", 1), kChosen + cannotOpen) << option.line;
  EXPECT_FALSE(copyExists());
}

// Leaving with no data file is no failure: the copy is made, empty.
TEST_F(StockDb, PipedLeaveWithoutADataFileMakesAnEmptyCopy) {
  EXPECT_EQ(runPiped("6\n"), kChosen + kDone);
  EXPECT_EQ(copy(), "");
}

// Faults injected where the data meets the system, the same on every
// platform: each failure is reported, with the system's reason on standard
// error, never as success, and the data file stays as it was.
class StockDbFaults : public StockDb {
 protected:
  // The line that gives the injected failure's reason for `path`.
  static std::string why(const std::string& path) {
    return stock_testing::reasonLine("stockdb", path, stock_testing::InjectedFault::failure());
  }
};

TEST_F(StockDbFaults, ReadErrorsAreReported) {
  store(bytesOf(kThree));
  const stock_testing::InjectedFault fault("read");
  const std::string cannotRead = "No se puede leer el fichero Productos.dat.\n";
  const struct {
    const char* script;
    std::string transcript;
  } cases[] = {
      {"2\n1\n", kChosen + kAskDelete + cannotRead + kDone + kMenu},
      {"3\n1\n", kChosen + kAskSearch + cannotRead + kDone + kMenu},
      {"4\n1\n", kChosen + kAskRestock + cannotRead + kDone + kMenu},
      {"5\n", kChosen + cannotRead + kDone + kMenu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.script), c.transcript);
    EXPECT_EQ(errors, why(paths.data)) << c.script;
  }
  EXPECT_EQ(run("6\n", 1), kChosen + cannotRead + kDone);
  EXPECT_EQ(errors, why(paths.data));
  EXPECT_FALSE(copyExists());
}

// A failed sync is a failed save too, though what was written may have
// reached the file: nothing tells that it would survive a crash.
TEST_F(StockDbFaults, FailedWritesAndSyncsAreReportedNeverAsSuccess) {
  store(bytesOf(kThree));
  const std::string contents = data();
  for (const char* step : {safe_save::steps::kWriteChange, safe_save::steps::kSyncChange}) {
    SCOPED_TRACE(step);
    const stock_testing::InjectedFault fault(stock_testing::AtStep{step});
    EXPECT_EQ(run("2\n2\n", 1), kChosen + kAskDelete + kCannotSave + kDone + kMenu);
    EXPECT_EQ(errors, why(paths.data));
    EXPECT_EQ(run("4\n3\n5\n", 1), kChosen + kAskRestock + "\nProducto: tres\n" + kAskReceived +
                                       kCannotSave + kDone + kMenu);
    EXPECT_EQ(errors, why(paths.data));
    // Appended products are made durable when the list ends.
    const std::string added = kChosen + kAskNumber + kAskDesc + kAskStock + "\n";
    const bool writing = std::string(step) == safe_save::steps::kWriteChange;
    EXPECT_EQ(run("1\n4 cuatro 4\n0\n", 1), writing
                                                ? added + kCannotSave + kDone + kChosen + kMenu
                                                : added + kAskNumber + kCannotSave + kDone + kMenu);
    EXPECT_EQ(errors, why(paths.data));
    if (writing) {
      EXPECT_EQ(data(), contents);
    }
  }
}

// The first addition creates the data file: its name is made durable with
// its records (the folder synced after the file). Where that fails, the
// products are in the file but not confirmed on the disk, and that is what
// the user is told, with status 1.
TEST_F(StockDbFaults, AFileCreatedByAnAdditionIsDurableInItsFolder) {
  if (!safe_save::platform::kFoldersNeedSync)
    GTEST_SKIP() << "this system makes a new name durable with its file";
  const stock_testing::InjectedFault folderSync(
      stock_testing::AtStep{safe_save::steps::kSyncNewName});
  const std::string added = kChosen + kAskNumber + kAskDesc + kAskStock + "\n";
  EXPECT_EQ(run("1\n4 cuatro 4\n0\n", 1),
            added + kAskNumber +
                "Se han guardado los productos en el fichero Productos.dat, pero puede que aun "
                "no esten guardados en el disco.\n" +
                kDone + kMenu);
  EXPECT_EQ(errors, why(paths.data));
  EXPECT_EQ(folderSync.failed(), 1u);
  EXPECT_EQ(data(), bytesOf(Producto(4, "cuatro", 4)));
}

// Every product added is durable before the user is asked anything more:
// typed at a terminal, one sync of the data file comes between each
// product's write and the next question. A script's answers already read
// share one sync, made before the program would wait, or at the end.
TEST_F(StockDb, EachAdditionIsDurableBeforeTheNextQuestion) {
  store(bytesOf(kThree));
  const std::string script = "1\n4 cuatro 4\n5 cinco 5\n6 seis 6\n0\n6\n";
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed line by line" : "a script read at once");
    store(bytesOf(kThree));
    std::vector<std::string> events;  // the calls and the waits, in order
    // A sync is a call made in a step that makes something durable.
    const stock_testing::EveryCall calls([&](const char* name) {
      const bool syncs = safe_save::makesDurable(safe_save::Step::current());
      events.push_back(syncs && std::string(name) != "open" && std::string(name) != "close" ? "sync"
                                                                                            : name);
    });
    support::TypedLines lines(script, [&] { events.push_back("wait"); });
    std::istringstream whole(script);
    std::istream typedIn(&lines);
    std::ostringstream out, err;
    EXPECT_EQ(
        runStockDb(typed ? typedIn : whole, out, err, support::recordingScreen(out, true), paths),
        0);
    EXPECT_EQ(data(), bytesOf(kThree) + bytesOf(Producto(4, "cuatro", 4)) +
                          bytesOf(Producto(5, "cinco", 5)) + bytesOf(Producto(6, "seis", 6)));
    int syncs = 0;
    bool unsynced = false;
    for (const std::string& event : events) {
      if (event == "write") unsynced = true;
      if (event == "sync") {
        ++syncs;
        unsynced = false;
      }
      if (event == "wait") {
        EXPECT_FALSE(unsynced) << "a product written but not synced while the program waits";
      }
    }
    // The closing copy's come last: its file's, and its folder's where a
    // rename is durable only once its folder is synced.
    EXPECT_EQ(syncs, (typed ? 3 : 1) + (safe_save::platform::kFoldersNeedSync ? 2 : 1));
  }
}

// A write cut short leaves nothing of the record behind, so a later append
// still lands on a record boundary; a script stops at the failure instead of
// taking its next answers as menu choices (2 would delete product 3).
TEST_F(StockDbFaults, AppendCutShortIsCutBackAndTheScriptStops) {
  store(bytesOf(kThree));
  {
    const stock_testing::InjectedFault fault("write", 20);  // half of a record
    EXPECT_EQ(runPiped("1\n4 cuatro 4\n2 tornillo 5\n0\n6\n", 1),
              kChosen + kAskNumber + kAskDesc + kAskStock + "\n" + kCannotSave);
    EXPECT_EQ(errors, why(paths.data));
  }
  EXPECT_EQ(data(), bytesOf(kThree));
  EXPECT_FALSE(copyExists());
  EXPECT_EQ(run("1\n99 nuevo 4\n0\n3\n99\n0\n"),
            kChosen + kAskNumber + kAskDesc + kAskStock + "\n" + kAskNumber + kDone + kChosen +
                kAskSearch + found("nuevo", 4) + kDone + kAskSearch + kDone + kMenu);
  EXPECT_EQ(data(), bytesOf(kThree) + bytesOf(Producto(99, "nuevo", 4)));
}

// The old copy stays exactly as it was whenever the new one cannot be made,
// and nothing else is left behind.
TEST_F(StockDbFaults, CopyThatCannotBeWrittenIsReportedAndStillEnds) {
  const std::string cannotSaveCopy = "No se ha podido guardar el fichero Productos2.dat.\n";
  const std::string oldCopy = bytesOf(Producto(9, "anterior", 9));
  store(bytesOf(kThree));
  support::writeFile(paths.copy, oldCopy);
  namespace steps = safe_save::steps;
  for (const char* step : {steps::kWriteNew, steps::kSyncNew, steps::kRenameOver}) {
    SCOPED_TRACE(step);
    const stock_testing::InjectedFault fault(stock_testing::AtStep{step});
    EXPECT_EQ(run("6\n", 1), kChosen + cannotSaveCopy + kDone);
    EXPECT_EQ(errors, why(paths.copy));
    EXPECT_EQ(runPiped("6\n", 1), kChosen + cannotSaveCopy);
    EXPECT_EQ(errors, why(paths.copy));
  }
  EXPECT_EQ(copy(), oldCopy);
  EXPECT_EQ(support::listDirectory(dir.path()),
            (std::vector<std::string>{"Productos.dat", "Productos2.dat"}));
}

}  // namespace
}  // namespace stockdb
