// Every system call the stock files make, made to fail at every place it is
// made, on every platform: what the user is told is that very failure, named
// by the call, and the files hold what they held or what they were to hold,
// never anything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "safe_save/file_system_platform.h"
#include "stock/record_file.h"
#include "stock/stock_file.h"
#include "testing/record_file_steps.h"
#include "testing/save_promises.h"
#include "testing/stock_testing.h"
#include "testing/testing.h"

namespace stock {
namespace {

using namespace stock_testing;
using stock_testing::Open;
using stock_testing::opened;

const std::string kOlder = numbered(1);  // the backup before the save
const std::string kOld = numbered(2);
const std::string kNew = bytesOf(Producto(9, "nueve", 9)) + bytesOf(Producto(8, "ocho", 8));
const std::string kAbandoned = fs::baseName(abandonedName("p.dat", "abc123"));

std::vector<Record> recordsOf(const std::string& bytes) {
  std::vector<Record> records(bytes.size() / kRecordSize);
  for (std::size_t i = 0; i < records.size(); ++i)
    std::copy_n(bytes.begin() + static_cast<long>(i * kRecordSize), kRecordSize,
                records[i].begin());
  return records;
}

// Saves kNew over kOld as stockinit does (a new file renamed over the old
// one, the old contents kept as the backup), with an abandoned temporary
// file beside them for the save to sweep.
class Save {
 public:
  Save() {
    support::writeFile(path_, kOld);
    support::writeFile(NewRecordFile::backupOf(path_), kOlder);
    support::writeFile(dir_.file(kAbandoned), "x");
  }
  const std::string& path() const { return path_; }
  const support::TempDir& dir() const { return dir_; }

  // Whether the save went through; else `status` says how it failed, and
  // `replaced` whether the file was replaced all the same.
  bool run() {
    NewRecordFile file;
    status = saveRecords(file, path_, recordsOf(kNew), Backup::kKeep);
    replaced = status.stage() == fs::Status::Stage::kMakingDurable;
    return status.ok();
  }

  fs::Status status;
  bool replaced = false;

