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
// platform, for as long as it lives (one at a time): reads, syncs or
// renames fail outright; writes go through until `budget` bytes in all have
// been written, the write that reaches the budget is cut short there, and
// every write after it fails, as on a disk that fills up. Each failure is
// failure().
class InjectedFault {
 public:
  enum class Call { kRead, kWrite, kSync, kRename };

  explicit InjectedFault(Call call, std::size_t budget = 0) {
    State& s = state();
    s.real = fs::systemCalls();
    s.budget = budget;
    fs::SystemCalls& calls = fs::systemCalls();
    switch (call) {
      case Call::kRead:
        calls.read = [](int, void*, std::size_t, std::size_t*) { return failure(); };
        break;
      case Call::kWrite:
        calls.write = &budgetedWrite;
        break;
      case Call::kSync:
        calls.sync = [](int) { return failure(); };
        break;
      case Call::kRename:
        calls.rename = [](const std::string&, const std::string&) { return failure(); };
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
  };
  static State& state() {
    static State s;
    return s;
  }
  static fs::Status budgetedWrite(int fd, const void* data, std::size_t size,
                                  std::size_t* written) {
    State& s = state();
    if (s.budget == 0) return failure();
    const fs::Status status = s.real.write(fd, data, std::min(size, s.budget), written);
    if (status.ok()) s.budget -= *written;
    return status;
  }
};

}  // namespace stock
