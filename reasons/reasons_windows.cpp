// The words for a system's error on Windows.
#include <windows.h>

#include <string>

#include "reasons/reasons.h"
#include "reasons/words.h"
#include "utf16/utf16.h"

namespace reasons {

namespace {
// Every error the programs can meet with files, folders, network folders,
// pipes and the console, in the programs' own Spanish whatever the system's
// language: the words POSIX gives the same failure (words.h), and words of
// their own for what only Windows says.
// Not in every SDK's headers.
constexpr unsigned long kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED
// Several codes may share one reason: ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND both read as
// words::kNoSuchFile, so a user sees one message whichever of the two the system gave. Each code
// has a single row, because wordsFor scans from the top and stops at the first match; a second row
// for the same code would never be reached. The order of the rows is otherwise free, and a new row
// needs no count changed, since wordsFor takes the length from the array's type. A text must
// outlive the table, as a string literal does, because a row keeps only a pointer.
const Reason kReasons[] = {
    {ERROR_FILE_NOT_FOUND, words::kNoSuchFile},
    {ERROR_PATH_NOT_FOUND, words::kNoSuchFile},
    {ERROR_ACCESS_DENIED, words::kPermissionDenied},
    {ERROR_NETWORK_ACCESS_DENIED, words::kPermissionDenied},
    {ERROR_PRIVILEGE_NOT_HELD, words::kPermissionDenied},
    {ERROR_GEN_FAILURE, words::kIo},
    {ERROR_CRC, words::kIo},
    {ERROR_READ_FAULT, words::kIo},
    {ERROR_WRITE_FAULT, words::kIo},
    {ERROR_SEEK, words::kIo},
    {ERROR_SECTOR_NOT_FOUND, words::kIo},
    {ERROR_IO_DEVICE, words::kIo},
    {ERROR_DISK_FULL, words::kNoSpace},
    {ERROR_HANDLE_DISK_FULL, words::kNoSpace},
    {kDiskQuotaExceeded, words::kQuota},
    {ERROR_WRITE_PROTECT, words::kReadOnly},
    {ERROR_TOO_MANY_OPEN_FILES, words::kTooManyOpen},
    {ERROR_FILENAME_EXCED_RANGE, words::kNameTooLong},
    {ERROR_DIRECTORY, words::kIsFolder},
    {ERROR_INVALID_FUNCTION, words::kNotRegular},
    {ERROR_INVALID_HANDLE, words::kBadDescriptor},
    {ERROR_BROKEN_PIPE, words::kBrokenPipe},
    {ERROR_NO_DATA, words::kBrokenPipe},
    {ERROR_PIPE_NOT_CONNECTED, words::kBrokenPipe},
    {ERROR_NOT_SUPPORTED, words::kNotSupported},
    {ERROR_CALL_NOT_IMPLEMENTED, words::kNotSupported},
    {ERROR_FILE_EXISTS, words::kExists},
    {ERROR_ALREADY_EXISTS, words::kExists},
    {ERROR_NOT_SAME_DEVICE, words::kCrossDevice},
    {ERROR_TOO_MANY_LINKS, words::kTooManyLinks},
    {ERROR_CANT_RESOLVE_FILENAME, words::kLinkLoop},
    {ERROR_DIR_NOT_EMPTY, words::kNotEmpty},
    {ERROR_NOT_ENOUGH_MEMORY, words::kNoMemory},
    {ERROR_OUTOFMEMORY, words::kNoMemory},
    {ERROR_NO_SYSTEM_RESOURCES, words::kNoMemory},
    {ERROR_BUSY, words::kBusy},
    {ERROR_NOT_READY, words::kNoMedium},
    {ERROR_DEV_NOT_EXIST, words::kNoDevice},
    {ERROR_FILE_TOO_LARGE, words::kTooBig},
    {ERROR_NEGATIVE_SEEK, words::kCannotSeek},
    {ERROR_OPERATION_ABORTED, words::kCanceled},
    {ERROR_SEM_TIMEOUT, words::kTimedOut},
    {ERROR_POSSIBLE_DEADLOCK, words::kDeadlock},
    {ERROR_NOT_CONNECTED, words::kNotConnected},
    {ERROR_SHARING_BUFFER_EXCEEDED, words::kNoLocks},
    // What only Windows says.
    {ERROR_SHARING_VIOLATION, words::kInUse},
    {ERROR_LOCK_VIOLATION, words::kPartLocked},
    {ERROR_INVALID_NAME, "El nombre no es válido"},
    {ERROR_BAD_PATHNAME, "El nombre no es válido"},
    {ERROR_INVALID_DRIVE, "No existe la unidad"},
    {ERROR_INVALID_PARAMETER, "Un parámetro no es válido"},
    {ERROR_INVALID_ACCESS, "El modo de acceso no es válido"},
    {ERROR_DELETE_PENDING, "El fichero se está borrando"},
    {ERROR_CANT_ACCESS_FILE, "No se puede acceder al fichero"},
    {ERROR_FILE_CORRUPT, "El fichero está dañado y no se puede leer"},
    {ERROR_DISK_CORRUPT, "El disco está dañado y no se puede leer"},
    {ERROR_BAD_NETPATH, "No se encuentra la ruta de red"},
    {ERROR_BAD_NET_NAME, "No se encuentra el nombre de red"},
    {ERROR_NETNAME_DELETED, "El recurso de red ya no está disponible"},
    {ERROR_UNEXP_NET_ERR, "Error inesperado de la red"},
    {ERROR_NETWORK_UNREACHABLE, "No se puede llegar a la red"},
    {ERROR_USER_MAPPED_FILE, "El fichero está abierto en memoria por otro programa"},
};
}  // namespace

// Looks the code up in kReasons first and asks the system only when no row has it, so a row here
// overrides the system's wording. For ERROR_SHARING_VIOLATION, for instance, the scan passes the
// rows shared with POSIX and returns words::kInUse. The caller gets a string of its own, not a
// pointer into the table.
std::string describe(unsigned long code) {
  // A null here means that no row matched, not an empty text. ERROR_SUCCESS, which is 0, has no
  // row either, so it takes the fallback below.
  if (const char* reason = wordsFor(kReasons, code)) return reason;
  // The wording of such a code comes from utf16::systemMessage, so what the table promises about
  // language holds only for the codes listed in it.
  return utf16::systemMessage(code);
}

}  // namespace reasons
