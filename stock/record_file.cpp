#include "stock/record_file.h"

#include <algorithm>

#include "stock/in_place_rewrite.h"
#include "stock/temporary_file.h"

namespace stock {

namespace {
// Large enough that long scans and copies make few system calls, small
// enough to keep the programs' memory tiny.
constexpr std::size_t kReadAheadRecords = 1024;
constexpr std::size_t kWriteBufferBytes = 1 << 16;

// Why a name that stands for `kind`, not a regular file, cannot be used as
// one.
fs::Status notRegular(fs::Kind kind) { return fs::notRegular(kind == fs::Kind::kFolder); }

std::int64_t offsetOf(long index) { return static_cast<std::int64_t>(index) * kRecordSize; }

// Reads into `into` until `size` bytes have come or the file ends: how many
// came. `*status` tells why a read failed (the bytes before it are counted).
std::size_t readUpTo(int fd, unsigned char* into, std::size_t size, fs::Status* status) {
  std::size_t got = 0;
  *status = fs::Status();
  while (got < size) {
    std::size_t n = 0;
    *status = fs::readSome(fd, into + got, size - got, &n);
    if (!status->ok() || n == 0) break;
    got += n;
  }
  return got;
}
}  // namespace

RecordFile::~RecordFile() { closeQuietly(); }

void RecordFile::closeQuietly() {
  // A new file that was never committed goes (removed while still locked,
  // so no other program's cleaner races this one), and the old one stays.
  if (!replaces_.empty() && !inPlace_) fs::removeTemporary(path_);
  replaces_.clear();
  if (fd_ >= 0) fs::closeFile(fd_);
  fd_ = -1;
  inPlace_ = false;
  writeBuffer_.clear();
  writeFailed_ = false;
  dropReadAhead();
}

bool RecordFile::check(fs::Status status) {
  if (!status.ok()) status_ = status;
  return status.ok();
}

bool RecordFile::regularOrMissing(const std::string& path) {
  fs::Kind kind = fs::Kind::kMissing;
  if (!check(fs::kindOf(path, &kind))) return false;
  if (kind == fs::Kind::kMissing || kind == fs::Kind::kRegular) return true;
  status_ = notRegular(kind);
  return false;
}

RecordFile::OpenResult RecordFile::open(const std::string& path, Access access) {
  closeQuietly();
  status_ = fs::Status();
  if (!check(fs::openRegular(path, access, &fd_))) {
    fd_ = -1;
    return fs::isMissing(status_) ? OpenResult::kNotFound : OpenResult::kError;
  }
  path_ = path;
  access_ = access;
  index_ = 0;
  return OpenResult::kOpened;
}

RecordFile::OpenResult RecordFile::create(const std::string& path, bool backup) {
  closeQuietly();
  status_ = fs::Status();
  replaced_ = false;
  incomplete_ = false;
  std::string target;
  if (!check(fs::followLinks(path, &target))) return OpenResult::kError;
  fs::Kind kind = fs::Kind::kMissing;
  if (!check(fs::kindOf(target, &kind))) return OpenResult::kError;
  expectsFile_ = target != path && kind == fs::Kind::kRegular;
  if (expectsFile_ && !check(fs::identify(target, &expected_))) return OpenResult::kError;
  if (kind == fs::Kind::kFolder || kind == fs::Kind::kOther) {
    status_ = notRegular(kind);
    return OpenResult::kError;
  }
  // A file its owner has made read-only stays as it is.
  if (kind == fs::Kind::kRegular && !check(fs::mayWrite(target))) return OpenResult::kError;
  const fs::Status created = fs::createTemporaryBeside(target, &path_, &fd_);
  if (created.ok()) {
    fs::removeAbandonedTemporaries(target);
    if (backup) fs::removeAbandonedTemporaries(backupOf(target));
  } else if (fs::isDenied(created) && kind == fs::Kind::kRegular) {
    // No new name can be made beside it, but the file itself may be
    // written: rewrite it in place once the new contents are complete.
    if (!check(fs::createAnonymous(&fd_))) {
      fd_ = -1;
      return OpenResult::kError;
    }
    path_ = target;
    inPlace_ = true;
  } else {
    check(created);
    fd_ = -1;
    return fs::isNoDirectory(created) ? OpenResult::kNotFound : OpenResult::kError;
  }
  replaces_ = target;
  backup_ = backup && !inPlace_;
  access_ = Access::kUpdate;
  index_ = 0;
  return OpenResult::kOpened;
}

bool RecordFile::commit() {
  if (fd_ < 0 || replaces_.empty()) return false;
  bool ok;
  if (inPlace_) {
    ok = flush() && check(fs::rewriteInPlace(fd_, replaces_, &incomplete_));
  } else {
    fs::Replacing how;
    if (expectsFile_) how.expected = &expected_;
    if (backup_) how.backup = backupOf(replaces_);
    // Renamed while still open and locked, so that no other program takes it
    // for an abandoned one in between.
    ok = sync() && regularOrMissing(replaces_) &&
         check(fs::replaceFile(path_, replaces_, how, &replaced_));
    if (ok) replaced_ = false;
    // Renamed: its name is no longer its own to remove.
    if (ok || replaced_) replaces_.clear();
  }
  closeQuietly();  // removes the new file if it did not replace the old one
  return ok;
}

RecordFile::ReadResult RecordFile::read(Record* rec) {
  if (fd_ < 0 || !flush()) return ReadResult::kError;
  if (readPos_ == readAheadSize_) {
    if (readEnded_) return readError_ ? ReadResult::kError : ReadResult::kEnd;
    if (!check(fs::seekTo(fd_, offsetOf(index_)))) return ReadResult::kError;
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

RecordFile::ReadResult RecordFile::readBlock(Record* records, std::size_t max, std::size_t* count) {
  static_assert(sizeof(Record) == kRecordSize, "records lie back to back, as in the file");
  *count = 0;
  if (fd_ < 0 || !flush() || readPos_ != readAheadSize_ ||
      !check(fs::seekTo(fd_, offsetOf(index_))))
    return ReadResult::kError;
  const std::size_t wanted = max * kRecordSize;
  fs::Status status;
  const std::size_t got = readUpTo(fd_, reinterpret_cast<unsigned char*>(records), wanted, &status);
  *count = got / kRecordSize;
  index_ += static_cast<long>(*count);
  if (!check(status)) return ReadResult::kError;
  return got == wanted ? ReadResult::kRecord : ReadResult::kEnd;
}

void RecordFile::dropReadAhead() {
  readAheadSize_ = 0;
  readPos_ = 0;
  readEnded_ = false;
  readError_ = false;
}

bool RecordFile::write(const Record& rec) {
  if (fd_ < 0 || writeFailed_) return false;
  if (writeBuffer_.empty()) {
    // The first record of a run of writes: put the file where the caller is.
    dropReadAhead();
    if (!check(fs::seekTo(fd_, offsetOf(index_)))) return false;
  }
  writeBuffer_.insert(writeBuffer_.end(), rec.begin(), rec.end());
  ++index_;
  return writeBuffer_.size() < kWriteBufferBytes || flush();
}

bool RecordFile::writeNow(const Record& rec) { return write(rec) && flush(); }

bool RecordFile::flush() {
  if (writeFailed_) return false;
  if (writeBuffer_.empty()) return true;
  const bool written = check(fs::writeAll(fd_, writeBuffer_.data(), writeBuffer_.size()));
  writeBuffer_.clear();
  writeFailed_ = !written;
  return written;
}

bool RecordFile::append(const Record& rec, bool* discardedTail) {
  *discardedTail = false;
  if (fd_ < 0 || access_ != Access::kAppend || !flush()) return false;
  dropReadAhead();
  std::int64_t size = 0;
  if (!check(fs::fileSize(fd_, &size))) return false;
  if (const std::int64_t partial = size % static_cast<std::int64_t>(kRecordSize)) {
    if (!check(fs::truncateTo(fd_, size - partial))) return false;
    size -= partial;
    *discardedTail = true;
  }
  // Opened for appending: the record goes to the end of the file.
  if (!check(fs::writeAll(fd_, rec.data(), rec.size()))) {
    fs::truncateTo(fd_, size);  // leave no part of it behind
    return false;
  }
  index_ = static_cast<long>(size / static_cast<std::int64_t>(kRecordSize)) + 1;
  return true;
}

bool RecordFile::seekRecord(long index) {
  if (fd_ < 0 || index < 0 || !flush()) return false;
  dropReadAhead();
  index_ = index;
  return true;
}

bool RecordFile::lock(LockKind kind) {
  if (fd_ < 0 || !flush()) return false;
  if (!replaces_.empty()) return true;
  if (!check(fs::lockCurrent(path_, access_, kind, &fd_))) return false;
  // What was read before the lock may have changed since.
  dropReadAhead();
  return true;
}

bool RecordFile::unlock() {
  if (fd_ < 0) return false;
  const bool flushed = flush();
  if (!replaces_.empty()) return flushed;  // a new file keeps its own lock
  return check(fs::unlockFile(fd_)) && flushed;
}

bool RecordFile::sync() { return fd_ >= 0 && flush() && check(fs::syncFile(fd_)); }

bool RecordFile::close() {
  if (fd_ < 0) return true;
  if (!replaces_.empty()) {
    closeQuietly();  // a new file never committed is abandoned
    return true;
  }
  const bool ok = closeDescriptor();
  closeQuietly();
  return ok;
}

bool RecordFile::closeDescriptor() {
  const bool flushed = flush();
  const bool closed = check(fs::closeFile(fd_));
  fd_ = -1;
  return flushed && closed;
}

ScanResult scanBlocks(const std::string& path,
                      const std::function<bool(const Record* records, std::size_t count)>& each,
                      fs::Status* why) {
  // Never zero-filled: every record handed out was read.
  const std::unique_ptr<Record[]> block(new Record[kScanBlockRecords]);
  std::size_t count = 0;
  fs::Status ignored;
  if (why == nullptr) why = &ignored;
  for (long index = 0;; index += static_cast<long>(count)) {
    RecordFile::ReadResult got;
    {
      RecordFile file;
      const RecordFile::OpenResult opened = file.open(path, RecordFile::Access::kRead);
      *why = file.status();
      switch (opened) {
        case RecordFile::OpenResult::kOpened:
          break;
        case RecordFile::OpenResult::kNotFound:
          return index == 0 ? ScanResult::kNotFound : ScanResult::kReadError;
        case RecordFile::OpenResult::kError:
          return index == 0 ? ScanResult::kOpenError : ScanResult::kReadError;
      }
      count = 0;
      {
        const FileLock lock(file, RecordFile::LockKind::kShared);
        got = lock.held() && file.seekRecord(index)
                  ? file.readBlock(block.get(), kScanBlockRecords, &count)
                  : RecordFile::ReadResult::kError;
      }
      *why = file.status();
    }  // unlocked and closed before anything is handed out
    if (count > 0 && !each(block.get(), count)) return ScanResult::kDone;
    if (got == RecordFile::ReadResult::kError) return ScanResult::kReadError;
    if (got == RecordFile::ReadResult::kEnd) return ScanResult::kDone;
  }
}

ScanResult scanFile(const std::string& path, const std::function<bool(const Record&)>& each,
                    fs::Status* why) {
  return scanBlocks(
      path,
      [&each](const Record* records, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
          if (!each(records[i])) return false;
        return true;
      },
      why);
}

}  // namespace stock
