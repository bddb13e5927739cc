// A whole stock dialogue over a fuzzed stock file and a fuzzed script of
// answers. Whatever the answers, the file may change only as the dialogue
// allows: records keep their places and either stay or are what the
// changes of a record in place (stock::kRecordEdits) may make of them; new
// records are whole, well-formed products (or such products blanked since)
// appended after the whole records (a partial record at the end, and records
// of zeros before it, which no program writes, are dropped only when
// something is appended); and the closing copy, when made, holds exactly the
// records before the first empty one.
//
// Input: two bytes giving the file's length (modulo 1024), the file, one
// byte choosing a terminal or a piped script, then the script.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "console/screen.h"
#include "fuzz/check.h"
#include "stock/producto.h"
#include "stock/record_edit.h"
#include "stockdb/stock_menu.h"

namespace {

using stock::kRecordSize;
using stock::Producto;
using stock::Record;

const std::string& workDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/stockdb-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern) != nullptr);
    return std::string(pattern);
  }();
  return dir;
}

bool readAll(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

Record recordAt(const std::string& bytes, std::size_t i) {
  Record r;
  for (std::size_t b = 0; b < kRecordSize; ++b)
    r[b] = static_cast<unsigned char>(bytes[i * kRecordSize + b]);
  return r;
}

bool isZeros(const Record& r) {
  return std::all_of(r.begin(), r.end(), [](unsigned char b) { return b == 0; });
}

bool isEmptyProduct(const Record& r) {
  Record empty;
  Producto().encodeTo(&empty);
  return r == empty;
}

// A record as the dialogue builds it for a typed product.
bool isTypedProduct(const Record& r) {
  const Producto p = Producto::decodeFrom(r);
  Record again;
  p.encodeTo(&again);
  if (again != r || p.getNumero() == 0) return false;
  // The typed word up to its first NUL byte, if it holds one.
  const std::string text = p.getDescripcion();
  for (char c : text)
    if (c == ' ' || (c >= '\t' && c <= '\r')) return false;
  return true;
}

// Whether the changes of a record in place, any of them any number of
// times, may have made `now` of a product's record `was`: the empty
// product, where one blanks; else `was` with only the bytes changed that
// one of them changes.
bool changedInPlace(const Record& was, const Record& now) {
  if (stock::recordNumero(was) == 0) return false;  // no product: never chosen
  std::array<bool, kRecordSize> kept;
  kept.fill(true);
  for (const stock::RecordEdit& edit : stock::kRecordEdits) {
    if (edit.blanks && isEmptyProduct(now)) return true;
    if (!edit.blanks) std::fill(kept.begin() + edit.from, kept.begin() + edit.to, false);
  }
  for (std::size_t i = 0; i < kRecordSize; ++i)
    if (kept[i] && was[i] != now[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 8192) return 0;
  const std::size_t fileSize = (data[0] | (data[1] << 8)) % 1024;
  if (size < 3 + fileSize) return 0;
  const std::string before(reinterpret_cast<const char*>(data) + 2, fileSize);
  const bool interactive = data[2 + fileSize] & 1;
  const std::string script(reinterpret_cast<const char*>(data) + 3 + fileSize, size - 3 - fileSize);

  stockdb::StockPaths paths;
  paths.data = workDir() + "/Productos.dat";
  paths.copy = workDir() + "/Productos2.dat";
  std::remove(paths.copy.c_str());
  {
    std::ofstream f(paths.data, std::ios::binary | std::ios::trunc);
    f << before;
    FUZZ_CHECK(static_cast<bool>(f.flush()));
  }

  std::istringstream in(script);
  std::ostringstream out, err;
  console::Screen screen{[] {}, [] {}, interactive, nullptr};
  const int status = stockdb::runStockDb(in, out, err, screen, paths);
  FUZZ_CHECK(status == 0 || status == 1);

  std::string after;
  FUZZ_CHECK(readAll(paths.data, &after));
  // The records that stay in their places: the whole ones but the records
  // of zeros at their end. What follows them is their tail, which an
  // addition drops before it writes.
  std::size_t kept = before.size() / kRecordSize;
  while (kept > 0 && isZeros(recordAt(before, kept - 1))) --kept;
  const std::size_t tail = kept * kRecordSize;
  FUZZ_CHECK(after.size() >= tail);
  for (std::size_t i = 0; i < kept; ++i) {
    const Record was = recordAt(before, i);
    const Record now = recordAt(after, i);
    FUZZ_CHECK(now == was || changedInPlace(was, now));
  }
  if (after.compare(tail, std::string::npos, before, tail) != 0) {
    FUZZ_CHECK(after.size() % kRecordSize == 0 && after.size() > tail);
    for (std::size_t i = kept; i < after.size() / kRecordSize; ++i)
      FUZZ_CHECK(isTypedProduct(recordAt(after, i)) || isEmptyProduct(recordAt(after, i)));
  }

  std::string copy;
  if (readAll(paths.copy, &copy)) {
    std::string expected;
    for (std::size_t i = 0; i < after.size() / kRecordSize; ++i) {
      if (stock::recordNumero(recordAt(after, i)) == 0) break;
      expected += after.substr(i * kRecordSize, kRecordSize);
    }
    FUZZ_CHECK(copy == expected);
  }
  return 0;
}
