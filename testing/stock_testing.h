#pragma once

// Helpers for the stock programs' tests: records made of products, the
// texts they list as, and faults injected into the stock files' system
// calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "safe_save/file_system.h"
#include "safe_save/temporary_file.h"
#include "stock/producto.h"
#include "stock/record_edit.h"
#include "stock/stock_file.h"

namespace stock_testing {

namespace fs = safe_save;
using stock::Producto;
using stock::Record;

inline Record recordOf(const Producto& p) {
  Record r;
  p.encodeTo(&r);
  return r;
}

inline std::string bytesOf(const Producto& p) {
  const Record r = recordOf(p);
  return std::string(r.begin(), r.end());
}

inline std::string bytesOf(const std::vector<Producto>& ps) {
  std::string bytes;
  for (const Producto& p : ps) bytes += bytesOf(p);
  return bytes;
}

// The record the large-file tests put past 2 GiB, at the end of a sparse
// stock file: its index, and the offset its bytes start at
// (2,600,000,000).
inline constexpr long kRecordPast2GiB = 65000000;
inline constexpr std::int64_t kPast2GiB =
    std::int64_t{kRecordPast2GiB} * static_cast<std::int64_t>(stock::kRecordSize);

// Products 1 to n, in order.
inline std::string numbered(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += bytesOf(Producto(i, "p", i));
  return bytes;
}

// Makes the change `e`, with its example answer, to the product numbered
// `numero`, as the stock manager's menu makes it: a change to the record
// the user saw is made after a search, as the user saw it. kNoProduct when
// there is no such product.
inline stock::Changed makeChange(const stock::StockFile& file, const stock::RecordEdit& e,
                                 int numero) {
  if (e.target == stock::Target::kFirstNumbered) return file.edit(numero, e.example());
  std::optional<stock::Found> found;
  const fs::Status status = file.find(fs::Purpose::kUpdate, numero, 0, &found);
  if (!status.ok()) return {status};
  if (!found) return {status, stock::Outcome::kNoProduct};
  return file.edit(*found, e.example());
}

// The records `bytes` once the change `e`, with its example answer, is
// made to record `index`.
inline std::string changed(std::string bytes, const stock::RecordEdit& e, std::size_t index) {
  Record rec;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(index * stock::kRecordSize),
              stock::kRecordSize, rec.begin());
  if (e.example()(&rec) == stock::Outcome::kDone)
    std::copy(rec.begin(), rec.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(index * stock::kRecordSize));
  return bytes;
}

// The four lines that list one record.
inline std::string block(int numero, const std::string& desc, int existencias) {
  return "El numero de producto: " + std::to_string(numero) +
         "\nLa descripcion del producto: " + desc +
         "\nEl numero de existencias: " + std::to_string(existencias) + "\n\n";
}

// The line a program writes on standard error when the file `file` failed
// for the reason `why`.
inline std::string reasonLine(const std::string& program, const std::string& file, fs::Status why) {
  return program + ": " + file + ": " + fs::describe(why) + "\n";
}

// A process number that no process of this machine can have: above
// Linux's highest, and never given on Windows.
inline constexpr std::uint64_t kGoneProcess = 2147483644;
// A temporary name of `target` as a program killed on this machine leaves
// it: its maker's mark names a process that no longer runs.
inline std::string abandonedName(const std::string& target, const std::string& unique) {
  return fs::temporaryName(target, fs::makerMarkOf(kGoneProcess) + unique);
}

// How the programs word a name that does not exist (ENOENT and
// ERROR_FILE_NOT_FOUND are both 2).
inline std::string missingReason() { return fs::describe(fs::Status::failure(2)); }

// Makes one of the stock files' system calls fail, in-process and on every
// platform, for as long as it lives: the call named `call` (one of
// fs::callNames(), the name a failure it meets carries). Faults on different
// calls may be made at once. Every call but writes goes through `budget`
// calls first; writes go through until `budget` bytes in all have been
// written, and the write that reaches the budget is cut short there, as on a
// disk that fills up. Then `failures` calls fail (all of them, by default)
// and any after those go through again, as after a passing fault. Each
// failure is `failure` (by default failure()). A close that fails has still
// closed, as the system's does.
//
// Or the calls made within one step of a save or a change (AtStep, one of
// fs::kSteps): the point of the save it hits, whichever entries of the
// table that step uses and however many calls came before it.
struct AtStep {
  const char* name;
};
class InjectedFault {
 public:
  static constexpr std::size_t kAlways = static_cast<std::size_t>(-1);

  explicit InjectedFault(std::string call, std::size_t budget = 0, std::size_t failures = kAlways,
                         fs::Status failure = InjectedFault::failure());
  explicit InjectedFault(AtStep step, std::size_t budget = 0, std::size_t failures = kAlways,
                         fs::Status failure = InjectedFault::failure());
  ~InjectedFault();
  InjectedFault(const InjectedFault&) = delete;
  InjectedFault& operator=(const InjectedFault&) = delete;

