#pragma once

// The save of a file whose folder may not be written, so that no new file
// can be made beside it to be renamed over it (see temporary_file.h): the
// file is rewritten in place, as an editor does when it cannot make its
// backup beside a file. It keeps its links, owner and protections.

#include <string>

#include "stock/file_system.h"

namespace stock {
namespace fs {

// Makes the new contents, the whole of the open file `contents` (from its
// start), the contents of the existing file `target`, under an exclusive
// lock on it. It never leaves less than the old or the new contents, short
// of a crash of the machine: the room the new contents need is set aside
// first, the old contents are kept in the folder for temporary files until
// the new ones are on the disk, and written back if anything fails; the
// signals that end a program wait until it is over. A failure of the folder
// for temporary files names it (Status::about). `*incomplete` tells that
// neither the new contents nor the old could be written whole.
Status rewriteInPlace(int contents, const std::string& target, bool* incomplete);

}  // namespace fs
}  // namespace stock
