#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "stock/producto.h"

namespace stock {

// A stock file opened in byte-exact mode, handled one whole 40-byte record
// at a time. It knows nothing of the dialogue: outcomes are returned, and the
// programs choose the words for them.
class RecordFile {
 public:
  enum class OpenResult { kOpened, kNotFound, kError };
  enum class ReadResult { kRecord, kEnd, kError };

  RecordFile() = default;
  // Closes a file still open without checking: only for paths that abandon
  // the file anyway. Use close() where the outcome matters.
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // `mode` is an fopen mode: "rb", "rb+", "ab" or "wb".
  OpenResult open(const std::string& path, const char* mode);
  bool isOpen() const { return file_ != nullptr; }

  // Reads the next record. kEnd at the end of the file, also when fewer than
  // 40 bytes are left (they are never handed out as a record); kError when
  // the system reports a failure. On kEnd or kError `*rec` is unchanged.
  ReadResult read(Record* rec);

  // Writes one record at the current position (at the end in append mode).
  // Buffered: call flush() or close() to know that it reached the file.
  bool write(const Record& rec);
  // write() followed by flush(): the record is in the file when true.
  bool writeNow(const Record& rec);
  bool flush();

  // Positions at record `index` (0 is the first). Needed between a read and
  // a write on a file opened for update.
  bool seekRecord(long index);
  // The index of the record the next read or write touches.
  long index() const { return index_; }

  // Closes the file; false when buffered data could not be written.
  bool close();

 private:
  void dropReadAhead();
  // Drops records read ahead and puts the stream where the caller is.
  bool settle();

  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;  // the stream's buffer; outlives every fclose
  long index_ = 0;
  // Records are read a block at a time: readAhead_ holds whole records,
  // from readPos_ on not yet handed out. A short block means the stream met
  // the end or an error, which readFailed_ tells once the block is used up.
  std::vector<unsigned char> readAhead_;
  std::size_t readPos_ = 0;
  bool readFailed_ = false;
};

}  // namespace stock
