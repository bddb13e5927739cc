// The words for a system's error on Windows.
#include <windows.h>

#include <string>

#include "reasons/reasons.h"
#include "utf16/utf16.h"

namespace reasons {

namespace {
// The reasons a user can meet with the stock files and the standard
// streams, in the programs' own Spanish whatever the system's language, the
// same ideas as on POSIX.
const char* reasonInSpanish(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "No existe el fichero";
    case ERROR_PATH_NOT_FOUND:
      return "No existe la carpeta";
    case ERROR_ACCESS_DENIED:
      return "Acceso denegado";
    case ERROR_SHARING_VIOLATION:
      return "Otro programa está usando el fichero";
    case ERROR_LOCK_VIOLATION:
      return "Otro programa ha bloqueado una parte del fichero";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No queda espacio en el disco";
    case ERROR_WRITE_PROTECT:
      return "El disco está protegido contra escritura";
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
      return "Error de entrada/salida";
    case ERROR_FILENAME_EXCED_RANGE:
      return "El nombre es demasiado largo";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "Hay demasiados ficheros abiertos";
    case ERROR_INVALID_FUNCTION:
      return "No es un fichero normal";
    case ERROR_DIRECTORY:
      return "Es una carpeta";
    case ERROR_INVALID_NAME:
      return "El nombre no es válido";
    default:
      return nullptr;
  }
}
}  // namespace

std::string describe(unsigned long code) {
  if (const char* reason = reasonInSpanish(code)) return reason;
  return utf16::systemMessage(code);
}

}  // namespace reasons
