// The save of a file whose folder may not be written: the file is
// rewritten in place, and whatever fails on the way (a full disk, a read
// error, a signal) it holds its old contents or its new ones, never less.
// Only a user without privileges meets such a folder, so each save runs as
// one (support::unprivileged).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stock/record_file.h"
#include "testing/stock_testing.h"
#include "testing/testing_posix.h"

namespace stock {
namespace {

using namespace stock_testing;

using Call = InjectedFault::Call;

// Contents the file holds before the save and after it, of other sizes.
const std::string kOld = numbered(1000);                                    // 40,000 bytes
const std::string kLonger = bytesOf(Producto(7, "a", 1)) + numbered(2999);  // 120,000
const std::string kShorter = bytesOf(Producto(8, "b", 2));

// Writes `contents`, whole records, into the new file `f`.
bool writeContents(NewRecordFile& f, const std::string& contents) {
  for (std::size_t at = 0; at < contents.size(); at += kRecordSize) {
    Record rec;
    std::copy_n(contents.begin() + static_cast<long>(at), kRecordSize, rec.begin());
    if (!f.write(rec)) return false;
  }
  return true;
}

class RewriteInPlace : public testing::Test {
 protected:
  void SetUp() override {
    support::writeFile(path, kOld);
    for (const std::string& p : {dir.path(), path}) support::giveToUnprivileged(p);
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  }
  void TearDown() override { chmod(dir.path().c_str(), 0755); }

  // Saves `contents` in place as a user without privileges, with `fault`
  // made just before the commit (once the new contents are prepared) and
  // kept until it is over: "saved", or "failed" ("incomplete" when commit()
  // said so) and the file the failure named.
  using Fault = std::function<std::shared_ptr<void>()>;
  std::string save(
      const std::string& contents, const Fault& fault = [] { return nullptr; }) const {
    const std::string file = path;
    return support::unprivileged([file, contents, fault] {
      NewRecordFile f;
      if (f.create(file) != OpenResult::kOpened) return std::string("not created");
      if (!writeContents(f, contents)) return std::string("not written");
      if (!f.flush()) return std::string("not flushed");
      const std::shared_ptr<void> held = fault();
      if (f.commit()) return std::string("saved");
      return std::string(f.incomplete() ? "incomplete " : "failed ") + f.status().file();
    });
  }
  // Which of the contents the file holds, by name.
  std::string holds() const {
    const std::string now = support::readFile(path);
    if (now == kOld) return "old";
    if (now == kLonger) return "longer";
    if (now == kShorter) return "shorter";
    return "other (" + std::to_string(now.size()) + " bytes)";
  }
  // The file is still the same file: rewritten, never replaced.
  void expectSameFile() const {
    struct stat now;
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(support::listDirectory(dir.path()), std::vector<std::string>{"p.dat"});
  }

