#include "stock/record_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "stock/temporary_file.h"

namespace stock {

namespace {
fs::SystemCalls& sys() { return fs::systemCalls(); }
using Stage = Status::Stage;

// Large enough that long scans and new files make few system calls, small
// enough to keep the programs' memory tiny.
constexpr std::size_t kReadAheadRecords = 1024;
constexpr std::size_t kWriteBufferBytes = 1 << 16;

// Why a name that stands for `kind`, not a regular file, cannot be used as
// one.
Status notRegular(fs::Kind kind) { return fs::notRegular(kind == fs::Kind::kFolder); }

// Stops the program when `used` is false: `what` was called where the
// contract does not allow it, a bug in the caller that no file could cause.
void checkUse(bool used, const char* what) {
  if (used) return;
  std::fprintf(stderr, "error de programación: %s\n", what);
  std::abort();
}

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

NewRecordFile::~NewRecordFile() {
  if (isOpen()) abandon();
}

namespace {
// Whether `path` names a regular file or nothing at all (`*kind`, and for a
// file `*id`, when given); otherwise why it cannot be used as a file.
Status regularOrMissing(const std::string& path, fs::Kind* kind = nullptr,
                        fs::FileId* id = nullptr) {
  fs::Kind own = fs::Kind::kMissing;
  if (kind == nullptr) kind = &own;
  const Status looked = fs::kindOf(path, kind, id);
  if (!looked.ok()) return looked;
  if (*kind == fs::Kind::kMissing || *kind == fs::Kind::kRegular) return looked;
  return notRegular(*kind);
}
}  // namespace

Status NewRecordFile::create(const std::string& path, Backup backup) {
  checkUse(!isOpen(), "create() de un fichero nuevo ya empezado");
  writeBuffer_.clear();
  writeFailure_ = Status();
  // Other programs' changes and saves wait while the file is checked and
  // swept. The guard is named by `path` before links are followed: it is
  // taken only on Windows, where none are, so it is the file's own.
  fs::ChangeGuard guard;
  Status status = guard.take(path);
  std::string target;
  if (status.ok()) status = fs::followLinks(path, &target);
  if (status.ok()) status = folder_.hold(target);
  fs::Kind kind = fs::Kind::kMissing;
  fs::FileId id;
  if (status.ok()) status = regularOrMissing(target, &kind, &id);
  if (!status.ok()) {
    folder_.release();
    return status.at(Stage::kWriting);
  }
  expected_.reset();
  if (target != path && kind == fs::Kind::kRegular) expected_ = id;
  backup_ = backup == Backup::kKeep;
  const std::string keep = backup_ ? backupOf(target) : std::string();
  // Whatever would stop the replacement is checked before anything is
  // made: a file or backup its owner made read-only; a file mounted over
  // either name, which cannot be renamed over; a file this user may neither
  // read nor link, which cannot be kept as the backup; a folder whose rules
  // forbid replacing either.
  if (kind == fs::Kind::kRegular) status = fs::mayWrite(target);
  if (status.ok()) status = fs::mayRenameOver(target);
  if (status.ok() && backup_ && kind == fs::Kind::kRegular) status = fs::mayKeepAsBackup(target);
  if (status.ok() && backup_) status = fs::mayReplaceBackup(keep);
  if (status.ok() && backup_) status = fs::mayRenameOver(keep);
  if (status.ok()) status = fs::mayReplaceIn(target, keep);
  if (status.ok()) {
    status = fs::createTemporaryBeside(target, &path_, &fd_);
    if (fs::isDenied(status))
      status = status.inFolder(fs::folderForMessages(target), Status::Folder::kCannotCreate);
  }
  if (!status.ok()) {
    fd_ = -1;
    folder_.release();
    return status.at(Stage::kWriting);
  }
  fs::removeAbandonedTemporaries(target);
  if (backup_) fs::sweepBackups(keep, target);
  replaces_ = target;
  return status;
}

Status NewRecordFile::write(const Record& rec) {
  checkUse(isOpen(), "write() de un fichero nuevo no empezado");
  if (!writeFailure_.ok()) return writeFailure_;
  writeBuffer_.insert(writeBuffer_.end(), rec.begin(), rec.end());
  return writeBuffer_.size() < kWriteBufferBytes ? Status() : flush();
}

Status NewRecordFile::flush() {
  checkUse(isOpen(), "flush() de un fichero nuevo no empezado");
  if (!writeFailure_.ok() || writeBuffer_.empty()) return writeFailure_;
  writeFailure_ = fs::writeAll(fd_, writeBuffer_.data(), writeBuffer_.size()).at(Stage::kWriting);
  writeBuffer_.clear();
  return writeFailure_;
}

Status NewRecordFile::replace() {
  fs::Replacing how;
  if (expected_) how.expected = &*expected_;
  if (backup_) how.backup = backupOf(replaces_);
  // A file with no product never takes the place of a backup that has some.
  how.worthKeeping = holdsProducts;
  how.fromFd = &fd_;
  // Renamed while still open and locked, so that no other program takes it
  // for an abandoned one in between.
  Status status = flush();
  if (status.ok()) status = sys().sync(fd_);
  if (status.ok()) status = regularOrMissing(replaces_);
  if (status.ok()) status = fs::replaceFile(path_, replaces_, how);
  return status.at(Stage::kWriting);
}

Status NewRecordFile::commit() {
  checkUse(isOpen(), "commit() de un fichero nuevo no empezado");
  // The file's guard is held for the whole replacement (replaceFile()
  // requires it) and until the new file is closed: on Windows, while it is
  // open and locked under the old name, no other program can use it.
  fs::ChangeGuard guard;
  const Status guarded = guard.take(replaces_);
  if (!guarded.ok()) {
    close(true);
    return guarded.at(Stage::kWriting);
  }
  const Status committed = replace();
  // Once renamed, its name is no longer its own to remove.
  close(!committed.ok() && committed.stage() != Stage::kMakingDurable);
  return committed;
}

void NewRecordFile::abandon() {
  checkUse(isOpen(), "abandon() de un fichero nuevo no empezado");
  close(true);
}

void NewRecordFile::close(bool removeIt) {
  // Removed while still open, and so locked.
  if (removeIt) fs::removeTemporary(path_, fd_);
  if (fd_ >= 0) sys().close(fd_);  // nothing of it matters any more (closed once renamed)
  fd_ = -1;
  folder_.release();
  writeBuffer_.clear();
}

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
