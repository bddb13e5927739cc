// stockinit's save stopped between its steps on Windows: at each system call
// it makes, in turn, the process running it either ends at once
// (TerminateProcess, as the Task Manager ends a program), or waits there
// while another program acts on the same folder: a second stockinit, or
// stockdb adding a product or making each of its changes of one. After
// each, the files hold old or new contents; the contents a save replaces
// are under Productos.dat or Productos.dat.bak; no other name changed;
// what the other program did is in one of the two files, as it would be
// had it run before the save or after it, never lost; and the next save
// leaves nothing but the stock files behind.
//
// The other program runs to its end, or until it waits for the file's
// guard, which the save holds at that step: its call hook signals an event
// the save waits for before it goes on. A save that holds the guard once it
// has begun replacing the file (its second guard) must see every change
// the other program makes land after it, in the new file.
//
// Both processes are this test program itself, started again with what to
// do in their environment (SaveStepsChild.Run and SaveStepsOther.Run below).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "safe_save/temporary_file.h"
#include "stock/stock_file.h"
#include "stockinit/initializer.h"
#include "testing/save_promises.h"
#include "testing/stock_testing.h"
#include "testing/testing.h"
#include "testing/testing_windows.h"
#include "utf16/utf16.h"

namespace {

using stock::Producto;
using stock_testing::bytesOf;
namespace fs = safe_save;

const std::string kOlder = bytesOf(Producto(9, "anterior", 9));
const std::string kOld = bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 2)});
const std::string kNew = bytesOf({Producto(2, "dos", 20), Producto(7, "siete", 7)});
const char kScript[] = "2 dos 20\n7 siete 7\n0\n";
const std::string kOther = bytesOf(Producto(5, "otro", 5));  // the other stockinit's
const char kOtherScript[] = "5 otro 5\n0\n";

// What happens at the chosen step: the save ends at once, or another
// program acts: a second stockinit, stockdb adding a product, or stockdb
// making one of its changes of a record in place (stock::kRecordEdits, in
// order from kFirstEdit on).
enum Action : int { kKill, kStockinit, kAddition, kFirstEdit };

// Every action, in the order they are explored.
std::vector<int> actions() {
  std::vector<int> all = {kKill, kStockinit, kAddition};
  for (std::size_t i = 0; i < std::size(stock::kRecordEdits); ++i)
    all.push_back(kFirstEdit + static_cast<int>(i));
  return all;
}

// The change of a record in place `action` makes, or null.
const stock::RecordEdit* editOf(int action) {
  return action >= kFirstEdit ? &stock::kRecordEdits[action - kFirstEdit] : nullptr;
}

std::string nameOf(int action) {
  switch (action) {
    case kKill:
      return "ended at once";
    case kStockinit:
      return "another stockinit";
    case kAddition:
      return "stockdb adds a product";
    default:
      return std::string("stockdb makes ") + editOf(action)->name;
  }
}

// The environment each process is started with.
const char kDirVariable[] = "CONSOLA_STEPS_DIR";
const char kStepVariable[] = "CONSOLA_STEPS_AT";
const char kActionVariable[] = "CONSOLA_STEPS_ACTION";
const char kReportVariable[] = "CONSOLA_STEPS_REPORT";
const char kOtherVariable[] = "CONSOLA_OTHER_ACTION";
const char kEventVariable[] = "CONSOLA_OTHER_EVENT";
const char kResultVariable[] = "CONSOLA_OTHER_RESULT";

void setVariable(const char* name, const std::string& value) {
  SetEnvironmentVariableW(utf16::widen(name).c_str(), utf16::widen(value).c_str());
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string thisProgram() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  return utf16::narrow(std::wstring(path, length).c_str());
}

std::optional<std::string> contentsOf(const std::string& path) {
  if (GetFileAttributesW(utf16::widen(path).c_str()) == INVALID_FILE_ATTRIBUTES)
    return std::nullopt;
  return support::readFile(path);
}