  support::TempDir dir;
  const std::string path = dir.file("p.dat");
  struct stat before {};
};

TEST_F(RewriteInPlace, WithoutAFaultTheNewContentsAreSaved) {
  EXPECT_EQ(save(kLonger), "saved");
  EXPECT_EQ(holds(), "longer");
  EXPECT_EQ(save(kShorter), "saved");
  EXPECT_EQ(holds(), "shorter");
  EXPECT_EQ(save(kOld), "saved");
  EXPECT_EQ(holds(), "old");
  expectSameFile();
}

// A fault that passes: a write, a read or a sync that fails once, at every
// step of the rewrite in turn (the old contents set aside, the new ones
// written, each sync). The file keeps its old contents, and the failure is
// reported.
TEST_F(RewriteInPlace, AFailureAnywhereLeavesTheOldContents) {
  const struct {
    const char* name;
    Call call;
    std::vector<std::size_t> budgets;  // bytes written or calls made before it
  } faults[] = {
      {"a write", Call::kWrite, {0, 1, 39999, 40000, 40001, 40039, 65536, 80000, 159999}},
      {"a read", Call::kRead, {0, 1, 2}},
      {"a sync", Call::kSync, {0, 1}},
  };
  for (const auto& fault : faults) {
    for (const std::size_t budget : fault.budgets) {
      for (const std::string* contents : {&kLonger, &kShorter}) {
        // What the rewrite writes and reads: the old contents set aside,
        // then the new ones, in blocks of 64 KiB.
        const std::size_t reads = 1 + (contents->size() + 65535) / 65536;
        if ((fault.call == Call::kWrite && budget >= kOld.size() + contents->size()) ||
            (fault.call == Call::kSync && budget >= 2) ||
            (fault.call == Call::kRead && budget >= reads))
          continue;  // past the end of the rewrite: nothing fails
        SCOPED_TRACE(std::string(fault.name) + " after " + std::to_string(budget) + ", " +
                     std::to_string(contents->size()) + " bytes new");
        support::writeFile(path, kOld);
        const Call call = fault.call;
        const std::string result = save(
            *contents, [call, budget] { return std::make_shared<InjectedFault>(call, budget, 1); });
        EXPECT_EQ(result.rfind("failed", 0), 0u) << result;
        EXPECT_EQ(holds(), "old");
      }
    }
  }
  expectSameFile();
}

// A device that keeps failing: the old contents cannot be written back
// either, and commit() says that the file is incomplete.
TEST_F(RewriteInPlace, AFailureThatLastsIsToldAsAnIncompleteFile) {
  EXPECT_EQ(save(kLonger, [] { return std::make_shared<InjectedFault>(Call::kWrite, 50000); }),
            "incomplete ");
}

// A real fault: past a file-size limit, as on a disk that fills up. Room for
// the longer contents cannot be had: the file keeps its old contents.
TEST_F(RewriteInPlace, FullDiskLeavesTheOldContents) {
  for (const unsigned long limit : {40000ul, 50000ul, 100000ul}) {
    SCOPED_TRACE(limit);
    const std::string result =
        save(kLonger, [limit] { return std::make_shared<support::FileSizeLimit>(limit); });
    EXPECT_EQ(result.rfind("failed", 0), 0u) << result;
    EXPECT_EQ(holds(), "old");
  }
  expectSameFile();
}

// The folder for temporary files cannot be used: the failure names it, and
// the file is untouched.
TEST_F(RewriteInPlace, AFolderForTemporaryFilesThatCannotBeUsedIsNamed) {
  const char* saved = std::getenv("TMPDIR");
  const std::string previous = saved != nullptr ? saved : "";
  const std::string missing = dir.file("no-such-folder");
  setenv("TMPDIR", missing.c_str(), 1);
  const std::string file = path;
  const std::string result = support::unprivileged([file] {
    NewRecordFile f;
    const bool opened = f.create(file) == OpenResult::kOpened;
    return (opened ? std::string("opened ") : std::string("refused ")) + f.status().file();
  });
  if (saved != nullptr)
    setenv("TMPDIR", previous.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(result, "refused " + missing);
  EXPECT_EQ(support::readFile(path), kOld);
}

// A signal that ends the program (SIGTERM, which the programs handle; Ctrl-C
// alike) at a different moment of a run of saves each time: it waits until
// the rewrite under way is over, so the file always holds whole contents,
// those of one save or the other.
TEST_F(RewriteInPlace, ASignalAtAnyMomentLeavesWholeContents) {
  const std::string file = path;
  support::terminateAtManyMoments(
      40, true,
      [&file](long i) {
        const std::string& contents = i % 2 == 0 ? kLonger : kShorter;
        NewRecordFile f;
        if (f.create(file) != OpenResult::kOpened) _exit(125);
        if (writeContents(f, contents)) f.commit();
      },
      [this](int round) {
        const std::string now = holds();
        EXPECT_TRUE(now == "longer" || now == "shorter") << "round " << round << ": " << now;
      });
  expectSameFile();
}

}  // namespace
}  // namespace stock
