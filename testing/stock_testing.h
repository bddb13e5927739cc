#pragma once

// Helpers for the stock programs' tests: records made of products, the
// texts they list as, and faults injected into the stock files' system
// calls.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "stock/file_system.h"
#include "stock/producto.h"

namespace stock_testing {

namespace fs = stock::fs;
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

// Products 1 to n, in order.
inline std::string numbered(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += bytesOf(Producto(i, "p", i));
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

// How the programs word a name that does not exist (ENOENT and
// ERROR_FILE_NOT_FOUND are both 2).
inline std::string missingReason() { return fs::describe(fs::Status::failure(2)); }

// Makes one of the stock files' system calls fail, in-process and on every
// platform, for as long as it lives; faults on different calls may be made
// at once. Every call but writes goes through `budget` calls first; writes
// go through until `budget` bytes in all have been written, and the write
// that reaches the budget is cut short there, as on a disk that fills up.
// Then `failures` calls fail (all of them, by default) and any after those
// go through again, as after a passing fault. Each failure is `failure` (by
// default failure()).
class InjectedFault {
 public:
  // The table's entries, one each (fs::SystemCalls).
  enum class Call {
    kOpen,
    kClose,
    kRead,
    kWrite,
    kSeek,
    kTruncate,
    kSync,
    kInspect,
    kInspectPath,
    kReadLink,
    kLock,
    kUnlock,
    kOwned,
    kCreateTemporary,
    kProtect,
    kLink,
    kRename,
    kRemove,
    kListFolder,
    kCount,  // not a call: how many there are
  };
  static constexpr std::size_t kAlways = static_cast<std::size_t>(-1);

  explicit InjectedFault(Call call, std::size_t budget = 0, std::size_t failures = kAlways,
                         fs::Status failure = InjectedFault::failure())
      : call_(call) {
    State& s = state(call);
    s.budget = budget;
    s.failures = failures;
    s.failure = failure;
    s.failed = 0;
    s.real = fs::systemCalls();
    s.restore = apply(call);
  }
  ~InjectedFault() { state(call_).restore(); }
  InjectedFault(const InjectedFault&) = delete;
  InjectedFault& operator=(const InjectedFault&) = delete;

  // What an injected call fails with unless told otherwise: the system's
  // failure with no more particular reason (an input/output error).
  static fs::Status failure() { return fs::Status::failure(0); }
  // How many calls it has made fail.
  std::size_t failed() const { return state(call_).failed; }
  // The name of the call, as a failure it met carries
  // (fs::Status::operation()).
  static const char* nameOf(Call call) {
    const fs::SystemCalls& calls = fs::systemCalls();
    const char* const names[] = {
        calls.open.name,        calls.close.name,
        calls.read.name,        calls.write.name,
        calls.seek.name,        calls.truncate.name,
        calls.sync.name,        calls.inspect.name,
        calls.inspectPath.name, calls.readLink.name,
        calls.lock.name,        calls.unlock.name,
        calls.owned.name,       calls.createTemporary.name,
        calls.protect.name,     calls.link.name,
        calls.rename.name,      calls.remove.name,
        calls.listFolder.name,
    };
    static_assert(sizeof names / sizeof names[0] == static_cast<std::size_t>(Call::kCount),
                  "a name for every call");
    return names[static_cast<std::size_t>(call)];
  }

 private:
  struct State {
    fs::SystemCalls real;  // the table as it was
    std::size_t budget = 0;
    std::size_t failures = 0;
    fs::Status failure;
    std::size_t failed = 0;
    void (*restore)() = nullptr;
  };
  static State& state(Call call) {
    static State states[static_cast<std::size_t>(Call::kCount)];
    return states[static_cast<std::size_t>(call)];
  }
  // Whether the budget of calls is spent; counts this call when not.
  static bool spent(State& s) {
    if (s.budget == 0) return true;
    --s.budget;
    return false;
  }
  // Whether this call, the budget spent, is one of those that fail.
  static bool fails(State& s) {
    if (s.failures == 0) return false;
    if (s.failures != kAlways) --s.failures;
    ++s.failed;
    return true;
  }
  // The failing stand-in for the entry `entry`, whatever its parameters, and
  // what puts the entry back.
  template <typename Entry>
  struct Injector;
  template <typename... Params>
  struct Injector<fs::Call<Params...>> {
    template <Call call, fs::Call<Params...> fs::SystemCalls::*entry>
    static fs::Status failing(Params... params) {
      State& s = state(call);
      if (spent(s) && fails(s)) return s.failure;
      return (s.real.*entry).function(params...);
    }
  };
  template <Call call, auto entry>
  static void (*install())() {
    using Entry = std::remove_reference_t<decltype(fs::systemCalls().*entry)>;
    (fs::systemCalls().*entry).function = &Injector<Entry>::template failing<call, entry>;
    return [] { (fs::systemCalls().*entry).function = (state(call).real.*entry).function; };
  }
  // Puts the failing stand-in in the entry of `call`: what puts it back.
  static void (*apply(Call call))() {
    switch (call) {
      case Call::kOpen:
        return install<Call::kOpen, &fs::SystemCalls::open>();
      case Call::kClose:
        fs::systemCalls().close.function = &closeThenFail;
        return [] { fs::systemCalls().close.function = state(Call::kClose).real.close.function; };
      case Call::kRead:
        return install<Call::kRead, &fs::SystemCalls::read>();
      case Call::kWrite:
        fs::systemCalls().write.function = &budgetedWrite;
        return [] { fs::systemCalls().write.function = state(Call::kWrite).real.write.function; };
      case Call::kSeek:
        return install<Call::kSeek, &fs::SystemCalls::seek>();
      case Call::kTruncate:
        return install<Call::kTruncate, &fs::SystemCalls::truncate>();
      case Call::kSync:
        return install<Call::kSync, &fs::SystemCalls::sync>();
      case Call::kInspect:
        return install<Call::kInspect, &fs::SystemCalls::inspect>();
      case Call::kInspectPath:
        return install<Call::kInspectPath, &fs::SystemCalls::inspectPath>();
      case Call::kReadLink:
        return install<Call::kReadLink, &fs::SystemCalls::readLink>();
      case Call::kLock:
        return install<Call::kLock, &fs::SystemCalls::lock>();
      case Call::kUnlock:
        return install<Call::kUnlock, &fs::SystemCalls::unlock>();
      case Call::kOwned:
        return install<Call::kOwned, &fs::SystemCalls::owned>();
      case Call::kCreateTemporary:
        return install<Call::kCreateTemporary, &fs::SystemCalls::createTemporary>();
      case Call::kProtect:
        return install<Call::kProtect, &fs::SystemCalls::protect>();
      case Call::kLink:
        return install<Call::kLink, &fs::SystemCalls::link>();
      case Call::kRename:
        return install<Call::kRename, &fs::SystemCalls::rename>();
      case Call::kRemove:
        return install<Call::kRemove, &fs::SystemCalls::remove>();
      case Call::kListFolder:
      case Call::kCount:
        break;
    }
    return install<Call::kListFolder, &fs::SystemCalls::listFolder>();
  }
  // A close that fails still lets the descriptor go, as the system's own
  // does: a program cannot close it again.
  static fs::Status closeThenFail(int fd) {
    State& s = state(Call::kClose);
    const fs::Status closed = s.real.close.function(fd);
    if (spent(s) && fails(s)) return s.failure;
    return closed;
  }
  static fs::Status budgetedWrite(int fd, const void* data, std::size_t size,
                                  std::size_t* written) {
    State& s = state(Call::kWrite);
    if (s.budget == 0) {
      if (fails(s)) return s.failure;
      return s.real.write.function(fd, data, size, written);
    }
    const fs::Status status = s.real.write.function(fd, data, std::min(size, s.budget), written);
    if (status.ok()) s.budget -= *written;
    return status;
  }

  Call call_;
};

// Runs `hook` with the call's name before every call the stock files make
// to the system, for as long as it lives: where a test stops a save at its
// k-th call, kills it there, or runs another program there. One at a time.
class EveryCall {
 public:
  using Hook = std::function<void(const char* name)>;
  explicit EveryCall(Hook hook) {
    real() = fs::systemCalls();
    hook_() = std::move(hook);
    installAll<&fs::SystemCalls::open, &fs::SystemCalls::close, &fs::SystemCalls::read,
               &fs::SystemCalls::write, &fs::SystemCalls::seek, &fs::SystemCalls::truncate,
               &fs::SystemCalls::sync, &fs::SystemCalls::inspect, &fs::SystemCalls::inspectPath,
               &fs::SystemCalls::readLink, &fs::SystemCalls::lock, &fs::SystemCalls::unlock,
               &fs::SystemCalls::owned, &fs::SystemCalls::createTemporary,
               &fs::SystemCalls::protect, &fs::SystemCalls::link, &fs::SystemCalls::rename,
               &fs::SystemCalls::remove, &fs::SystemCalls::listFolder>();
  }
  ~EveryCall() {
    fs::systemCalls() = real();
    hook_() = nullptr;
  }
  EveryCall(const EveryCall&) = delete;
  EveryCall& operator=(const EveryCall&) = delete;

 private:
  static fs::SystemCalls& real() {
    static fs::SystemCalls calls = fs::systemCalls();
    return calls;
  }
  static Hook& hook_() {
    static Hook hook;
    return hook;
  }
  template <typename Entry>
  struct Forward;
  template <typename... Params>
  struct Forward<fs::Call<Params...>> {
    template <fs::Call<Params...> fs::SystemCalls::*entry>
    static fs::Status call(Params... params) {
      const fs::Call<Params...>& own = real().*entry;
      if (hook_()) hook_()(own.name);
      return own.function(params...);
    }
  };
  template <auto... entries>
  static void installAll() {
    (install<entries>(), ...);
  }
  template <auto entry>
  static void install() {
    using Entry = std::remove_reference_t<decltype(fs::systemCalls().*entry)>;
    (fs::systemCalls().*entry).function = &Forward<Entry>::template call<entry>;
  }
};

}  // namespace stock_testing
