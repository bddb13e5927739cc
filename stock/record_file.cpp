#include "stock/record_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "stock/temporary_file.h"

namespace stock {

namespace {
fs::SystemCalls& sys() { return fs::systemCalls(); }

// Large enough that long scans and new files make few system calls, small
// enough to keep the programs' memory tiny.
constexpr std::size_t kReadAheadRecords = 1024;
constexpr std::size_t kWriteBufferBytes = 1 << 16;

// Why a name that stands for `kind`, not a regular file, cannot be used as
// one.
fs::Status notRegular(fs::Kind kind) { return fs::notRegular(kind == fs::Kind::kFolder); }

// Stops the program when `used` is false: `what` was called where the
// contract does not allow it, a bug in the caller that no file could cause.
void checkUse(bool used, const char* what) {
  if (used) return;
  std::fprintf(stderr, "error de programación: %s\n", what);
  std::abort();
}

std::int64_t offsetOf(long index) { return static_cast<std::int64_t>(index) * kRecordSize; }

// Reads into `into` until `size` bytes have come or the file ends: how many
// came. `*status` tells why a read failed (the bytes before it are counted).
std::size_t readUpTo(int fd, unsigned char* into, std::size_t size, fs::Status* status) {
  std::size_t got = 0;
  *status = fs::Status();
  while (got < size) {
    std::size_t n = 0;
    *status = sys().read(fd, into + got, size - got, &n);
    if (!status->ok() || n == 0) break;
    got += n;
  }
  return got;
}
}  // namespace

LockedRecordFile::~LockedRecordFile() { closeQuietly(); }

void LockedRecordFile::closeQuietly() {
  if (fd_ >= 0) sys().close(fd_);
  fd_ = -1;
}

bool LockedRecordFile::check(fs::Status status) {
  if (!status.ok()) status_ = status;
  return status.ok();
}

OpenResult LockedRecordFile::openAs(const std::string& path, Purpose access) {
  closeQuietly();
  status_ = fs::Status();
  if (!check(fs::openRegular(path, access, &fd_))) {
    fd_ = -1;
    return fs::isMissing(status_) ? OpenResult::kNotFound : OpenResult::kError;
  }
  path_ = path;
  access_ = access;
  return OpenResult::kOpened;
}

bool LockedRecordFile::lock(LockKind kind) {
  checkUse(isOpen(), "lock() de un fichero que no está abierto");
  return check(fs::lockCurrent(path_, access_, kind, &fd_));
}

bool LockedRecordFile::unlock() {
  checkUse(isOpen(), "unlock() de un fichero que no está abierto");
  return check(sys().unlock(fd_));
}

bool LockedRecordFile::sync() {
  checkUse(isOpen(), "sync() de un fichero que no está abierto");
  return check(sys().sync(fd_));
}

bool LockedRecordFile::close() {
  checkUse(isOpen(), "close() de un fichero que no está abierto");
  const bool closed = check(sys().close(fd_));
  fd_ = -1;
  return closed;
}

OpenResult RecordReader::open(const std::string& path, Purpose access) {
  checkUse(access != Purpose::kAppend, "RecordReader::open() para añadir");
  dropReadAhead();
  index_ = 0;
  return openAs(path, access);
}

ReadResult RecordReader::read(Record* rec) {
  checkUse(isOpen(), "read() de un fichero que no está abierto");
  if (readPos_ == readAheadSize_) {
    if (readEnded_) return readError_ ? ReadResult::kError : ReadResult::kEnd;
    if (!check(sys().seek(fd_, offsetOf(index_)))) return ReadResult::kError;
    constexpr std::size_t kReadAheadBytes = kReadAheadRecords * kRecordSize;
    if (!readAhead_) readAhead_.reset(new unsigned char[kReadAheadBytes]);
    fs::Status status;
    const std::size_t got = readUpTo(fd_, readAhead_.get(), kReadAheadBytes, &status);
    readError_ = !check(status);
    readEnded_ = got < kReadAheadBytes;
    // Bytes that do not make a whole record are never handed out.
    readAheadSize_ = got - got % kRecordSize;
    readPos_ = 0;
    if (readAheadSize_ == 0) return readError_ ? ReadResult::kError : ReadResult::kEnd;
  }
  std::copy_n(readAhead_.get() + readPos_, kRecordSize, rec->begin());
  readPos_ += kRecordSize;
  ++index_;
  return ReadResult::kRecord;
}

ReadResult RecordReader::readBlock(Record* records, std::size_t max, std::size_t* count) {
  static_assert(sizeof(Record) == kRecordSize, "records lie back to back, as in the file");
  checkUse(isOpen(), "readBlock() de un fichero que no está abierto");
  checkUse(readPos_ == readAheadSize_, "readBlock() tras una lectura adelantada");
  *count = 0;
  if (!check(sys().seek(fd_, offsetOf(index_)))) return ReadResult::kError;
  const std::size_t wanted = max * kRecordSize;
  fs::Status status;
  const std::size_t got = readUpTo(fd_, reinterpret_cast<unsigned char*>(records), wanted, &status);
  *count = got / kRecordSize;
  index_ += static_cast<long>(*count);
  if (!check(status)) return ReadResult::kError;
  return got == wanted ? ReadResult::kRecord : ReadResult::kEnd;
}

void RecordReader::dropReadAhead() {
  readAheadSize_ = 0;
  readPos_ = 0;
  readEnded_ = false;
  readError_ = false;
}

void RecordReader::seekRecord(long index) {
  checkUse(isOpen() && index >= 0, "seekRecord() fuera de un fichero abierto");
  dropReadAhead();
  index_ = index;
}

bool RecordReader::writeNow(const Record& rec) {
  checkUse(isOpen() && access_ == Purpose::kUpdate,
           "writeNow() de un fichero que no está abierto para modificar");
  // The file is put where the caller is, past anything read ahead.
  dropReadAhead();
  if (!check(sys().seek(fd_, offsetOf(index_))) ||
      !check(fs::writeAll(fd_, rec.data(), rec.size())))
    return false;
  ++index_;
  return true;
}

bool RecordReader::lock(LockKind kind) {
  if (!LockedRecordFile::lock(kind)) return false;
  // What was read before the lock may have changed since.
  dropReadAhead();
  return true;
}

OpenResult RecordAppender::open(const std::string& path, Purpose purpose) {
  checkUse(purpose == Purpose::kAppend, "RecordAppender::open() sin kAppend");
  return openAs(path, purpose);
}

bool RecordAppender::append(const Record& rec, bool* discardedTail) {
  checkUse(isOpen(), "append() de un fichero que no está abierto");
  *discardedTail = false;
  std::int64_t size = 0;
  if (!check(fs::fileSize(fd_, &size))) return false;
  if (const std::int64_t partial = size % static_cast<std::int64_t>(kRecordSize)) {
    if (!check(sys().truncate(fd_, size - partial))) return false;
    size -= partial;
    *discardedTail = true;
  }
  // Opened for appending: the record goes to the end of the file.
  if (!check(fs::writeAll(fd_, rec.data(), rec.size()))) {
    sys().truncate(fd_, size);  // leave no part of it behind
    return false;
  }
  return true;
}

NewRecordFile::~NewRecordFile() {
  if (isOpen()) abandon();
}

bool NewRecordFile::check(fs::Status status) {
  if (!status.ok()) status_ = status;
  return status.ok();
}

bool NewRecordFile::regularOrMissing(const std::string& path, fs::Kind* kind, fs::FileId* id) {
  fs::Kind own = fs::Kind::kMissing;
  if (kind == nullptr) kind = &own;
  if (!check(fs::kindOf(path, kind, id))) return false;
  if (*kind == fs::Kind::kMissing || *kind == fs::Kind::kRegular) return true;
  status_ = notRegular(*kind);
  return false;
}

OpenResult NewRecordFile::create(const std::string& path, Backup backup) {
  checkUse(!isOpen(), "create() de un fichero nuevo ya empezado");
  status_ = fs::Status();
  replaced_ = false;
  writeBuffer_.clear();
  writeFailed_ = false;
  std::string target;
  if (!check(fs::followLinks(path, &target))) return OpenResult::kError;
  fs::Kind kind = fs::Kind::kMissing;
  fs::FileId id;
  if (!regularOrMissing(target, &kind, &id)) return OpenResult::kError;
  expected_.reset();
  if (target != path && kind == fs::Kind::kRegular) expected_ = id;
  backup_ = backup == Backup::kKeep;
  const std::string keep = backup_ ? backupOf(target) : std::string();
  // Everything that would stop the replacement is asked before anything is
  // made: a file its owner has made read-only stays as it is, and so does a
  // backup; a folder's rules may forbid replacing either.
  if (kind == fs::Kind::kRegular && !check(fs::mayWrite(target))) return OpenResult::kError;
  if (backup_ && !check(fs::mayReplaceBackup(keep))) return OpenResult::kError;
  if (!check(fs::mayReplaceIn(target, keep))) return OpenResult::kError;
  const fs::Status created = fs::createTemporaryBeside(target, &path_, &fd_);
  if (!created.ok()) {
    fd_ = -1;
    if (fs::isDenied(created)) {
      status_ = created.inFolder(fs::folderForMessages(target), fs::Status::Folder::kCannotCreate);
      return OpenResult::kError;
    }
    check(created);
    return fs::isNoDirectory(created) ? OpenResult::kNotFound : OpenResult::kError;
  }
  fs::removeAbandonedTemporaries(target);
  if (backup_) fs::removeAbandonedTemporaries(keep);
  replaces_ = target;
  return OpenResult::kOpened;
}

bool NewRecordFile::write(const Record& rec) {
  checkUse(isOpen(), "write() de un fichero nuevo no empezado");
  if (writeFailed_) return false;
  writeBuffer_.insert(writeBuffer_.end(), rec.begin(), rec.end());
  return writeBuffer_.size() < kWriteBufferBytes || flush();
}

bool NewRecordFile::flush() {
  checkUse(isOpen(), "flush() de un fichero nuevo no empezado");
  if (writeFailed_) return false;
  if (writeBuffer_.empty()) return true;
  const bool written = check(fs::writeAll(fd_, writeBuffer_.data(), writeBuffer_.size()));
  writeBuffer_.clear();
  writeFailed_ = !written;
  return written;
}

bool NewRecordFile::replace() {
  fs::Replacing how;
  if (expected_) how.expected = &*expected_;
  if (backup_) how.backup = backupOf(replaces_);
  // A file with no whole record never takes the place of a backup that has
  // some.
  how.worthKeeping = static_cast<std::int64_t>(kRecordSize);
  // Renamed while still open and locked, so that no other program takes it
  // for an abandoned one in between.
  const bool ok = flush() && check(sys().sync(fd_)) && regularOrMissing(replaces_) &&
                  check(fs::replaceFile(path_, replaces_, how, &replaced_));
  if (ok) replaced_ = false;
  return ok;
}

bool NewRecordFile::commit() {
  checkUse(isOpen(), "commit() de un fichero nuevo no empezado");
  const bool ok = replace();
  // Once renamed, its name is no longer its own to remove.
  close(!ok && !replaced_);
  return ok;
}

void NewRecordFile::abandon() {
  checkUse(isOpen(), "abandon() de un fichero nuevo no empezado");
  close(true);
}

void NewRecordFile::close(bool removeIt) {
  // Removed while still open, and so locked.
  if (removeIt) fs::removeTemporary(path_);
  sys().close(fd_);  // nothing of it matters any more
  fd_ = -1;
  writeBuffer_.clear();
}

Result scanBlocks(const std::string& path,
                  const std::function<bool(const Record* records, std::size_t count)>& each) {
  // Never zero-filled: every record handed out was read.
  const std::unique_ptr<Record[]> block(new Record[kScanBlockRecords]);
  std::size_t count = 0;
  for (long index = 0;; index += static_cast<long>(count)) {
    ReadResult got;
    fs::Status why;
    {
      RecordReader file;
      const OpenResult opened = file.open(path);
      switch (opened) {
        case OpenResult::kOpened:
          break;
        case OpenResult::kNotFound:
          return {index == 0 ? Outcome::kNoFile : Outcome::kReadFailed, file.status()};
        case OpenResult::kError:
          return {index == 0 ? Outcome::kCannotOpen : Outcome::kReadFailed, file.status()};
      }
      count = 0;
      {
        const FileLock lock(file, fs::LockKind::kShared);
        if (lock.held()) {
          file.seekRecord(index);
          got = file.readBlock(block.get(), kScanBlockRecords, &count);
        } else {
          got = ReadResult::kError;
        }
      }
      why = file.status();
    }  // unlocked and closed before anything is handed out
    if (count > 0 && !each(block.get(), count)) return {};
    if (got == ReadResult::kError) return {Outcome::kReadFailed, why};
    if (got == ReadResult::kEnd) return {};
  }
}

Result scanFile(const std::string& path, const std::function<bool(const Record&)>& each) {
  return scanBlocks(path, [&each](const Record* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      if (!each(records[i])) return false;
    return true;
  });
}

}  // namespace stock