// Runs stockinit in `dir` on `script`: its status, and what it wrote to
// standard error in `*said`.
int save(const std::string& dir, const char* script, std::string* said = nullptr) {
  std::istringstream in(script);
  std::ostringstream out, err;
  const int status = stockinit::runInitializer(in, out, err, support::recordingScreen(out),
                                               dir + "/Productos.dat");
  if (said != nullptr) *said = err.str();
  return status;
}

// What the other program leaves in the old file or the new one: the
// product added, or its change made to product 2.
std::string changed(const std::string& bytes, int action) {
  if (action == kAddition) return bytes + kOther;
  if (const stock::RecordEdit* edit = editOf(action))
    return stock_testing::changed(bytes, *edit, bytes == kOld ? 1 : 0);
  return bytes;
}

// The other program: acts once on the folder, signals the event at its
// first wait for a file's guard, and writes its status ("0" when done) to
// the result file.
TEST(SaveStepsOther, Run) {
  const std::string action = variable(kOtherVariable);
  if (action.empty()) GTEST_SKIP() << "only run by SaveSteps.StockinitAtEachCall";
  const std::string dir = variable(kDirVariable);
  const HANDLE event =
      OpenEventW(EVENT_MODIFY_STATE, FALSE, utf16::widen(variable(kEventVariable)).c_str());
  const stock_testing::EveryCall hook([&](const char* name) {
    if (std::string(name) == "guard" && event != nullptr) SetEvent(event);
  });
  const stock::StockFile file(dir + "/Productos.dat");
  std::string result;
  stock::Outcome outcome = stock::Outcome::kDone;
  fs::Status status;
  const int chosen = std::atoi(action.c_str());
  if (chosen == kStockinit) {
    std::string said;
    result = std::to_string(save(dir, kOtherScript, &said));
    if (result != "0") result += " " + said;
  } else if (chosen == kAddition) {
    bool cut = false;
    stock::StockFile::Unsynced unsynced;
    status = file.append(stock_testing::recordOf(Producto(5, "otro", 5)), &cut, &unsynced);
    if (status.ok()) status = file.sync(&unsynced);
  } else if (const stock::RecordEdit* edit = editOf(chosen)) {
    const stock::Changed changed = stock_testing::makeChange(file, *edit, 2);
    status = changed.status;
    outcome = changed.outcome;
  }
  if (result.empty()) {
    result = !status.ok()                          ? fs::describe(status)
             : outcome == stock::Outcome::kDone    ? "0"
             : outcome == stock::Outcome::kChanged ? "changed"
                                                   : "not done";
  }
  support::writeFile(variable(kResultVariable), result);
  if (event != nullptr) CloseHandle(event);
}

// How the save's process met the other program, as it reports it: whether
// it held a file's guard at that step, and whether its save had begun to
// replace the file (its second guard taken) by then.
struct Report {
  long calls = -1;     // the calls the save made (-1: it never got to the end)
  int status = -1;     // its exit status as the dialogue gave it
  bool held = false;   // a guard held at the step
  bool begun = false;  // the replacement begun at the step
  // When counted, each call: its entry of the table and the point of the
  // save it belongs to (safe_save::Step), tab-separated, as traces name it.
  std::string points;
  std::string other;  // the other program's result, or why there is none

  // The point of call `at`, counted from 1.
  std::string point(long at) const {
    std::istringstream each(points);
    std::string point;
    for (long i = 1; std::getline(each, point, '\t'); ++i)
      if (i == at) return point;
    return "after the last call";
  }
};

