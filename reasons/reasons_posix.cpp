// The words for a system's error on POSIX systems.
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "reasons/reasons.h"
#include "reasons/words.h"

namespace reasons {

namespace {
// Every error the C library defines, in the programs' own Spanish whatever
// the locale: a Spanish program does not switch language in the middle of a
// line. Those Windows has too in the words both systems share (words.h).
// Most can never come from the stock files or the standard streams; they
// have words all the same, so that none is ever shown in English.
const Reason kReasons[] = {
    {EPERM, words::kNotPermitted},
    {ENOENT, words::kNoSuchFile},
    {ESRCH, "No existe el proceso"},
    {EINTR, "Una señal ha interrumpido la llamada al sistema"},
    {EIO, words::kIo},
    {ENXIO, "No existe el dispositivo o la dirección"},
    {E2BIG, "La lista de argumentos es demasiado larga"},
    {ENOEXEC, "El formato del ejecutable no es válido"},
    {EBADF, words::kBadDescriptor},
    {ECHILD, "No hay procesos hijos"},
    {EAGAIN, "El recurso no está disponible por ahora"},
    {ENOMEM, words::kNoMemory},
    {EACCES, words::kPermissionDenied},
    {EFAULT, "La dirección no es válida"},
    {ENOTBLK, "Hace falta un dispositivo de bloques"},
    {EBUSY, words::kBusy},
    {EEXIST, words::kExists},
    {EXDEV, words::kCrossDevice},
    {ENODEV, words::kNoDevice},
    {ENOTDIR, words::kNotFolder},
    {EISDIR, words::kIsFolder},
    {EINVAL, words::kNotRegular},
    {ENFILE, words::kTooManyOpen},
    {EMFILE, words::kTooManyOpen},
    {ENOTTY, "El dispositivo no admite esta operación"},
    {ETXTBSY, "El fichero está en uso como programa"},
    {EFBIG, words::kTooBig},
    {ENOSPC, words::kNoSpace},
    {ESPIPE, words::kCannotSeek},
    {EROFS, words::kReadOnly},
    {EMLINK, words::kTooManyLinks},
    {EPIPE, words::kBrokenPipe},
    {EDOM, "El argumento numérico está fuera del dominio"},
    {ERANGE, "El resultado numérico está fuera de rango"},
    {EDEADLK, words::kDeadlock},
    {ENAMETOOLONG, words::kNameTooLong},
    {ENOLCK, words::kNoLocks},
    {ENOSYS, words::kNotSupported},
    {ENOTEMPTY, words::kNotEmpty},
    {ELOOP, words::kLinkLoop},
    {ENOMSG, "No hay ningún mensaje del tipo pedido"},
    {EIDRM, "El identificador se ha eliminado"},
    {ECHRNG, "El número de canal está fuera de rango"},
    {EL2NSYNC, "El nivel 2 no está sincronizado"},
    {EL3HLT, "El nivel 3 se ha detenido"},
    {EL3RST, "El nivel 3 se ha reiniciado"},
    {ELNRNG, "El número de enlace está fuera de rango"},
    {EUNATCH, "El controlador del protocolo no está conectado"},
    {ENOCSI, "No hay ninguna estructura CSI disponible"},
    {EL2HLT, "El nivel 2 se ha detenido"},
    {EBADE, "El intercambio no es válido"},
    {EBADR, "El descriptor de la petición no es válido"},
    {EXFULL, "El intercambio está lleno"},
    {ENOANO, "No hay ánodo"},
    {EBADRQC, "El código de la petición no es válido"},
    {EBADSLT, "La ranura no es válida"},
    {EBFONT, "El formato del fichero de tipo de letra no es válido"},
    {ENOSTR, "El dispositivo no es un flujo"},
    {ENODATA, "No hay datos disponibles"},
    {ETIME, "El temporizador ha vencido"},
    {ENOSR, "No quedan recursos de flujos"},
    {ENONET, "La máquina no está en la red"},
    {ENOPKG, "El paquete no está instalado"},
    {EREMOTE, "El objeto es remoto"},
    {ENOLINK, "El enlace se ha cortado"},
    {EADV, "Error de anuncio"},
    {ESRMNT, "Error de srmount"},
    {ECOMM, "Error de comunicación al enviar"},
    {EPROTO, "Error de protocolo"},
    {EMULTIHOP, "Se ha intentado un salto múltiple"},
    {EDOTDOT, "Error propio de RFS"},
    {EBADMSG, "El mensaje no es válido"},
    // A stock file past 2 GiB, for a program built without 64-bit offsets.
    {EOVERFLOW, "El fichero es demasiado grande para este programa"},
    {ENOTUNIQ, "El nombre no es único en la red"},
    {EBADFD, "El descriptor de fichero está en mal estado"},
    {EREMCHG, "La dirección remota ha cambiado"},
    {ELIBACC, "No se puede acceder a una biblioteca compartida necesaria"},
    {ELIBBAD, "Una biblioteca compartida está dañada"},
    {ELIBSCN, "La sección .lib de a.out está dañada"},
    {ELIBMAX, "Se han intentado enlazar demasiadas bibliotecas compartidas"},
    {ELIBEXEC, "Una biblioteca compartida no se puede ejecutar directamente"},
    {EILSEQ, "El carácter multibyte o ancho no es válido o está incompleto"},
    {ERESTART, "La llamada al sistema interrumpida debe volver a empezar"},
    {ESTRPIPE, "Error en la tubería de flujos"},
    {EUSERS, "Hay demasiados usuarios"},
    {ENOTSOCK, "No es un socket"},
    {EDESTADDRREQ, "Hace falta una dirección de destino"},
    {EMSGSIZE, "El mensaje es demasiado largo"},
    {EPROTOTYPE, "El tipo de protocolo no vale para el socket"},
    {ENOPROTOOPT, "El protocolo no está disponible"},
    {EPROTONOSUPPORT, "El protocolo no se admite"},
    {ESOCKTNOSUPPORT, "El tipo de socket no se admite"},
    {EOPNOTSUPP, words::kNotSupported},
    {EPFNOSUPPORT, "La familia de protocolos no se admite"},
    {EAFNOSUPPORT, "El protocolo no admite la familia de direcciones"},
    {EADDRINUSE, "La dirección ya está en uso"},
    {EADDRNOTAVAIL, "No se puede asignar la dirección pedida"},
    {ENETDOWN, "La red no funciona"},
    {ENETUNREACH, "No se puede llegar a la red"},
    {ENETRESET, "La red ha cortado la conexión al reiniciarse"},
    {ECONNABORTED, "El programa ha interrumpido la conexión"},
    {ECONNRESET, "El otro extremo ha reiniciado la conexión"},
    {ENOBUFS, "No queda espacio en los búferes"},
    {EISCONN, "El extremo ya está conectado"},
    {ENOTCONN, words::kNotConnected},
    {ESHUTDOWN, "No se puede enviar tras cerrar el extremo"},
    {ETOOMANYREFS, "Hay demasiadas referencias"},
    {ETIMEDOUT, words::kTimedOut},
    {ECONNREFUSED, "La conexión se ha rechazado"},
    {EHOSTDOWN, "La máquina no funciona"},
    {EHOSTUNREACH, "No hay ruta hasta la máquina"},
    {EALREADY, "La operación ya está en curso"},
    {EINPROGRESS, "La operación está en curso"},
    {ESTALE, "El fichero ya no existe en el servidor"},
    {EUCLEAN, "La estructura necesita una limpieza"},
    {ENOTNAM, "No es un fichero con nombre de XENIX"},
    {ENAVAIL, "No hay semáforos de XENIX disponibles"},
    {EISNAM, "Es un fichero con nombre"},
    {EREMOTEIO, "Error de entrada/salida remota"},
    {EDQUOT, words::kQuota},
    {ENOMEDIUM, words::kNoMedium},
    {EMEDIUMTYPE, "El tipo de soporte no es el correcto"},
    {ECANCELED, words::kCanceled},
    {ENOKEY, "La clave necesaria no está disponible"},
    {EKEYEXPIRED, "La clave ha caducado"},
    {EKEYREVOKED, "La clave se ha revocado"},
    {EKEYREJECTED, "El servicio ha rechazado la clave"},
    {EOWNERDEAD, "El propietario ha muerto"},
    {ENOTRECOVERABLE, "El estado no se puede recuperar"},
    {ERFKILL, "La operación no es posible por el bloqueo de radio"},
    {EHWPOISON, "La página de memoria tiene un error de hardware"},
};
}  // namespace

// Looks in two places, in order: kReasons first, then the system's own messages in the language of
// the user's environment, or in the program's locale if that one cannot be loaded. The code comes
// by value, so it does not matter here that the locale calls below may set errno; a caller that
// needs errno afterwards must keep its own copy. Each path returns a string of its own, so nothing
// the caller holds depends on the C library's buffers or on the locale object made here.
std::string describe(unsigned long code) {
  // A null pointer means that the table has no entry for the code, and only then does the lookup
  // go on; the test also matters because a std::string must not be built from null. Several codes
  // may share one text: ENFILE and EMFILE both give kTooManyOpen, ENOSYS and EOPNOTSUPP both give
  // kNotSupported, so the text alone does not tell which error occurred. A code found here never
  // reaches the locale calls, and its words are the same under any environment.
  if (const char* reason = wordsFor(kReasons, code)) return reason;
  // The parameter is unsigned long because the same declaration serves GetLastError() on Windows;
  // strerror and strerror_l take an int. The values errno takes are small positive numbers, so the
  // conversion loses nothing. What arrives here is a code without an entry, for example 0, which
  // no line of the table names.
  const int error = static_cast<int>(code);
  // Anything else in the system's words, in the user's language and
  // character set as the environment names them, without changing the
  // program's own locale ("C" throughout).
  const locale_t user = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  // newlocale gives a zero handle when it cannot build the locale, typically because LANG or
  // LC_ALL names one that is not installed. Neither strerror_l nor freelocale may be given that
  // handle, so this return has to come before both. strerror then answers in the program's current
  // locale, so an error still gets some words on a system with a broken language setting. Nothing
  // was allocated on this path, so there is nothing to free.
  if (user == static_cast<locale_t>(0)) return std::strerror(error);
  // Copied into a string at once, because the pointer from strerror_l may refer to storage tied to
  // the locale or reused by a later call; keeping the bare pointer past freelocale could leave it
  // dangling. Both categories in the mask count: LC_MESSAGES chooses the language, and LC_CTYPE
  // the character set the message is converted to. With LC_MESSAGES alone, accented letters could
  // be lost in the conversion to the character set of "C".
  std::string text = strerror_l(error, user);
  // Each call that gets this far makes its own locale object, so it must be released here or every
  // such error would leak one. It was never installed with uselocale, so no thread can still be
  // using it as its current locale.
  freelocale(user);
  // The copy made before the release, so it stays valid whatever happens to the locale.
  return text;
}

}  // namespace reasons
