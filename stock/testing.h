#pragma once

// Helpers for the stock programs' tests.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "stock/file_system.h"
#include "stock/producto.h"

namespace stock {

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

// Makes the stock files' system calls fail, in-process and on every
// platform, for as long as it lives (one at a time). Reads, syncs and
// renames go through `budget` calls first; writes go through until
// `budget` bytes in all have been written, and the write that reaches the
// budget is cut short there, as on a disk that fills up. Then `failures`
// calls fail (all of them, by default) and any after those go through
// again, as after a passing fault. Each failure is failure().
class InjectedFault {
 public:
  enum class Call { kRead, kWrite, kSync, kRename };
  static constexpr std::size_t kAlways = static_cast<std::size_t>(-1);

  explicit InjectedFault(Call call, std::size_t budget = 0, std::size_t failures = kAlways) {
    State& s = state();
    s.real = fs::systemCalls();
    s.budget = budget;
    s.failures = failures;
    fs::SystemCalls& calls = fs::systemCalls();
    switch (call) {
      case Call::kRead:
        calls.read = &budgetedRead;
        break;
      case Call::kWrite:
        calls.write = &budgetedWrite;
        break;
      case Call::kSync:
        calls.sync = [](int fd) { return spent() && fails() ? failure() : state().real.sync(fd); };
        break;
      case Call::kRename:
        calls.rename = [](const std::string& from, const std::string& to) {
          return spent() && fails() ? failure() : state().real.rename(from, to);
        };
        break;
    }
  }
  ~InjectedFault() { fs::systemCalls() = state().real; }
  InjectedFault(const InjectedFault&) = delete;
  InjectedFault& operator=(const InjectedFault&) = delete;

  // What an injected call fails with: the system's failure with no more
  // particular reason (an input/output error).
  static fs::Status failure() { return fs::Status::failure(0); }

 private:
  struct State {
    fs::SystemCalls real;
    std::size_t budget;
    std::size_t failures;
  };
  static State& state() {
    static State s;
    return s;
  }
  // Whether the budget of calls is spent; counts this call when not.
  static bool spent() {
    State& s = state();
    if (s.budget == 0) return true;
    --s.budget;
    return false;
  }
  // Whether this call, the budget spent, is one of those that fail.
  static bool fails() {
    State& s = state();
    if (s.failures == 0) return false;
    if (s.failures != kAlways) --s.failures;
    return true;
  }
  static fs::Status budgetedRead(int fd, void* buffer, std::size_t size, std::size_t* got) {
    if (spent() && fails()) return failure();
    return state().real.read(fd, buffer, size, got);
  }
  static fs::Status budgetedWrite(int fd, const void* data, std::size_t size,
                                  std::size_t* written) {
    State& s = state();
    if (s.budget == 0) {
      if (fails()) return failure();
      return s.real.write(fd, data, size, written);
    }
    const fs::Status status = s.real.write(fd, data, std::min(size, s.budget), written);
    if (status.ok()) s.budget -= *written;
    return status;
  }
};

}  // namespace stock