// The save: runs stockinit in the folder and, at the call it is given,
// ends at once or starts the other program there.
TEST(SaveStepsChild, Run) {
  const std::string dir = variable(kDirVariable);
  if (dir.empty()) GTEST_SKIP() << "only run by SaveSteps.StockinitAtEachCall";
  const long at = std::atol(variable(kStepVariable).c_str());
  const int action = std::atoi(variable(kActionVariable).c_str());
  const std::string eventName = "Local\\consola-es-steps-" + std::to_string(GetCurrentProcessId());
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, utf16::widen(eventName).c_str());
  ASSERT_NE(event, nullptr);
  Report report;
  long calls = 0;
  int depth = 0, entered = 0;
  PROCESS_INFORMATION other = {};
  {
    const stock_testing::EveryCall hook([&](const char* name) {
      const std::string call = name;
      const char* within = safe_save::Step::current();
      if (at == 0) report.points += call + " in " + (within != nullptr ? within : "no step") + "\t";
      if (++calls == at) {
        if (action == kKill) TerminateProcess(GetCurrentProcess(), 137);
        report.held = depth > 0;
        report.begun = entered >= 2;
        setVariable(kOtherVariable, std::to_string(action));
        setVariable(kEventVariable, eventName);
        if (!support::startAlone({thisProgram(), "--gtest_filter=SaveStepsOther.Run"}, dir,
                                 &other)) {
          other.hProcess = nullptr;
          report.other = "not started: error " + std::to_string(GetLastError());
        } else {
          // Held: until it waits for the guard; else until it ends.
          const HANDLE waits[] = {other.hProcess, event};
          const DWORD waited = WaitForMultipleObjects(report.held ? 2 : 1, waits, FALSE, 120000);
          if (waited == WAIT_TIMEOUT) report.other = "never ended nor waited";
        }
      }
      // A guard counts once taken (the call after it), and until let go.
      if (call == "guard") ++depth, ++entered;
      if (call == "release") --depth;
    });
    report.status = save(dir, kScript);
  }
  report.calls = calls;
  if (other.hProcess != nullptr) {
    if (WaitForSingleObject(other.hProcess, 120000) == WAIT_TIMEOUT) {
      report.other = "never ended";
      TerminateProcess(other.hProcess, 1);
    } else if (report.other.empty()) {
      report.other = support::readFile(variable(kResultVariable));
    }
    CloseHandle(other.hThread);
    CloseHandle(other.hProcess);
  }
  CloseHandle(event);
  support::writeFile(variable(kReportVariable),
                     std::to_string(report.calls) + "\n" + std::to_string(report.status) + "\n" +
                         (report.held ? "1" : "0") + "\n" + (report.begun ? "1" : "0") + "\n" +
                         report.points + "\n" + report.other);
}

// Lays the folder out: the data file, its backup, another program's file.
void lay(const std::string& dir) {
  for (const std::string& name : support::listDirectory(dir))
    DeleteFileW(utf16::widen(dir + "/" + name).c_str());
  support::writeFile(dir + "/Productos.dat", kOld);
  support::writeFile(dir + "/Productos.dat.bak", kOlder);
  support::writeFile(dir + "/otro.txt", "de otro programa");
}

// Runs the save in `dir`, doing `action` at call `at` (0: none): its exit
// status and what it reported (nothing when it was ended).
std::pair<int, std::optional<Report>> runChild(const std::string& dir, long at, int action,
                                               const std::string& scratch) {
  const std::string reportFile = scratch + "/informe", resultFile = scratch + "/resultado";
  std::remove(reportFile.c_str());
  std::remove(resultFile.c_str());
  setVariable(kDirVariable, dir);
  setVariable(kStepVariable, std::to_string(at));
  setVariable(kActionVariable, std::to_string(action));
  setVariable(kReportVariable, reportFile);
  setVariable(kResultVariable, resultFile);
  const auto result = support::runCommand({thisProgram(), "--gtest_filter=SaveStepsChild.Run"}, "",
                                          dir, std::chrono::seconds(300));
  SetEnvironmentVariableW(utf16::widen(kDirVariable).c_str(), nullptr);
  const std::optional<std::string> text = contentsOf(reportFile);
  if (!text) return {result.exitStatus, std::nullopt};
  std::istringstream lines(*text);
  Report report;
  std::string held, begun;
  lines >> report.calls >> report.status >> held >> begun;
  lines.ignore(1);
  std::getline(lines, report.points);
  std::getline(lines, report.other, '\0');
  report.held = held == "1";
  report.begun = begun == "1";
  return {result.exitStatus, report};
}

