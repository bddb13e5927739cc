#pragma once

// The words of the failures users meet with files and the standard
// streams: those both systems have, so that one failure reads the same on
// Linux and on Windows, and the few one system alone has; and the table
// each system keeps of its codes' words (reasons_posix.cpp,
// reasons_windows.cpp). The guides explain each of these
// (messages/messages.h lists them).

#include <cstddef>

namespace reasons {

// A system's error code and its words.
struct Reason {
  unsigned long code;
  const char* text;
};

// The words `table` gives `code`, or null when it has none.
template <std::size_t N>
const char* wordsFor(const Reason (&table)[N], unsigned long code) {
  for (const Reason& reason : table)
    if (reason.code == code) return reason.text;
  return nullptr;
}

namespace words {

inline constexpr char kNoSuchFile[] = "No existe el fichero o la carpeta";
inline constexpr char kPermissionDenied[] = "Permiso denegado";
// POSIX's alone: what only the owner (or nobody, for a file made
// immutable) may do.
inline constexpr char kNotPermitted[] = "Operación no permitida";
inline constexpr char kIo[] = "Error de entrada/salida";
inline constexpr char kNoSpace[] = "No queda espacio en el dispositivo";
inline constexpr char kQuota[] = "Se ha superado la cuota de disco";
inline constexpr char kReadOnly[] = "El sistema de ficheros es de solo lectura";
inline constexpr char kTooManyOpen[] = "Hay demasiados ficheros abiertos";
inline constexpr char kNameTooLong[] = "El nombre es demasiado largo";
inline constexpr char kIsFolder[] = "Es una carpeta";
inline constexpr char kNotFolder[] = "Una parte de la ruta no es una carpeta";
// The stock files' own meaning: a FIFO, a device, or anything else in a
// stock file's place.
inline constexpr char kNotRegular[] = "No es un fichero normal";
inline constexpr char kBadDescriptor[] = "El descriptor de fichero no es válido";
inline constexpr char kBrokenPipe[] = "La tubería está rota";
inline constexpr char kNotSupported[] = "El sistema de ficheros no admite esta operación";
inline constexpr char kExists[] = "El fichero ya existe";
inline constexpr char kCrossDevice[] = "No se puede enlazar entre dispositivos distintos";
inline constexpr char kTooManyLinks[] = "El fichero tiene demasiados enlaces";
inline constexpr char kLinkLoop[] = "Hay demasiados niveles de enlaces simbólicos";
inline constexpr char kNotEmpty[] = "La carpeta no está vacía";
inline constexpr char kNoMemory[] = "No queda memoria";
inline constexpr char kBusy[] = "El dispositivo o el recurso está ocupado";
inline constexpr char kNoMedium[] = "No hay ningún soporte en la unidad";
inline constexpr char kNoDevice[] = "No existe el dispositivo";
inline constexpr char kTooBig[] = "El fichero es demasiado grande";
inline constexpr char kCannotSeek[] = "No se puede desplazar en este fichero";
inline constexpr char kCanceled[] = "La operación se ha cancelado";
inline constexpr char kTimedOut[] = "Se ha agotado el tiempo de la conexión";
inline constexpr char kDeadlock[] = "Se ha evitado un bloqueo mutuo";
inline constexpr char kNotConnected[] = "El extremo no está conectado";
inline constexpr char kNoLocks[] = "No quedan bloqueos disponibles";
// Windows' alone: another program has the file open, or part of it locked.
inline constexpr char kInUse[] = "Otro programa está usando el fichero";
inline constexpr char kPartLocked[] = "Otro programa ha bloqueado una parte del fichero";

}  // namespace words
}  // namespace reasons
