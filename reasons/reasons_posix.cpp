// The words for a system's error on POSIX systems.
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "reasons/reasons.h"

namespace reasons {

namespace {
// The reasons a user can meet with the stock files and the standard
// streams, in the programs' own Spanish whatever the locale: a Spanish
// program does not switch language in the middle of a line.
const char* reasonInSpanish(int code) {
  switch (code) {
    case ENOENT:
      return "No existe el fichero o la carpeta";
    case ENOTDIR:
      return "Una parte de la ruta no es una carpeta";
    case EISDIR:
      return "Es una carpeta";
    case EACCES:
      return "Permiso denegado";
    case EPERM:
      return "Operación no permitida";
    case EROFS:
      return "El sistema de ficheros es de solo lectura";
    case ENOSPC:
      return "No queda espacio en el dispositivo";
    case EDQUOT:
      return "Se ha superado la cuota de disco";
    case EIO:
      return "Error de entrada/salida";
    case ENAMETOOLONG:
      return "El nombre es demasiado largo";
    case ELOOP:
      return "Hay demasiados niveles de enlaces simbólicos";
    case EBUSY:
      return "El dispositivo o el recurso está ocupado";
    case ETXTBSY:
      return "El fichero está en uso como programa";
    case EMFILE:
    case ENFILE:
      return "Hay demasiados ficheros abiertos";
    case EFBIG:
      return "El fichero es demasiado grande";
    case EOVERFLOW:
      // A file past 2 GiB, for a program built without 64-bit offsets.
      return "El fichero es demasiado grande para este programa";
    case EINVAL:
      return "No es un fichero normal";
    default:
      return nullptr;
  }
}
}  // namespace

std::string describe(unsigned long code) {
  const int error = static_cast<int>(code);
  if (const char* reason = reasonInSpanish(error)) return reason;
  // Anything else in the system's words, in the user's language and
  // character set as the environment names them, without changing the
  // program's own locale ("C" throughout).
  const locale_t user = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return std::strerror(error);
  std::string text = strerror_l(error, user);
  freelocale(user);
  return text;
}

}  // namespace reasons
