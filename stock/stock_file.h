#pragma once

// The stock manager's work on its files, apart from its words: each
// operation opens the data file, locks it for that one change or search,
// closes it again and returns an outcome, with the system's reason for a
// failure. Nothing here prints or waits for the user; the menu words each
// outcome and chooses what comes next.

#include <string>

#include "stock/file_system.h"
#include "stock/outcome.h"
#include "stock/producto.h"
#include "stock/record_file.h"
#include "stock/record_search.h"

namespace stock {

// What appending a product did.
struct Appended {
  Result result;
  bool discardedTail = false;  // a partial record was first cut off the end
};

// How the closing copy went, and which file a failure belongs to.
enum class CopyOutcome {
  kDone,
  kCannotOpenData,  // the data file exists but cannot be opened: no copy made
  kReadFailed,      // the data file could not be read: the old copy stays
  kCannotWrite,     // the copy could not be written: the old copy stays,
                    // unless `replaced` says otherwise
};
struct Copied {
  CopyOutcome outcome = CopyOutcome::kDone;
  fs::Status why;
  // For kCannotWrite: the copy was replaced, but may not be on the disk
  // yet.
  bool replaced = false;
};

// The data file at `path`, opened only for the length of each operation.
class StockFile {
 public:
  using Purpose = fs::Purpose;

  explicit StockFile(std::string path) : path_(std::move(path)) {}
  // The data file's path, as failures name it.
  const std::string& path() const { return path_; }

  // Whether the file can be opened as `access` needs (kAppend creates it):
  // opened and closed again at once.
  Result check(Purpose access) const;
  // Looks for a record numbered `numero` under a shared lock, as findRecord
  // does from record `from`, with the file opened as `access`.
  Found find(Purpose access, int numero, long from) const;
  // Writes the empty product over the first record numbered `numero` and
  // makes it durable: the search and the change are one change.
  Result remove(int numero) const;
  // Adds `received` units to the stock of record `index`, which the user
  // chose as product `numero`, on the record as it is now (kChanged when it
  // is no longer that product), and makes it durable.
  Result addUnits(long index, int numero, int received) const;
  // Appends one product's record, leaving only whole records behind. Not yet
  // durable: sync() makes the records appended so far so.
  Appended append(const Record& rec) const;
  Result sync() const;
  // Writes the records before the first empty one into a new file that
  // replaces the one at `copyPath` only once complete. With no data file
  // the copy is empty.
  Copied copyTo(const std::string& copyPath) const;

 private:
  template <typename File, typename Work>
  Result change(Purpose access, Work work) const;

  std::string path_;
};

}  // namespace stock
