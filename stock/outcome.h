#pragma once

#include "stock/file_system.h"

namespace stock {

// How an operation on a stock file went: a change, a search or a scan.
enum class Outcome {
  kDone,
  kMissing,     // no such product
  kChanged,     // the record is no longer the product the user chose
  kTooMany,     // the stock would not fit
  kNoFile,      // the file does not exist
  kCannotOpen,  // the file cannot be opened
  kReadFailed,
  kWriteFailed,
};

// An outcome and, for a failure, why the system refused.
struct Result {
  Outcome outcome = Outcome::kDone;
  fs::Status why;
};

}  // namespace stock