 private:
  support::TempDir dir_;
  std::string path_ = dir_.file("p.dat");
};

// Whether the names in `folder` are only the data file, its backup and what
// was there before the save: a file whose removal failed may stay (a later
// save sweeps it).
void expectNothingLeft(const support::TempDir& dir, std::string call) {
  for (const std::string& name : support::listDirectory(dir.path())) {
    if (name == "p.dat" || name == "p.dat.bak" || name == kAbandoned) continue;
    EXPECT_EQ(call, "remove") << name << " was left";
  }
}

// Every call of a save and of each change belongs to a named step of it,
// so that a fault can be addressed by the point it hits; and every step
// named is one a save or a change reaches (a failed save's putting back
// the older backup among them).
TEST(SystemCalls, EveryCallOfASaveOrAChangeIsMadeInANamedStep) {
  std::set<std::string> reached, synced;  // the steps reached, those that made durable
  std::vector<std::string> outside;
  std::set<std::string> durable;  // the names of the entries that make durable
  for (const auto entry : fs::kDurabilityCalls) durable.insert((fs::systemCalls().*entry).name);
  const EveryCall hook([&](const char* name) {
    const char* step = fs::Step::current();
    if (step == nullptr)
      outside.push_back(name);
    else
      reached.insert(step);
    if (step != nullptr && durable.count(name) > 0) synced.insert(step);
  });
  {
    Save save;
    EXPECT_TRUE(save.run());
  }
  EXPECT_EQ(outside, std::vector<std::string>{}) << "calls of a save made in no step";
  {
    Save save;
    const InjectedFault refused(AtStep{fs::steps::kRenameOver});
    EXPECT_FALSE(save.run());
  }
  for (const RecordEdit& e : kRecordEdits) {
    support::TempDir dir;
    support::writeFile(dir.file("p.dat"), numbered(3));
    EXPECT_TRUE(makeChange(StockFile(dir.file("p.dat")), e, 2).status.ok()) << e.name;
  }
  {
    support::TempDir dir;  // an addition that makes the file
    const StockFile file(dir.file("p.dat"));
    bool cut = false;
    StockFile::Unsynced unsynced;
    EXPECT_TRUE(file.append(recordOf(Producto(1, "uno", 1)), &cut, &unsynced).ok());
    EXPECT_TRUE(file.sync(&unsynced).ok());
  }
  EXPECT_EQ(outside, std::vector<std::string>{}) << "calls made in no step";
  for (const fs::StepName& each : fs::kSteps) {
    const char* step = each.name;
    // Where a new name is durable with its file, no folder is synced.
    const bool folderSync = std::string(step) == fs::steps::kSyncAfterBackup ||
                            std::string(step) == fs::steps::kSyncAfterRename ||
                            std::string(step) == fs::steps::kSyncNewName;
    if (folderSync && !fs::platform::kFoldersNeedSync) continue;
    // Where a file's lock is kept across the rename, no guard is taken;
    // where it is not, the old file is closed before its backup is made,
    // and the copy made of it is synced instead.
    if (std::string(step) == fs::steps::kGuard && fs::platform::kLockKeptAcrossRename) continue;
    if (std::string(step) == fs::steps::kSyncOld && !fs::platform::kLockKeptAcrossRename) continue;
    EXPECT_EQ(reached.count(step), 1u) << "no save or change reaches «" << step << "»";
  }
  // Each step that makes something durable does it with an entry the
  // power-cut model knows of.
  for (const fs::StepName& each : fs::kSteps) {
    const char* step = each.name;
    if (!each.makesDurable || reached.count(step) == 0) continue;
    EXPECT_EQ(synced.count(step), 1u) << "«" << step << "» makes no call of kDurabilityCalls";
  }
}

// What the guides promise of every failure, checked as for a save stopped
// any other way: the old file or the new one, the older backup back when
// the file was not replaced, nothing else changed.
TEST(SystemCalls, AFailureAnywhereInASaveLeavesTheOldFileOrTheNew) {
  const promises::Save saving{"p.dat", "p.dat.bak", kNew, "", false};
  for (const std::string& call : fs::callNames()) {
    std::unique_ptr<Save> save;
    promises::Names before;
    bool saved = false;
    atEveryPlace(
        call,
        [&] {
          save = std::make_unique<Save>();
          before = promises::snapshot(save->dir().path());
          saved = save->run();
        },
        [&] {
          if (!saved) expectTheInjectedFailure(save->status, call);
          // What the programs say of it: the file it names, and whether it
          // was replaced all the same.
          promises::Run run;
          run.status = saved ? 0 : 1;
          if (!saved) {
            // The dialogue's message names the file on standard output;
            // the reason on standard error names what failed, the file or
            // its folder.
            run.said = "No se ha podido guardar el fichero " + saving.file + ".\nstockinit: " +
                       (save->status.file().empty() ? save->path() : save->status.file()) + ": " +
                       fs::describe(save->status);
          }
          if (save->replaced) run.said += " (puede que aun no este guardado en el disco)";
          promises::Save expected = saving;
          expected.removesNames = call != "remove";
          promises::checkSave(expected, before, promises::snapshot(save->dir().path()), run);
          expectNothingLeft(save->dir(), call);
        });
  }
}

// The stock manager's changes, each with the records before it, after it,
// and what a failure may also leave between. A record is rewritten over
// bytes the file already has, which a full disk cannot cut short: there
// writes fail whole.
struct Change {
  const char* name;
  std::function<fs::Status(const StockFile& file)> change;
  std::string before;
  std::string after;
  std::string between;  // what a failure may also leave
  // Writes fail whole over the record rewritten, and anywhere at the end.
  std::size_t writeStep;
};

// Each change of a record in place, made to product 2 of three, then an
// addition.
const std::vector<Change>& changes() {
  static const std::vector<Change> all = [] {
    const std::string before = numbered(3);
    std::vector<Change> list;
    for (const RecordEdit& e : kRecordEdits) {
      list.push_back({e.name,
                      [&e](const StockFile& f) {
                        const auto [status, outcome] = makeChange(f, e, 2);
                        return status.ok() && outcome != Outcome::kDone ? Status::failure(0)
                                                                        : status;
                      },
                      before, changed(before, e, 1), before, kRecordSize});
    }
    // A partial record at the end is cut off first, and stays cut off.
    list.push_back({"an addition",
                    [](const StockFile& f) {
                      bool discardedTail = false;
                      StockFile::Unsynced unsynced;
                      const Status added =
                          f.append(recordOf(Producto(4, "p", 4)), &discardedTail, &unsynced);
                      return added.ok() ? f.sync(&unsynced) : added;
                    },
                    before + "xyz", numbered(4), before, 1});
    return list;
  }();
  return all;
}

// The stock manager's changes: each is made whole or not at all, and a
// failure is told as the one met.
TEST(SystemCalls, AFailureAnywhereInAChangeLeavesTheRecordsBeforeOrAfter) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    for (const std::string& call : fs::callNames()) {
      support::TempDir dir;
      const std::string path = dir.file("p.dat");
      fs::Status result;
      atEveryPlace(
          call,
          [&] {
            support::writeFile(path, change.before);
            result = change.change(StockFile(path));
          },
          [&] {
            const std::string now = support::readFile(path);
            if (result.ok()) {
              EXPECT_EQ(now, change.after);
            } else {
              expectTheInjectedFailure(result, call);
              // Told as failed, the change may still have been made (a close
              // that fails after it).
              EXPECT_TRUE(now == change.before || now == change.between || now == change.after)
                  << now.size() << " bytes";
            }
          },
          change.writeStep);
    }
  }
}