  // What an injected call fails with unless told otherwise: the system's
  // failure with no more particular reason (an input/output error).
  static fs::Status failure() { return fs::Status::failure(0); }
  // How many calls it has made fail.
  std::size_t failed() const { return failed_; }

 private:
  friend class TestHook;
  // Whether the call `name`, made now, is one of its own.
  bool covers(const char* name) const {
    if (step_ == nullptr) return call_ == name;
    const char* const current = fs::Step::current();
    return current != nullptr && std::string(current) == step_;
  }
  // Before and after a call `name` of its own: what the call returns instead.
  fs::Status before(const std::string& name, std::size_t* bytes) {
    if (name == "close") return fs::Status();  // it fails after closing
    if (name == "write" && budget_ > 0) {
      if (bytes != nullptr) {
        *bytes = std::min(*bytes, budget_);
        budget_ -= *bytes;
      }
      return fs::Status();
    }
    return spent() && fails() ? failure_ : fs::Status();
  }
  fs::Status after(const std::string& name, fs::Status made) {
    if (name != "close") return made;
    return spent() && fails() ? failure_ : made;
  }
  // Whether the budget of calls is spent; counts this call when not.
  bool spent() {
    if (budget_ == 0) return true;
    --budget_;
    return false;
  }
  // Whether this call, the budget spent, is one of those that fail.
  bool fails() {
    if (failures_ == 0) return false;
    if (failures_ != kAlways) --failures_;
    ++failed_;
    return true;
  }

  std::string call_;
  const char* step_ = nullptr;
  std::size_t budget_;
  std::size_t failures_;
  fs::Status failure_;
  std::size_t failed_ = 0;
};

// Runs `hook` with the call's name before every call the stock files make
// to the system, for as long as it lives: where a test stops a save at its
// k-th call, kills it there, or runs another program there. One at a time.
class EveryCall {
 public:
  using Hook = std::function<void(const char* name)>;
  explicit EveryCall(Hook hook);
  ~EveryCall();
  EveryCall(const EveryCall&) = delete;
  EveryCall& operator=(const EveryCall&) = delete;

 private:
  friend class TestHook;
  Hook hook_;
};

// The one hook before the stock files' system calls (fs::callHook()) while
// any fault or EveryCall lives: each call goes to those of its name.
class TestHook : public fs::CallHook {
 public:
  static TestHook& instance() {
    static TestHook hook;
    return hook;
  }
  void add(InjectedFault* fault) {
    faults_.push_back(fault);
    update();
  }
  void remove(InjectedFault* fault) {
    faults_.erase(std::find(faults_.begin(), faults_.end(), fault));
    update();
  }
  void set(EveryCall* every) {
    every_ = every;
    update();
  }

  fs::Status before(const char* name, std::size_t* bytes) override {
    if (every_ != nullptr) every_->hook_(name);
    for (InjectedFault* fault : faults_) {
      if (!fault->covers(name)) continue;
      const fs::Status failed = fault->before(name, bytes);
      if (!failed.ok()) return failed;
    }
    return fs::Status();
  }
  fs::Status after(const char* name, fs::Status made) override {
    for (InjectedFault* fault : faults_)
      if (fault->covers(name)) made = fault->after(name, made);
    return made;
  }

 private:
  void update() { fs::callHook() = faults_.empty() && every_ == nullptr ? nullptr : this; }
  std::vector<InjectedFault*> faults_;
  EveryCall* every_ = nullptr;
};

inline InjectedFault::InjectedFault(std::string call, std::size_t budget, std::size_t failures,
                                    fs::Status failure)
    : call_(std::move(call)), budget_(budget), failures_(failures), failure_(failure) {
  TestHook::instance().add(this);
}
inline InjectedFault::InjectedFault(AtStep step, std::size_t budget, std::size_t failures,
                                    fs::Status failure)
    : step_(step.name), budget_(budget), failures_(failures), failure_(failure) {
  const bool known =
      std::any_of(std::begin(fs::kSteps), std::end(fs::kSteps),
                  [&](const fs::StepName& s) { return std::string(s.name) == step.name; });
  EXPECT_TRUE(known) << "no step of the saves is named «" << step.name << "»";
  TestHook::instance().add(this);
}
inline InjectedFault::~InjectedFault() { TestHook::instance().remove(this); }

inline EveryCall::EveryCall(Hook hook) : hook_(std::move(hook)) { TestHook::instance().set(this); }
inline EveryCall::~EveryCall() { TestHook::instance().set(nullptr); }

}  // namespace stock_testing
