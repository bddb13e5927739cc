#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "safe_save/file_system.h"
#include "safe_save/new_file.h"
#include "stock/producto.h"

namespace stock {

// The safe saving of files, which the stock files are built on.
namespace fs = ::safe_save;

// A stock file, read and written one whole 40-byte record at a time. One
// class per role:
//
//   RecordReader    reads an existing file in order or from a record on;
//                   opened for update, rewrites one record in place
//                   (stockdb's searches and changes, and every scan)
//   RecordAppender  adds records at the end, creating the file when it is
//                   missing (stockdb's additions)
//   NewRecordFile   writes a whole new file, which replaces the old one only
//                   when committed (stockinit's file, stockdb's copy)
//
// Nothing here knows the dialogue. Every call returns a Status: the
// system's reason, the call that failed and the Stage reached (opening,
// reading, writing). Other results (the end of the file, a record cut off)
// come back through pointer parameters. The programs pick their message by
// the stage; fs::describe() words the reason.
//
// Only regular files are opened: a directory, a FIFO or a device fails, and
// opening never blocks. Misuse (reading a closed file, committing twice) is
// a bug, and stops the program with a message.

using fs::Status;

// Whether `status` is a file that did not exist when it was to be opened
// (and not a name missing later, or on the way).
inline bool noSuchFile(const Status& status) {
  return status.stage() == Status::Stage::kOpening && fs::isMissing(status);
}

// What the reader and the appender share: an existing file, opened for the
// length of one change or one scan, and locked meanwhile.
class LockedRecordFile {
 public:
  using Purpose = fs::Purpose;
  using LockKind = fs::LockKind;

  LockedRecordFile(const LockedRecordFile&) = delete;
  LockedRecordFile& operator=(const LockedRecordFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // Takes an advisory lock on the open file for one change (kExclusive) or
  // one scan (kShared), waiting for other programs as long as needed. When
  // another program has meanwhile replaced the file under its name, the file
  // now at that name is opened in its place (same access) and locked
  // (fs::lockCurrent). Fails when it cannot be locked or opened again; in
  // the second case no file is open any more (isOpen()). Failures are at
  // Stage::kReading, as are unlock()'s.
  Status lock(LockKind kind);
  Status unlock();
  // Makes what was written durable on the device (Stage::kWriting).
  Status sync();
  // Closes the open file, reporting what the system reports. The stage is
  // left to the caller, who knows what closing ends.
  Status close();
  // Which file is open (and when it was made, 0 where the system does not
  // tell), and its length in bytes (Stage::kReading).
  Status identify(fs::FileId* id, std::int64_t* born = nullptr) const;
  Status size(std::int64_t* bytes) const;

 protected:
  LockedRecordFile() = default;
  // Closes a file still open without checking: only for paths that abandon
  // the file anyway. Use close() where the outcome matters.
  ~LockedRecordFile();
  // Opens `path` as `access`, closing any file open before. Failures are at
  // Stage::kOpening: noSuchFile() tells a missing file.
  Status openAs(const std::string& path, Purpose access);
  void closeQuietly();

  int fd_ = -1;
  std::string path_;  // the name the file was opened under
  Purpose access_ = Purpose::kRead;
  // Taken before the file is opened, let go once it is closed.
  fs::ChangeGuard guard_;
};

class RecordReader : public LockedRecordFile {
 public:
  // Opens an existing file to read (kRead) or to rewrite records in place
  // (kUpdate).
  Status open(const std::string& path, Purpose access = Purpose::kRead);

  // Reads the next record into `*rec`, or sets `*atEnd` at the end of the
  // file, also when fewer than 40 bytes are left (they are never handed out
  // as a record). At the end or on a failure `*rec` is unchanged. Failures
  // are at Stage::kReading, as are readBlock()'s.
  Status read(Record* rec, bool* atEnd);
  // Reads up to `max` records at once into `records`, straight from the
  // file: `*count` of them. Fewer than `max` when the file ended first (a
  // partial record at its end is not counted) or on a failure (the records
  // before it are counted). Only where nothing has been read ahead: right
  // after opening or seekRecord.
  Status readBlock(Record* records, std::size_t max, std::size_t* count);

  // Positions at record `index` (0 is the first); nothing is read until
  // the next read.
  void seekRecord(long index);
  // The index of the record the next read or write touches.
  long index() const { return index_; }