// A change whose file another program replaced meanwhile, by one that then
// cannot be opened: the change fails, telling why, and closes nothing that
// is not open.
TEST(SystemCalls, AChangeWhoseFileCannotBeOpenedAgainFailsWithItsReason) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(3));
  RecordReader probe;
  const fs::Status gone = probe.open(dir.file("none.dat"));
  ASSERT_EQ(opened(gone), Open::kNotFound);
  fs::Status result;
  {
    // Once opened, the file is no longer at its name, and its name can no
    // longer be opened.
    const InjectedFault moved("inspectPath", 1, InjectedFault::kAlways, gone);
    const InjectedFault refused("open", 1);
    result = StockFile(path).edit(2, blank).status;
  }
  EXPECT_EQ(result.stage(), fs::Status::Stage::kReading);
  expectTheInjectedFailure(result, "open");
  EXPECT_EQ(support::readFile(path), numbered(3));
  EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"p.dat"});
}

// A scan hands out whole records, the ones before a failure, and tells the
// failure as the one met.
TEST(SystemCalls, AFailureAnywhereInAScanIsToldAsTheOneMet) {
  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  support::writeFile(path, numbered(3000));
  for (const std::string& call : fs::callNames()) {
    fs::Status scanned;
    int count = 0;
    bool inOrder = true;
    atEveryPlace(
        call,
        [&] {
          count = 0;
          inOrder = true;
          scanned = scanFile(path, [&](const Record& rec) {
            inOrder = inOrder && recordNumero(rec) == ++count;
            return true;
          });
        },
        [&] {
          EXPECT_TRUE(inOrder);
          if (scanned.ok()) {
            EXPECT_EQ(count, 3000);
          } else {
            expectTheInjectedFailure(scanned, call);
          }
        });
  }
}

// The saves and changes above make every entry of the table, and so make
// each fail at every place it is made: a new entry that none of them makes
// fails here until one does, or until this test names where it is made
// instead.
TEST(SystemCalls, EveryEntryIsMadeByASaveOrAChange) {
  std::set<std::string> made;
  {
    const EveryCall record([&made](const char* name) { made.insert(name); });
    Save().run();
    for (const Change& change : changes()) {
      support::TempDir dir;
      support::writeFile(dir.file("p.dat"), change.before);
      change.change(StockFile(dir.file("p.dat")));
    }
  }
  std::map<std::string, std::string> elsewhere = {
      {"readLink",
       "only through a symbolic link: SystemCalls.AFailureAnywhereInASaveThroughALink"
       "LeavesTheLinkAndTheOldFileOrTheNew (POSIX; Windows reports no links)"},
      {"giveAccess",
       "only for a file with an access list: RecordFile.NewFileKeepsTheOldFilesAccessList "
       "(POSIX where setfacl is, and Windows)"}};
  if (fs::platform::kLockKeptAcrossRename) {
    for (const char* name : {"guard", "release"})
      elsewhere[name] = "only where a file's lock cannot stay on it across its rename (Windows)";
  }
  for (const std::string& name : fs::callNames()) {
    // On Windows a file's list is given wherever it is not all its
    // folder's: rarely on Windows, on every file under Wine, which makes
    // up each file's list from its permission bits. Both are right.
    if (name == "giveAccess" && !fs::platform::kReportsLinks) continue;
    const auto other = elsewhere.find(name);
    if (other != elsewhere.end())
      EXPECT_EQ(made.count(name), 0u) << name << " is made here after all, not " << other->second;
    else
      EXPECT_EQ(made.count(name), 1u) << name << " is made by no save or change: it never fails";
  }
}

}  // namespace
}  // namespace stock
