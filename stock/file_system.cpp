// The parts of the stock files' file-system layer that are the same on every
// platform.
#include <cctype>

#include "stock/file_system.h"

namespace stock {
namespace fs {

bool isTemporaryName(const std::string& name, const std::string& base) {
  const std::string prefix = base + kTemporaryMark;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::size_t rest = name.size() - prefix.size();
  if (rest < 6 || rest > 8) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace fs
}  // namespace stock
