#include "stock/stock_file.h"

#include <cstdint>
#include <limits>

#include "stock/record_search.h"

namespace stock {

namespace {

template <typename File>
Result failed(Outcome outcome, const File& file) {
  return {outcome, file.status()};
}

template <typename File>
Result openFailed(OpenResult opened, const File& file) {
  return failed(opened == OpenResult::kNotFound ? Outcome::kNoFile : Outcome::kCannotOpen, file);
}

// Writes `rec` over record `index` and makes it durable.
Outcome rewrite(RecordReader& file, long index, const Record& rec) {
  file.seekRecord(index);
  return file.writeNow(rec) && file.sync() ? Outcome::kDone : Outcome::kWriteFailed;
}

}  // namespace

// One change: the file opened as `access` (a File, RecordReader or
// RecordAppender), locked exclusively while `work` runs on it, and closed
// again before the outcome is returned.
template <typename File, typename Work>
Result StockFile::change(Purpose access, Work work) const {
  File file;
  const OpenResult opened = file.open(path_, access);
  if (opened != OpenResult::kOpened) return openFailed(opened, file);
  Outcome outcome = Outcome::kReadFailed;
  {
    const FileLock lock(file, fs::LockKind::kExclusive);
    if (lock.held()) outcome = work(file);
  }
  // A lock that found the file replaced, and could not open the new one,
  // leaves nothing open.
  if (file.isOpen() && !file.close() && outcome == Outcome::kDone) outcome = Outcome::kWriteFailed;
  if (outcome == Outcome::kReadFailed || outcome == Outcome::kWriteFailed)
    return failed(outcome, file);
  return {outcome, {}};
}

namespace {
template <typename File>
Result checkOpening(const std::string& path, fs::Purpose access) {
  File file;
  const OpenResult opened = file.open(path, access);
  if (opened != OpenResult::kOpened) return openFailed(opened, file);
  if (!file.close()) return failed(Outcome::kCannotOpen, file);
  return {};
}
}  // namespace

Result StockFile::check(Purpose access) const {
  return access == Purpose::kAppend ? checkOpening<RecordAppender>(path_, access)
                                    : checkOpening<RecordReader>(path_, access);
}

Found StockFile::find(Purpose access, int numero, long from) const {
  Found found;
  RecordReader file;
  const OpenResult opened = file.open(path_, access);
  if (opened != OpenResult::kOpened) {
    found.result = openFailed(opened, file);
    return found;
  }
  const FileLock lock(file, fs::LockKind::kShared);
  if (!lock.held()) {
    found.result = failed(Outcome::kReadFailed, file);
    return found;
  }
  return findRecord(file, numero, from);
}

Result StockFile::remove(int numero) const {
  return change<RecordReader>(Purpose::kUpdate, [numero](RecordReader& file) {
    const Found found = findRecord(file, numero, 0);
    if (found.result.outcome != Outcome::kDone) return found.result.outcome;
    Record vacio;
    Producto().encodeTo(&vacio);
    return rewrite(file, found.index, vacio);
  });
}

Result StockFile::addUnits(long index, int numero, int received) const {
  return change<RecordReader>(Purpose::kUpdate, [=](RecordReader& file) {
    Record rec;
    file.seekRecord(index);
    const ReadResult got = file.read(&rec);
    if (got == ReadResult::kError) return Outcome::kReadFailed;
    // Another program may have deleted or replaced the record meanwhile.
    if (got == ReadResult::kEnd || recordNumero(rec) != numero) return Outcome::kChanged;
    const std::int64_t exist = std::int64_t{recordExistencias(rec)} + received;
    if (exist > std::numeric_limits<std::int32_t>::max() ||
        exist < std::numeric_limits<std::int32_t>::min())
      return Outcome::kTooMany;
    // Only the stock changes: every other byte of the record stays as read.
    setRecordExistencias(&rec, static_cast<std::int32_t>(exist));
    return rewrite(file, index, rec);
  });
}

Appended StockFile::append(const Record& rec) const {
  Appended appended;
  appended.result = change<RecordAppender>(Purpose::kAppend, [&](RecordAppender& file) {
    return file.append(rec, &appended.discardedTail) ? Outcome::kDone : Outcome::kWriteFailed;
  });
  return appended;
}

Result StockFile::sync() const {
  RecordReader file;
  if (file.open(path_, Purpose::kUpdate) != OpenResult::kOpened || !file.sync() || !file.close())
    return failed(Outcome::kWriteFailed, file);
  return {};
}

Copied StockFile::copyTo(const std::string& copyPath) const {
  RecordReader source;
  if (source.open(path_, Purpose::kRead) == OpenResult::kError)
    return {CopyOutcome::kCannotOpenData, source.status()};  // any earlier copy stays
  NewRecordFile copy;
  if (copy.create(copyPath) != OpenResult::kOpened)
    return {CopyOutcome::kCannotWrite, copy.status()};
  bool written = true;
  ReadResult got = ReadResult::kEnd;
  if (source.isOpen()) {
    {
      // Read under the lock straight into the new file, which never waits
      // on a user.
      const FileLock lock(source, fs::LockKind::kShared);
      if (!lock.held()) got = ReadResult::kError;
      Record rec;
      // Whole 40-byte blocks, so the copy keeps every byte of each record.
      while (lock.held() && (got = source.read(&rec)) == ReadResult::kRecord &&
             recordNumero(rec) != 0) {
        if (!copy.write(rec)) {
          written = false;
          break;
        }
      }
    }
    if (source.isOpen()) source.close();  // only read: nothing of it can be lost
  }
  // On a failure the unfinished copy goes, and the old one stays.
  if (got == ReadResult::kError) return {CopyOutcome::kReadFailed, source.status()};
  if (!written || !copy.commit())
    return {CopyOutcome::kCannotWrite, copy.status(), copy.replaced()};
  return {};
}

}  // namespace stock
