#pragma once

// Every system call the saves make goes through one table,
// SystemCalls: one named entry per call, listed in system_calls.def and
// filled by each platform's file (file_system_posix.cpp,
// file_system_windows.cpp). A test can make any entry fail through a
// CallHook. Also here: the types the calls take and return.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "safe_save/status.h"

namespace safe_save {

// Which file a name stands for (links followed): the same two numbers for
// the same file, whatever its names.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool operator==(const FileId& other) const {
    return device == other.device && number == other.number;
  }
  bool operator!=(const FileId& other) const { return !(*this == other); }
};

// What a name or an open file is, as the system tells it.
struct FileInfo {
  bool regular = false;  // a regular file (not a folder, a device, a FIFO)
  bool folder = false;
  bool link = false;      // a symbolic link itself (never on Windows)
  bool writable = false;  // someone may write it: not made read-only
  bool shared = false;    // a folder anyone may write, and only owners delete from
  bool sticky = false;    // a folder whose names only their owners (or the
                          // folder's, or root) may remove or replace
  FileId id;
  std::int64_t size = 0;
  std::uint64_t links = 0;  // the names it has; 0 once removed
  std::uint64_t owner = 0;  // the user and group it belongs to (POSIX)
  std::uint64_t group = 0;
  std::uint32_t mode = 0;  // its permission bits (POSIX)
  // When its name or its data last changed, and when it was made, in
  // nanoseconds from a point fixed by the system: only ever compared with
  // another file's. `born` is 0 where the system does not tell it, or
  // where a file's number is not given again while the old one could be
  // met (Windows: NTFS counts each new use of a file's place in its number).
  std::int64_t changed = 0;
  std::int64_t born = 0;
  // When its data last changed, in seconds since 1970 (UTC), to tell its
  // age by this machine's clock.
  std::int64_t written = 0;
  // The mount it is on, by a look at its name: another than its folder's
  // for a file mounted over a name (a bind mount). 0 when the system does
  // not tell (then `id.device` is all there is to compare).
  std::uint64_t mount = 0;
};

// Why a file is opened, which each platform turns into its own way of
// opening it. Names are opened as they are: a symbolic link in the last
// place is refused (followLinks() finds the file first).
enum class Purpose {
  // What a file is opened for (openRegular()):
  kRead,    // to read it; it must exist
  kUpdate,  // to read it and rewrite parts of it in place; it must exist
  kAppend,  // to read it and write at its end; created if missing
  // And what the layer itself opens files for:
  // To learn whether this user may write it, changing nothing. As every
  // open of a data file, a symbolic link in the last place is refused.
  kWriteCheck,
  // To lock the old file before a new one replaces it: for writing on POSIX
  // (so that a file this user may not write is never replaced). On Windows
  // for reading, and for this program alone: it fails (a sharing violation)
  // while any other program has the file open, as the rename over it would.
  kGuard,
  // The same, before a backup of the old file is made: on POSIX for reading
  // too where this user may (the backup may be copied from it).
  kGuardBeforeBackup,
  // A temporary file another program may have left: for reading.
  kSweep,
  // An empty file that takes a name where none is, for a first save where
  // the file system can neither rename without replacing nor link: created
  // only where no name is (failing as platform::isAlreadyThere()).
  kPlaceholder,
  // A temporary file of this program's, to read and write: created only
  // where no name is (failing as platform::isAlreadyThere()), and at first
  // for this user alone, until it is given its protections.
  kTemporary,
  // A folder, to make a rename in it durable.
  kFolder,
};

enum class LockKind { kShared, kExclusive };

// Whether a look at a name follows the symbolic links it leads through.
enum class Links { kFollow, kNotFollowed };

// Whether a lock waits for another program that holds one.
enum class Wait { kAsLongAsNeeded, kNo };

