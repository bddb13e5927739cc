#include "stock/record_file.h"

#include <algorithm>
#include <cerrno>

namespace stock {

namespace {
// Large enough that long scans and copies make few system calls, small
// enough to keep the programs' memory tiny.
constexpr std::size_t kBufferSize = 1 << 16;
constexpr std::size_t kReadAheadRecords = 1024;
}  // namespace

RecordFile::~RecordFile() {
  if (file_ != nullptr) std::fclose(file_);
}

RecordFile::OpenResult RecordFile::open(const std::string& path, const char* mode) {
  errno = 0;
  file_ = std::fopen(path.c_str(), mode);
  if (file_ == nullptr) return errno == ENOENT ? OpenResult::kNotFound : OpenResult::kError;
  buffer_.resize(kBufferSize);
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  index_ = 0;
  dropReadAhead();
  return OpenResult::kOpened;
}

RecordFile::ReadResult RecordFile::read(Record* rec) {
  if (readPos_ == readAhead_.size()) {
    if (readFailed_) return std::ferror(file_) ? ReadResult::kError : ReadResult::kEnd;
    readAhead_.resize(kReadAheadRecords * kRecordSize);
    const std::size_t got = std::fread(readAhead_.data(), 1, readAhead_.size(), file_);
    readFailed_ = got < readAhead_.size();
    // Bytes that do not make a whole record are never handed out.
    readAhead_.resize(got - got % kRecordSize);
    readPos_ = 0;
    if (readAhead_.empty()) return std::ferror(file_) ? ReadResult::kError : ReadResult::kEnd;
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
  readFailed_ = false;
}

bool RecordFile::settle() {
  if (readAhead_.empty() && !readFailed_) return true;
  return seekRecord(index_);
}

bool RecordFile::write(const Record& rec) {
  if (!settle()) return false;
  if (std::fwrite(rec.data(), 1, rec.size(), file_) != rec.size()) return false;
  ++index_;
  return true;
}

bool RecordFile::writeNow(const Record& rec) { return write(rec) && flush(); }

bool RecordFile::flush() { return std::fflush(file_) == 0; }

bool RecordFile::seekRecord(long index) {
  if (std::fseek(file_, index * static_cast<long>(kRecordSize), SEEK_SET) != 0) return false;
  index_ = index;
  dropReadAhead();
  return true;
}

bool RecordFile::close() {
  std::FILE* f = file_;
  file_ = nullptr;
  return std::fclose(f) == 0;
}

}  // namespace stock