// What a save ended at once leaves, as the guides promise it: the old
// contents or the new, the contents replaced under one name or the other,
// and, once the next save has swept, the older backup back in its place.
void checkKilled(const std::string& dir, const promises::Names& before) {
  const promises::Save saving{"Productos.dat", "Productos.dat.bak", kNew, "", false};
  promises::Run run;
  run.interrupted = true;
  const promises::Names after = promises::snapshot(dir);
  promises::checkSave(saving, before, after, run);
  EXPECT_EQ(save(dir, ""), 1);  // its input ends before its 0: it sweeps, and stops
  promises::checkSwept(saving, before, after, promises::snapshot(dir));
}

// What a save and the other program leave: the state of the other program
// run before the save, or after it. Before, when the save held no guard
// and had not begun to replace the file; after, once it had; either, when
// the other program waited for the guard the save takes at its start.
void checkBoth(int action, const Report& report, const std::optional<std::string>& data,
               const std::optional<std::string>& backup) {
  EXPECT_EQ(report.status, 0);
  const bool stockinit = action == kStockinit;
  const std::string beforeData = kNew;
  const std::string beforeBackup = stockinit ? kOther : changed(kOld, action);
  const std::string afterData = stockinit ? kOther : changed(kNew, action);
  const std::string afterBackup = stockinit ? kNew : kOld;
  const bool before = data == beforeData && backup == beforeBackup;
  const bool after = data == afterData && backup == afterBackup;
  // A change to the record the user saw, between whose search and change
  // the file was replaced, says so and changes nothing.
  const stock::RecordEdit* edit = editOf(action);
  const bool unchanged = edit != nullptr && edit->target == stock::Target::kSeen &&
                         report.other == "changed" && data == kNew && backup == kOld;
  if (report.begun) {
    EXPECT_TRUE(after) << "the other program's work did not wait for the save";
  } else if (!report.held) {
    EXPECT_TRUE(before) << "the other program's work is not in the file replaced";
  } else {
    EXPECT_TRUE(before || after || unchanged);
  }
  EXPECT_TRUE(report.other == "0" || unchanged) << report.other;
}

TEST(SaveSteps, StockinitAtEachCall) {
  support::TempDir base;
  const std::string dir = base.file("tienda");
  CreateDirectoryW(utf16::widen(dir).c_str(), nullptr);
  lay(dir);
  const auto [status, counted] = runChild(dir, 0, kKill, base.path());
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(counted);
  const long steps = counted->calls;
  ASSERT_GT(steps, 0);
  for (const int action : actions()) {
    long waited = 0;
    for (long at = 1; at <= steps; ++at) {
      SCOPED_TRACE(nameOf(action) + " at call " + std::to_string(at) + " of " +
                   std::to_string(steps) + " (" + counted->point(at) + ")");
      lay(dir);
      const promises::Names before = promises::snapshot(dir);
      const auto [ended, report] = runChild(dir, at, action, base.path());
      const auto data = contentsOf(dir + "/Productos.dat");
      const auto backup = contentsOf(dir + "/Productos.dat.bak");
      if (action == kKill) {
        EXPECT_EQ(ended, 137);
        checkKilled(dir, before);
      } else {
        EXPECT_EQ(ended, 0);
        ASSERT_TRUE(report);
        checkBoth(action, *report, data, backup);
        if (report->held) ++waited;
      }
      for (const std::string& name : support::listDirectory(dir)) {
        const bool stock = name == "Productos.dat" || name == "Productos.dat.bak" ||
                           fs::isTemporaryName(name, "Productos.dat") ||
                           fs::isTemporaryName(name, "Productos.dat.bak");
        EXPECT_TRUE(stock || name == "otro.txt") << name;
      }
      EXPECT_EQ(support::readFile(dir + "/otro.txt"), "de otro programa");
      // The next save sweeps what an end left.
      EXPECT_EQ(save(dir, kScript), 0);
      EXPECT_EQ(support::listDirectory(dir),
                (std::vector<std::string>{"Productos.dat", "Productos.dat.bak", "otro.txt"}));
      if (HasFailure()) return;
    }
    std::printf("stockinit's save, %ld calls: %s at each (waited for at %ld)\n", steps,
                nameOf(action).c_str(), waited);
  }
}

}  // namespace
