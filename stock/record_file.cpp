#include "stock/record_file.h"

#include <algorithm>

#include "safe_save/temporary_file.h"

namespace stock {

namespace {
fs::SystemCalls& sys() { return fs::systemCalls(); }
using Stage = Status::Stage;

// Large enough that long scans make few system calls, small enough to keep
// the programs' memory tiny.
constexpr std::size_t kReadAheadRecords = 1024;

using fs::checkUse;

std::int64_t offsetOf(long index) { return static_cast<std::int64_t>(index) * kRecordSize; }

// Reads into `into` until `size` bytes have come or the file ends: `*got`
// of them, the bytes before a failure counted too. Failures are at
// Stage::kReading.
Status readUpTo(int fd, unsigned char* into, std::size_t size, std::size_t* got) {
  *got = 0;
  while (*got < size) {
    std::size_t n = 0;
    const Status read = sys().read(fd, into + *got, size - *got, &n);
    if (!read.ok()) return read.at(Stage::kReading);
    if (n == 0) break;
    *got += n;
  }
  return Status();
}
}  // namespace

LockedRecordFile::~LockedRecordFile() { closeQuietly(); }

void LockedRecordFile::closeQuietly() {
  if (fd_ >= 0) sys().close(fd_);
  fd_ = -1;
  guard_.release();
}

Status LockedRecordFile::openAs(const std::string& path, Purpose access) {
  closeQuietly();
  Status opened = guard_.take(path);
  if (opened.ok()) opened = fs::openRegular(path, access, &fd_);
  if (!opened.ok()) {
    fd_ = -1;
    guard_.release();
    return opened.at(Stage::kOpening);
  }
  path_ = path;
  access_ = access;
  return opened;
}

Status LockedRecordFile::lock(LockKind kind) {
  checkUse(isOpen(), "lock() de un fichero que no está abierto");
  return fs::lockCurrent(path_, access_, kind, &fd_).at(Stage::kReading);
}

Status LockedRecordFile::unlock() {
  checkUse(isOpen(), "unlock() de un fichero que no está abierto");
  return sys().unlock(fd_).at(Stage::kReading);
}

Status LockedRecordFile::sync() {
  checkUse(isOpen(), "sync() de un fichero que no está abierto");
  return sys().sync(fd_).at(Stage::kWriting);
}

Status LockedRecordFile::identify(fs::FileId* id, std::int64_t* born) const {
  checkUse(isOpen(), "identify() de un fichero que no está abierto");
  fs::FileInfo info;
  const Status status = sys().inspect(fd_, &info);
  if (status.ok()) *id = info.id;
  if (status.ok() && born != nullptr) *born = info.born;
  return status.at(Stage::kReading);
}

Status LockedRecordFile::size(std::int64_t* bytes) const {
  checkUse(isOpen(), "size() de un fichero que no está abierto");
  return fs::fileSize(fd_, bytes).at(Stage::kReading);
}

Status LockedRecordFile::close() {
  checkUse(isOpen(), "close() de un fichero que no está abierto");
  const Status closed = sys().close(fd_);
  fd_ = -1;
  guard_.release();
  return closed;
}

Status RecordReader::open(const std::string& path, Purpose access) {
  checkUse(access != Purpose::kAppend, "RecordReader::open() para añadir");
  dropReadAhead();
  index_ = 0;
  return openAs(path, access);
}

Status RecordReader::read(Record* rec, bool* atEnd) {
  checkUse(isOpen(), "read() de un fichero que no está abierto");
  *atEnd = false;
  if (readPos_ == readAheadSize_ && !readEnded_) {
    const Status sought = sys().seek(fd_, offsetOf(index_));
    if (!sought.ok()) return sought.at(Stage::kReading);
    constexpr std::size_t kReadAheadBytes = kReadAheadRecords * kRecordSize;
    if (!readAhead_) readAhead_.reset(new unsigned char[kReadAheadBytes]);
    std::size_t got = 0;
    readError_ = readUpTo(fd_, readAhead_.get(), kReadAheadBytes, &got);
    readEnded_ = got < kReadAheadBytes;
    // Bytes that do not make a whole record are never handed out.
    readAheadSize_ = got - got % kRecordSize;
    readPos_ = 0;
  }
  if (readPos_ == readAheadSize_) {  // nothing more this pass
    *atEnd = readError_.ok();
    return readError_;
  }
  std::copy_n(readAhead_.get() + readPos_, kRecordSize, rec->begin());
  readPos_ += kRecordSize;
  ++index_;
  return Status();
}

Status RecordReader::readBlock(Record* records, std::size_t max, std::size_t* count) {
  static_assert(sizeof(Record) == kRecordSize, "records lie back to back, as in the file");
  checkUse(isOpen(), "readBlock() de un fichero que no está abierto");
  checkUse(readPos_ == readAheadSize_, "readBlock() tras una lectura adelantada");
  *count = 0;
  const Status sought = sys().seek(fd_, offsetOf(index_));
  if (!sought.ok()) return sought.at(Stage::kReading);
  std::size_t got = 0;
  const Status read =
      readUpTo(fd_, reinterpret_cast<unsigned char*>(records), max * kRecordSize, &got);
  *count = got / kRecordSize;
  index_ += static_cast<long>(*count);
  return read;
}

void RecordReader::dropReadAhead() {
  readAheadSize_ = 0;
  readPos_ = 0;
  readEnded_ = false;
  readError_ = Status();
}

void RecordReader::seekRecord(long index) {
  checkUse(isOpen() && index >= 0, "seekRecord() fuera de un fichero abierto");
  dropReadAhead();
  index_ = index;
}

Status RecordReader::writeNow(const Record& rec) {
  checkUse(isOpen() && access_ == Purpose::kUpdate,
           "writeNow() de un fichero que no está abierto para modificar");
  // The file is put where the caller is, past anything read ahead.
  dropReadAhead();
  Status status = sys().seek(fd_, offsetOf(index_));
  if (status.ok()) status = fs::writeAll(fd_, rec.data(), rec.size());
  if (!status.ok()) return status.at(Stage::kWriting);
  ++index_;
  return status;
}

Status RecordReader::lock(LockKind kind) {
  const Status locked = LockedRecordFile::lock(kind);
  // What was read before the lock may have changed since.
  if (locked.ok()) dropReadAhead();
  return locked;
}

Status RecordAppender::open(const std::string& path, Purpose purpose) {
  checkUse(purpose == Purpose::kAppend, "RecordAppender::open() sin kAppend");
  return openAs(path, purpose);
}

Status RecordAppender::append(const Record& rec, bool* discardedTail) {
  checkUse(isOpen(), "append() de un fichero que no está abierto");
  *discardedTail = false;
  std::int64_t size = 0;
  Status status = fs::fileSize(fd_, &size);
  if (!status.ok()) return status.at(Stage::kWriting);
  std::int64_t whole = size - size % static_cast<std::int64_t>(kRecordSize);
  for (Record last; whole > 0; whole -= static_cast<std::int64_t>(kRecordSize)) {
    std::size_t got = 0;
    status = sys().seek(fd_, whole - static_cast<std::int64_t>(kRecordSize));
    if (status.ok()) status = readUpTo(fd_, last.data(), last.size(), &got);
    if (!status.ok()) return status.at(Stage::kWriting);
    if (got != last.size() || std::any_of(last.begin(), last.end(), [](auto b) { return b != 0; }))
      break;
  }
  if (whole != size) {
    status = sys().truncate(fd_, whole);
    if (!status.ok()) return status.at(Stage::kWriting);
    size = whole;
    *discardedTail = true;
  }
  // Written at the end found under the lock, not through an append mode,
  // which some file systems refuse to write through (fusefat: EPERM).
  status = sys().seek(fd_, size);
  if (!status.ok()) return status.at(Stage::kWriting);
  status = fs::writeAll(fd_, rec.data(), rec.size());
  if (!status.ok()) sys().truncate(fd_, size);  // leave no part of it behind
  return status.at(Stage::kWriting);
}

namespace {
// Whether the file open as `fd` may hold a product: a whole record whose
// number is not 0 (deleted products are numbered 0, with a blank for a
// description), or a record of zeros, which no program writes (a torn
// write, or what a FUSE file system such as fusefat shows of a file another
// program still has open): what it held cannot be told. A file that cannot
// be read is taken to hold one.
bool holdsProducts(int fd) {
  if (!sys().seek(fd, 0).ok()) return true;
  std::vector<unsigned char> block(kReadAheadRecords * kRecordSize);
  for (;;) {
    std::size_t got = 0;
    if (!readUpTo(fd, block.data(), block.size(), &got).ok()) return true;
    for (std::size_t at = 0; at + kRecordSize <= got; at += kRecordSize) {
      Record rec;
      std::copy_n(block.data() + at, kRecordSize, rec.begin());
      if (recordNumero(rec) != 0 ||
          std::all_of(rec.begin(), rec.end(), [](unsigned char b) { return b == 0; }))
        return true;
    }
    if (got < block.size()) return false;
  }
}
}  // namespace

Status NewRecordFile::create(const std::string& path, Backup backup) {
  // A file with no product never takes the place of a backup that has some.
  return file_.create(path, backup == Backup::kKeep, holdsProducts);
}

Status NewRecordFile::write(const Record& rec) { return file_.write(rec.data(), rec.size()); }

Status scanBlocks(const std::string& path,
                  const std::function<bool(const Record* records, std::size_t count)>& each) {
  // Never zero-filled: every record handed out was read.
  const std::unique_ptr<Record[]> block(new Record[kScanBlockRecords]);
  std::size_t count = 0;
  for (long index = 0;; index += static_cast<long>(count)) {
    Status status;
    count = 0;
    {
      RecordReader file;
      status = file.open(path);
      // Gone or unreadable after the first block, the file cannot be read
      // on: the same failure, at the reading.
      if (!status.ok() && index > 0)
        return Status::failure(status.code()).during(status.operation()).at(Stage::kReading);
      if (!status.ok()) return status;
      const FileLock lock(file, fs::LockKind::kShared);
      status = lock.status();
      if (status.ok()) {
        file.seekRecord(index);
        status = file.readBlock(block.get(), kScanBlockRecords, &count);
      }
    }  // unlocked and closed before anything is handed out
    if (count > 0 && !each(block.get(), count)) return Status();
    if (!status.ok() || count < kScanBlockRecords) return status;
  }
}

Status scanFile(const std::string& path, const std::function<bool(const Record&)>& each) {
  return scanBlocks(path, [&each](const Record* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      if (!each(records[i])) return false;
    return true;
  });
}

}  // namespace stock
