#pragma once

// The stock manager's work on its files, apart from its words: each
// operation opens the data file, locks it for that one change or search,
// closes it again and returns its Status, with what it decided beside it.
// Nothing here prints or waits for the user; the menu words each outcome
// and chooses what comes next.

#include <optional>
#include <string>

#include "safe_save/file_system.h"
#include "stock/outcome.h"
#include "stock/producto.h"
#include "stock/record_edit.h"
#include "stock/record_file.h"
#include "stock/record_search.h"

namespace stock {

// What a change of a record did, in one value, so that nobody reads its
// outcome before the change has decided it: the change's Status and, when
// that is a success, the Outcome it decided (kDone for a failure).
struct Changed {
  Status status;
  Outcome outcome = Outcome::kDone;
};

// The data file at `path`, opened only for the length of each operation.
class StockFile {
 public:
  using Purpose = fs::Purpose;

  explicit StockFile(std::string path) : path_(std::move(path)) {}
  // The data file's path, as failures name it.
  const std::string& path() const { return path_; }

  // Whether the file can be opened as `access` needs (kAppend creates it):
  // opened and closed again at once. Every failure is at Stage::kOpening.
  Status check(Purpose access) const;
  // Looks for a record numbered `numero` under a shared lock, as findRecord
  // does from record `from`, with the file opened as `access`.
  Status find(Purpose access, int numero, long from, std::optional<Found>* found) const;
  // Makes `edit` to the first record numbered `numero`, found under the
  // same lock, and makes it durable. The outcome is the edit's, or
  // kNoProduct when no record has that number.
  Changed edit(int numero, const Edit& edit) const;
  // Makes `edit` to the record the user saw, `seen` (found by find()), as
  // it is now, and makes it durable. The outcome is the edit's, or kChanged
  // when the file is no longer the one it was found in or the record no
  // longer that product (every byte of it but its stock, which another
  // program may have changed since: the edit applies to it as it is).
  Changed edit(const Found& seen, const Edit& edit) const;
  // What additions have written and not yet made durable, kept by the
  // caller from one addition to the next: the file they went to, and
  // whether its name may be new (the first of them found it empty).
  struct Unsynced {
    bool any = false;
    fs::FileId file;
    bool newName = false;
  };
  // Appends one product's record, leaving only whole records behind
  // (RecordAppender::append), and adds it to `*unsynced`: it is not yet
  // durable.
  Status append(const Record& rec, bool* discardedTail, Unsynced* unsynced) const;
  // Makes the additions in `*unsynced` durable, then empties it: one sync
  // covers any number of them. The file is synced only while it is still
  // the one they were written to: a save that replaced it meanwhile made
  // it durable before keeping it as its backup. A failure to sync the
  // folder, which makes a new name durable, is at Stage::kMakingDurable:
  // the products are in the file, not yet confirmed on the disk.
  Status sync(Unsynced* unsynced) const;
  // Writes the records before the first empty one into a new file that
  // replaces the one at `copyPath` only once complete. With no data file
  // the copy is empty. A failure at Stage::kOpening or kReading is the data
  // file's (no copy made, the old one stays); at kWriting or kMakingDurable
  // the copy's (NewRecordFile::commit()).
  Status copyTo(const std::string& copyPath) const;

 private:
  // One change: the file opened as `access`, locked exclusively while
  // `work` runs on it (and returns what it did), and closed again.
  template <typename File, typename Work>
  Changed change(Purpose access, Work work) const;

  std::string path_;
};

}  // namespace stock