  // Writes one record over the one at the current position, in a file
  // opened for update, and hands it to the system; reading goes on after it.
  // Failures are at Stage::kWriting.
  Status writeNow(const Record& rec);

  // As LockedRecordFile::lock(); what was read ahead before is dropped.
  Status lock(LockKind kind);

 private:
  void dropReadAhead();

  long index_ = 0;
  // Records are read a block at a time: readAhead_ holds whole records,
  // from readPos_ on not yet handed out. Once a block comes back short the
  // file has ended (or failed, as readError_ keeps) for this pass.
  // Allocated once, never zero-filled: every byte handed out was read.
  std::unique_ptr<unsigned char[]> readAhead_;
  std::size_t readAheadSize_ = 0;  // the whole records it holds, in bytes
  std::size_t readPos_ = 0;
  bool readEnded_ = false;
  Status readError_;
};

class RecordAppender : public LockedRecordFile {
 public:
  // Opens the file at `path` to add records at its end, creating it when
  // missing: kAppend is the only purpose it takes, and the one a caller
  // that opens readers and appenders alike names.
  Status open(const std::string& path, Purpose purpose = Purpose::kAppend);

  // Appends one record, leaving only whole records behind: a partial record
  // already at the end (left by a failure elsewhere) is cut off first, and
  // so are records of zeros there, which no program writes (a deleted
  // product is numbered 0 but has a description): the mark of an addition
  // a power cut tore, the file's new length kept but not its bytes.
  // `*discardedTail` says so. A write that fails part-way is cut back to
  // where it began. Call it under an exclusive lock, so that no other
  // program appends at the same time. Not durable until sync(). Failures
  // are at Stage::kWriting.
  Status append(const Record& rec, bool* discardedTail);
};

// Whether a new file keeps the contents it replaces as a backup.
enum class Backup { kNone, kKeep };

// A new stock file of whole records (safe_save::NewFile): it replaces the
// old one, or creates it, only once complete and durable; with
// Backup::kKeep the old contents are kept in "<file>.bak", unless they hold
// no product and a backup that holds some exists.
class NewRecordFile {
 public:
  // As safe_save::NewFile::create().
  Status create(const std::string& path, Backup backup = Backup::kNone);
  bool isOpen() const { return file_.isOpen(); }
  // Adds one record, buffered (safe_save::NewFile::write()).
  Status write(const Record& rec);
  Status flush() { return file_.flush(); }
  Status commit() { return file_.commit(); }
  void abandon() { file_.abandon(); }

  // The backup create() keeps of `target`.
  static std::string backupOf(const std::string& target) { return fs::NewFile::backupOf(target); }

 private:
  fs::NewFile file_;
};

// Hands every whole record of the file at `path` to `each`, in order, until
// `each` answers false or the file ends. Each block of records is read with
// the file opened, under a shared lock, then closed; `each` runs between
// blocks, so it may block on a slow reader without holding up a program
// that wants to change the file. A change made meanwhile may show in later
// blocks; every record handed out is whole. Fails at Stage::kOpening only
// when the first opening fails (noSuchFile() for a missing file); at
// Stage::kReading when a read or a later opening fails, after the records
// before it were handed out.
Status scanFile(const std::string& path, const std::function<bool(const Record&)>& each);

// The same scan, handing `each` a whole block of `count` records at a time
// (never an empty one): for callers that go through millions of records.
Status scanBlocks(const std::string& path,
                  const std::function<bool(const Record* records, std::size_t count)>& each);

// Records scanFile reads under one lock: the most it holds in memory
// (80 KB). Each block costs an open, a lock and a close; larger blocks save
// a little of that, but take the peak memory of the programs that list too
// near 4 MiB (bench/stock_bench.sh measures both).
inline constexpr std::size_t kScanBlockRecords = 2048;

// Locks a file for the life of the guard. The file stays open afterwards.
template <typename File>
class FileLock {
 public:
  FileLock(File& file, fs::LockKind kind) : file_(file), status_(file.lock(kind)) {}
  ~FileLock() {
    if (held()) file_.unlock();
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return status_.ok(); }
  // Why the lock could not be taken.
  const Status& status() const { return status_; }

 private:
  File& file_;
  const Status status_;
};

}  // namespace stock
