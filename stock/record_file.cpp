#include "stock/record_file.h"

#include <algorithm>

namespace stock {

namespace {
// Large enough that long scans and copies make few system calls, small
// enough to keep the programs' memory tiny.
constexpr std::size_t kReadAheadRecords = 1024;
constexpr std::size_t kWriteBufferBytes = 1 << 16;
// How often a lock follows a file replaced under its name before giving up:
// only a program replacing the file again and again could exhaust it.
constexpr int kLockAttempts = 16;

std::int64_t offsetOf(long index) { return static_cast<std::int64_t>(index) * kRecordSize; }
}  // namespace

RecordFile::~RecordFile() { closeQuietly(); }

void RecordFile::closeQuietly() {
  if (fd_ >= 0) fs::closeFile(fd_);
  fd_ = -1;
  if (!replaces_.empty()) {
    // A new file that was never committed: the old one stays.
    fs::removeFile(path_);
    fs::keepOnInterrupt();
    replaces_.clear();
  }
  writeBuffer_.clear();
  writeFailed_ = false;
  dropReadAhead();
}

RecordFile::OpenResult RecordFile::open(const std::string& path, Access access) {
  closeQuietly();
  const OpenResult result = fs::openRegular(path, access, &fd_);
  if (result != OpenResult::kOpened) {
    fd_ = -1;
    return result;
  }
  path_ = path;
  access_ = access;
  index_ = 0;
  return result;
}

RecordFile::OpenResult RecordFile::create(const std::string& path) {
  closeQuietly();
  const std::string target = fs::resolveLinks(path);
  if (fs::kindOf(target) == fs::Kind::kOther) return OpenResult::kError;
  const OpenResult result = fs::createTemporaryBeside(target, &path_, &fd_);
  if (result != OpenResult::kOpened) {
    fd_ = -1;
    return result;
  }
  fs::removeOnInterrupt(path_);
  replaces_ = target;
  access_ = Access::kUpdate;
  index_ = 0;
  return result;
}

bool RecordFile::commit() {
  if (fd_ < 0 || replaces_.empty()) return false;
  const bool synced = sync();
  bool ok = closeDescriptor() && synced;
  ok = ok && fs::kindOf(replaces_) != fs::Kind::kOther && fs::replaceFile(path_, replaces_);
  if (ok) {
    fs::keepOnInterrupt();
    replaces_.clear();
  }
  closeQuietly();  // removes the new file if it did not replace the old one
  return ok;
}

RecordFile::ReadResult RecordFile::read(Record* rec) {
  if (fd_ < 0 || !flush()) return ReadResult::kError;
  if (readPos_ == readAhead_.size()) {
    if (readEnded_) return readError_ ? ReadResult::kError : ReadResult::kEnd;
    if (!fs::seekTo(fd_, offsetOf(index_))) return ReadResult::kError;
    readAhead_.resize(kReadAheadRecords * kRecordSize);
    std::size_t got = 0;
    while (got < readAhead_.size()) {
      const std::int64_t n = fs::readSome(fd_, readAhead_.data() + got, readAhead_.size() - got);
      if (n <= 0) {
        readEnded_ = true;
        readError_ = n < 0;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    // Bytes that do not make a whole record are never handed out.
    readAhead_.resize(got - got % kRecordSize);
    readPos_ = 0;
    if (readAhead_.empty()) return readError_ ? ReadResult::kError : ReadResult::kEnd;
  }
  std::copy_n(readAhead_.begin() + static_cast<std::ptrdiff_t>(readPos_), kRecordSize,
              rec->begin());
  readPos_ += kRecordSize;
  ++index_;
  return ReadResult::kRecord;
}

void RecordFile::dropReadAhead() {
  readAhead_.clear();
  readPos_ = 0;
  readEnded_ = false;
  readError_ = false;
}

bool RecordFile::write(const Record& rec) {
  if (fd_ < 0 || writeFailed_) return false;
  if (writeBuffer_.empty()) {
    // The first record of a run of writes: put the file where the caller is.
    dropReadAhead();
    if (!fs::seekTo(fd_, offsetOf(index_))) return false;
  }
  writeBuffer_.insert(writeBuffer_.end(), rec.begin(), rec.end());
  ++index_;
  return writeBuffer_.size() < kWriteBufferBytes || flush();
}

bool RecordFile::writeNow(const Record& rec) { return write(rec) && flush(); }

bool RecordFile::flush() {
  if (writeFailed_) return false;
  if (writeBuffer_.empty()) return true;
  const bool written = fs::writeAll(fd_, writeBuffer_.data(), writeBuffer_.size());
  writeBuffer_.clear();
  writeFailed_ = !written;
  return written;
}

bool RecordFile::append(const Record& rec, bool* discardedTail) {
  *discardedTail = false;
  if (fd_ < 0 || access_ != Access::kAppend || !flush()) return false;
  dropReadAhead();
  std::int64_t size = fs::fileSize(fd_);
  if (size < 0) return false;
  if (const std::int64_t partial = size % static_cast<std::int64_t>(kRecordSize)) {
    if (!fs::truncateTo(fd_, size - partial)) return false;
    size -= partial;
    *discardedTail = true;
  }
  // Opened for appending: the record goes to the end of the file.
  if (!fs::writeAll(fd_, rec.data(), rec.size())) {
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
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (!fs::lockFile(fd_, kind)) return false;
    if (!replaces_.empty() || fs::isFileAt(fd_, path_)) {
      // What was read before the lock may have changed since.
      dropReadAhead();
      return true;
    }
    fs::unlockFile(fd_);
    fs::closeFile(fd_);
    fd_ = -1;
    if (fs::openRegular(path_, access_, &fd_) != OpenResult::kOpened) {
      fd_ = -1;
      return false;
    }
  }
  return false;
}

bool RecordFile::unlock() {
  if (fd_ < 0) return false;
  const bool flushed = flush();
  return fs::unlockFile(fd_) && flushed;
}

bool RecordFile::sync() { return fd_ >= 0 && flush() && fs::syncFile(fd_); }

bool RecordFile::close() {
  if (fd_ < 0) return true;
  const bool ok = closeDescriptor();
  closeQuietly();
  return ok;
}

bool RecordFile::closeDescriptor() {
  const bool flushed = flush();
  const bool closed = fs::closeFile(fd_);
  fd_ = -1;
  return flushed && closed;
}

}  // namespace stock
