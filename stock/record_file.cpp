#include "stock/record_file.h"

#include <cerrno>

namespace stock {

namespace {
// Large enough that long scans and copies make few system calls, small
// enough to keep the programs' memory tiny.
constexpr std::size_t kBufferSize = 1 << 16;
}  // namespace

RecordFile::~RecordFile() {
  if (file_ != nullptr) std::fclose(file_);
}

RecordFile::OpenResult RecordFile::open(const std::string& path, const char* mode) {
  errno = 0;
  file_ = std::fopen(path.c_str(), mode);
  if (file_ == nullptr) return errno == ENOENT ? OpenResult::kNotFound : OpenResult::kError;
  std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
  index_ = 0;
  return OpenResult::kOpened;
}

RecordFile::ReadResult RecordFile::read(Record* rec) {
  Record buffer;
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_);
  if (got == buffer.size()) {
    *rec = buffer;
    ++index_;
    return ReadResult::kRecord;
  }
  return std::ferror(file_) ? ReadResult::kError : ReadResult::kEnd;
}

bool RecordFile::write(const Record& rec) {
  if (std::fwrite(rec.data(), 1, rec.size(), file_) != rec.size()) return false;
  ++index_;
  return true;
}

bool RecordFile::writeNow(const Record& rec) { return write(rec) && flush(); }

bool RecordFile::flush() { return std::fflush(file_) == 0; }

bool RecordFile::seekRecord(long index) {
  if (std::fseek(file_, index * static_cast<long>(kRecordSize), SEEK_SET) != 0) return false;
  index_ = index;
  return true;
}

bool RecordFile::close() {
  std::FILE* f = file_;
  file_ = nullptr;
  return std::fclose(f) == 0;
}

}  // namespace stock