// The point of a save or a change that the calls made meanwhile belong to,
// named as a person reads it ("the new file's data sync"), for as long as
// it lives: a test addresses a fault by the step it hits, not by the entry
// of the table the step uses or by how many calls came before it, so that
// moving a step onto another entry changes no test. Steps nest; the
// innermost one names a call. The names are listed once, in steps.def.
class Step {
 public:
  explicit Step(const char* name) : outer_(current_) { current_ = name; }
  ~Step() { current_ = outer_; }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
  // The innermost step under way on this thread, or null.
  static const char* current() { return current_; }

 private:
  const char* outer_;
  static inline thread_local const char* current_ = nullptr;
};

// What `work` returns, run as the step `name`.
template <typename Work>
auto inStep(const char* name, Work&& work) {
  const Step step(name);
  return work();
}

// The steps of the saves and changes, by name (steps.def).
namespace steps {
#define SAFE_SAVE_STEP(constant, name, makesDurable) inline constexpr char constant[] = name;
#include "safe_save/steps.def"
#undef SAFE_SAVE_STEP
}  // namespace steps
// Every step, and whether it makes something durable.
struct StepName {
  const char* name;
  bool makesDurable;
};
inline constexpr StepName kSteps[] = {
#define SAFE_SAVE_STEP(constant, name, makesDurable) {steps::constant, makesDurable},
#include "safe_save/steps.def"
#undef SAFE_SAVE_STEP
};
// Whether `name` is a step that makes something durable; false for null
// and for a name that is no step.
bool makesDurable(const char* name);

// A test's hook around every call of the table, to make entries fail by
// name or by step (Step::current()). The programs install none. One at a
// time (callHook()).
class CallHook {
 public:
  virtual ~CallHook() = default;
  // Runs before the call `name`. If it returns a failure, the call is not
  // made and fails with it. `bytes` points at the size a read or write
  // asks for (null for other calls); lowering it cuts the call short, as a
  // full disk does.
  virtual Status before(const char* name, std::size_t* bytes) = 0;
  // Runs after a call that was made and returned `made`; returns what the
  // call returns instead (a close that fails has still closed).
  virtual Status after(const char* name, Status made) = 0;
};
// The hook in place, or null.
CallHook*& callHook();

namespace detail {
inline std::size_t* sizeIn(std::size_t& value) { return &value; }
template <typename T>
std::size_t* sizeIn(T&) {
  return nullptr;
}
}  // namespace detail

// One entry of the table: a system call and its name, which a failure it
// returns carries (Status::operation()).
template <typename... Params>
struct Call {
  const char* name = nullptr;
  Status (*function)(Params...) = nullptr;
  Status operator()(Params... params) const {
    CallHook* const hook = callHook();
    Status status;
    if (hook == nullptr) {
      status = function(params...);
    } else {
      std::size_t* bytes = nullptr;
      ((bytes = bytes != nullptr ? bytes : detail::sizeIn(params)), ...);
      status = hook->before(name, bytes);
      if (status.ok()) status = hook->after(name, function(params...));
    }
    return status.ok() ? status : status.during(name);
  }
};

// The system calls the saves make, one entry each, in the manner of
// a database's table of system calls: the operations below reach the
// system only through it. The entries, what each does, and the function
// each platform fills it with are listed once, in system_calls.def.
struct SystemCalls {
#define SAFE_SAVE_SYSTEM_CALL(entry, function, ...) Call<__VA_ARGS__> entry;
#include "safe_save/system_calls.def"
#undef SAFE_SAVE_SYSTEM_CALL
};
// The table in use, which starts with the system's own calls.
SystemCalls& systemCalls();
// The entries that make a file's data durable: what a power cut keeps of a
// file is what these made durable (the tests' power-cut model hooks each).
// Every step that syncs makes one of them.
inline Call<int> SystemCalls::*const kDurabilityCalls[] = {&SystemCalls::sync};
// The names of the table's entries, in its order.
const std::vector<std::string>& callNames();

}  // namespace safe_save
