#include "stock/stock_file.h"

#include "stock/record_search.h"

namespace stock {

namespace {

using Stage = Status::Stage;

// Whether two records hold the same product: every byte alike but the
// stock's.
bool sameProduct(const Record& a, const Record& b) {
  for (std::size_t i = 0; i < kRecordSize; ++i)
    if ((i < kExistenciasOffset || i >= kExistenciasOffset + 4) && a[i] != b[i]) return false;
  return true;
}

// Makes `edit` to `rec`, record `index` of `file` as it stands: written
// over it and made durable when the edit is done.
Changed apply(RecordReader& file, long index, Record rec, const Edit& edit) {
  const Outcome outcome = edit(&rec);
  if (outcome != Outcome::kDone) return {Status(), outcome};
  file.seekRecord(index);
  const Status written = fs::inStep(fs::steps::kWriteChange, [&] { return file.writeNow(rec); });
  return {written.ok() ? fs::inStep(fs::steps::kSyncChange, [&] { return file.sync(); }) : written};
}

}  // namespace

template <typename File, typename Work>
Changed StockFile::change(Purpose access, Work work) const {
  const fs::Step step(fs::steps::kChange);
  File file;
  const Status opened = file.open(path_, access);
  if (!opened.ok()) return {opened};
  Changed changed;
  {
    const FileLock lock(file, fs::LockKind::kExclusive);
    changed = lock.held() ? work(file) : Changed{lock.status()};
  }
  // A lock that found the file replaced, and could not open the new one,
  // leaves nothing open. A change made is not kept until the file is
  // closed.
  if (file.isOpen()) {
    const Status closed = file.close();
    if (changed.status.ok() && changed.outcome == Outcome::kDone)
      changed.status = closed.at(Stage::kWriting);
  }
  return changed;
}

namespace {
template <typename File>
Status checkOpening(const std::string& path, fs::Purpose access) {
  File file;
  const Status opened = file.open(path, access);
  return opened.ok() ? file.close().at(Stage::kOpening) : opened;
}
}  // namespace

Status StockFile::check(Purpose access) const {
  return access == Purpose::kAppend ? checkOpening<RecordAppender>(path_, access)
                                    : checkOpening<RecordReader>(path_, access);
}

Status StockFile::find(Purpose access, int numero, long from, std::optional<Found>* found) const {
  const fs::Step step(fs::steps::kSearch);
  found->reset();
  RecordReader file;
  const Status opened = file.open(path_, access);
  if (!opened.ok()) return opened;
  const FileLock lock(file, fs::LockKind::kShared);
  if (!lock.held()) return lock.status();
  Status status = findRecord(file, numero, from, found);
  if (status.ok() && *found) status = file.identify(&(*found)->file, &(*found)->born);
  return status;
}

Changed StockFile::edit(int numero, const Edit& edit) const {
  return change<RecordReader>(Purpose::kUpdate, [&](RecordReader& file) -> Changed {
    std::optional<Found> found;
    const Status searched = findRecord(file, numero, 0, &found);
    if (!searched.ok()) return {searched};
    if (!found) return {searched, Outcome::kNoProduct};
    return apply(file, found->index, found->record, edit);
  });
}

Changed StockFile::edit(const Found& seen, const Edit& edit) const {
  return change<RecordReader>(Purpose::kUpdate, [&](RecordReader& file) -> Changed {
    // Another program may have replaced the file meanwhile (stockinit), or
    // deleted or changed the record: then it is not what the user saw. The
    // file's number alone cannot tell: a new file may get the number of the
    // one it replaced; it is not made at the same moment. The stock may have
    // changed (a restock by another program): the edit adds to it as it is.
    fs::FileId now;
    std::int64_t born = 0;
    const Status identified = file.identify(&now, &born);
    if (!identified.ok()) return {identified};
    if (now != seen.file || born != seen.born) return {identified, Outcome::kChanged};
    Record rec;
    bool atEnd = false;
    file.seekRecord(seen.index);
    const Status read = file.read(&rec, &atEnd);
    if (!read.ok()) return {read};
    if (atEnd || !sameProduct(rec, seen.record)) return {read, Outcome::kChanged};
    return apply(file, seen.index, rec, edit);
  });
}

Status StockFile::append(const Record& rec, bool* discardedTail, Unsynced* unsynced) const {
  *discardedTail = false;
  return change<RecordAppender>(Purpose::kAppend,
                                [&](RecordAppender& file) -> Changed {
                                  fs::FileId id;
                                  std::int64_t size = 0;
                                  Status status = file.identify(&id);
                                  if (status.ok()) status = file.size(&size);
                                  if (status.ok())
                                    status = fs::inStep(fs::steps::kWriteChange, [&] {
                                      return file.append(rec, discardedTail);
                                    });
                                  if (!status.ok()) return {status};
                                  // Another file than the last addition's: that one was replaced,
                                  // and made durable by the save that replaced it.
                                  if (!unsynced->any || unsynced->file != id)
                                    unsynced->newName = false;
                                  unsynced->any = true;
                                  unsynced->file = id;
                                  unsynced->newName = unsynced->newName || size == 0;
                                  return {status};
                                })
      .status;
}

Status StockFile::sync(Unsynced* unsynced) const {
  if (!unsynced->any) return Status();
  const Unsynced what = *unsynced;
  *unsynced = Unsynced();
  const fs::Step step(fs::steps::kChange);
  RecordReader file;
  Status status = file.open(path_, Purpose::kUpdate);
  if (noSuchFile(status)) return Status();  // removed since: nothing of it to keep
  fs::FileId now;
  if (status.ok()) status = file.identify(&now);
  if (status.ok() && now == what.file)
    status = fs::inStep(fs::steps::kSyncChange, [&] { return file.sync(); });
  if (file.isOpen()) {
    const Status closed = file.close().at(Stage::kWriting);
    if (status.ok()) status = closed;
  }
  if (!status.ok() || !what.newName || now != what.file) return status.at(Stage::kWriting);
  return fs::inStep(fs::steps::kSyncNewName, [&] { return fs::syncFolderOf(path_); })
      .at(Stage::kMakingDurable);
}

Status StockFile::copyTo(const std::string& copyPath) const {
  RecordReader source;
  const Status opened = source.open(path_, Purpose::kRead);
  if (!opened.ok() && !noSuchFile(opened)) return opened;  // any earlier copy stays
  NewRecordFile copy;
  Status status = copy.create(copyPath);
  if (!status.ok()) return status;
  if (source.isOpen()) {
    {
      // Read under the lock straight into the new file, which never waits
      // on a user.
      const FileLock lock(source, fs::LockKind::kShared);
      status = lock.status();
      Record rec;
      bool atEnd = false;
      // Whole 40-byte blocks, so the copy keeps every byte of each record.
      while (status.ok() && (status = source.read(&rec, &atEnd)).ok() && !atEnd &&
             recordNumero(rec) != 0)
        status = copy.write(rec);
    }
    if (source.isOpen()) source.close();  // only read: nothing of it can be lost
  }
  // On a failure the unfinished copy goes, and the old one stays.
  return status.ok() ? copy.commit() : status;
}

}  // namespace stock
