#pragma once

// The few file-system operations the stock files need, behind one interface
// so that each platform has its own small file (file_system_posix.cpp). A
// file is an open descriptor; every operation reports failure through its
// result and never throws.

#include <cstddef>
#include <cstdint>
#include <string>

namespace stock {
namespace fs {

enum class Access {
  kRead,    // read only; the file must exist
  kUpdate,  // read and rewrite in place; the file must exist
  kAppend,  // read and write at the end; created if missing
};

enum class OpenResult { kOpened, kNotFound, kError };

// Opens `path` without ever blocking (a FIFO would block a plain open) and
// refuses anything that is not a regular file with kError. kNotFound only
// when the name does not exist (a missing directory included).
OpenResult openRegular(const std::string& path, Access access, int* fd);

// Reads up to `size` bytes: the number read, 0 at the end, -1 on failure.
std::int64_t readSome(int fd, void* buffer, std::size_t size);
// Writes all `size` bytes; false when they could not all be written.
bool writeAll(int fd, const void* data, std::size_t size);
bool seekTo(int fd, std::int64_t offset);
// The file's length, or -1.
std::int64_t fileSize(int fd);
bool truncateTo(int fd, std::int64_t size);
// Makes the file's data durable on its device.
bool syncFile(int fd);
bool closeFile(int fd);

enum class LockKind { kShared, kExclusive };
// Advisory whole-file lock, waiting for other programs as long as needed.
// It belongs to this descriptor and goes with it when it is closed.
bool lockFile(int fd, LockKind kind);
bool unlockFile(int fd);
// Whether `fd` is still the file that `path` names (another program may have
// replaced the file by renaming a new one over it).
bool isFileAt(int fd, const std::string& path);

// What a name stands for, links followed.
enum class Kind { kMissing, kRegular, kOther };
Kind kindOf(const std::string& path);

// The name a write to `path` must replace: `path` itself, or the file its
// chain of symbolic links finally names, so that a link keeps linking.
std::string resolveLinks(const std::string& path);

// Creates a new empty file beside `target` under a fresh name, opened for
// writing, with the permissions `target` has (or would get if created).
// kNotFound when the directory does not exist.
OpenResult createTemporaryBeside(const std::string& target, std::string* tempPath, int* fd);
// Renames `from` over `to` (in the same directory) and makes the rename
// durable. `to` is replaced whole or not at all. A program making a change to
// the old `to` under an exclusive lock finishes it first; one that waits to
// lock it afterwards finds it replaced (isFileAt).
bool replaceFile(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);

// While a temporary file is being written, a signal that ends the program
// (interrupt, quit, hangup, termination) removes it before the program ends.
// One file at a time; signals the program ignores stay ignored.
void removeOnInterrupt(const std::string& path);
void keepOnInterrupt();

}  // namespace fs
}  // namespace stock
