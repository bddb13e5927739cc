#pragma once

// Every fixed text the programs write on standard error, and the failure
// messages of the stock dialogue, in one list: the programs print them from
// here, and the guides explain each one (tests/guides_test.cpp checks that the
// Linux guide and the Windows guide have every one their system prints).
// A text with a name, a number or an answer in it is kept as the part that
// never changes; the code puts the rest around it.

#include "reasons/words.h"

namespace messages {

// The command line (console).
inline constexpr char kUnknownOption[] = "opción no reconocida";
inline constexpr char kExtraArgument[] = "sobra el argumento";
// A script's answer the dialogue refused: "línea N: respuesta rechazada: «…»".
inline constexpr char kRefusedAnswer[] = "respuesta rechazada";
inline constexpr char kUtf16Input[] = "la entrada está en UTF-16; guarda el guion en UTF-8";
inline constexpr char kOutputFailed[] = "error al escribir en la salida estándar";

// The stock files (stock_dialogue, stockinit, stockdb), on standard error.
inline constexpr char kCannotCreateHere[] = "no se pueden crear ficheros en esta carpeta";
inline constexpr char kCannotReplaceShared[] =
    "en esta carpeta compartida no se pueden sustituir ficheros de otro usuario";
inline constexpr char kCannotChangeShared[] =
    "en esta carpeta compartida no se cambian ficheros de otro usuario";
inline constexpr char kWaiting[] = "esperando a que otro programa deje libre";
inline constexpr char kLeaveUntouched[] = "(pulsa Ctrl+C para salir sin tocar nada).";
// stockinit at a terminal, before its first question: "Productos.dat tiene
// N productos, que al terminar quedarán en <backup> y serán sustituidos por
// los que escribas".
inline constexpr char kWillBeReplaced[] = "por los que escribas";
inline constexpr char kEndedBeforeZero[] = "la entrada ha terminado antes del 0 final";
// stockdb with no data file in its folder: "no hay Productos.dat en
// <folder>; <kNoDataWhatToDo>".
inline constexpr char kNoDataIn[] = "no hay";
inline constexpr char kNoDataWhatToDo[] =
    "créalo con stockinit o ve a la carpeta de la tienda con cd";

// The stock dialogue's failures on standard output, which standard error
// repeats when the system gives no reason. Those that name a file are
// followed by its name and a full stop.
inline constexpr char kNoFile[] = "No existe el fichero.";
inline constexpr char kCannotCreate[] = "No se puede crear el fichero ";
inline constexpr char kCannotOpen[] = "No se puede abrir el fichero ";
inline constexpr char kCannotRead[] = "No se puede leer el fichero ";
inline constexpr char kCannotSave[] = "No se ha podido guardar el fichero ";
inline constexpr char kNotYetOnDisk[] = "pero puede que aun no este guardado en el disco.";
inline constexpr char kStoredNotYetOnDisk[] = "pero puede que aun no esten guardados en el disco.";
inline constexpr char kDiscardedTail[] =
    "Se ha descartado un registro incompleto al final del fichero ";
inline constexpr char kChangedMeanwhile[] =
    "Otro programa ha cambiado este producto mientras tanto: no se ha modificado.";
inline constexpr char kTooMany[] = "Demasiadas existencias: el producto no se ha modificado.";

// The stock files' own reasons, after "<program>: <file>: ".
inline constexpr char kForeignLink[] =
    "Es un enlace simbólico de otro usuario en una carpeta compartida, y no se sigue";
inline constexpr char kLinkChanged[] =
    "El enlace simbólico lleva ahora a otro fichero, y no se ha sustituido";
inline constexpr char kKeptReplaced[] =
    "Otro programa lo sustituye una y otra vez, y no se ha podido bloquear";
inline constexpr char kReadOnly[] = "El fichero es de solo lectura";
inline constexpr char kReplacedMeanwhile[] =
    "Otro programa ha puesto otro fichero en su lugar, y no se ha sustituido";
inline constexpr char kMountPoint[] =
    "Es un punto de montaje (otro fichero montado en su lugar), y no se puede sustituir";
inline constexpr char kUnreadable[] =
    "No se puede leer, y su contenido no se podría guardar como copia de seguridad";

// The systems that print a text.
enum Systems { kPosix = 1, kWindows = 2, kBoth = kPosix | kWindows };

struct Message {
  const char* text;
  Systems systems;
};

// The list the guides are checked against: every text above, and the
// system's reasons users meet with files and the standard streams
// (reasons/words.h).
inline constexpr Message kAll[] = {
    {kUnknownOption, kBoth},
    {kExtraArgument, kBoth},
    {kRefusedAnswer, kBoth},
    {kUtf16Input, kBoth},
    {kOutputFailed, kBoth},
    {kCannotCreateHere, kBoth},
    {kCannotReplaceShared, kPosix},
    {kCannotChangeShared, kPosix},
    {kWaiting, kBoth},
    {kWillBeReplaced, kBoth},
    {kEndedBeforeZero, kBoth},
    {kNoDataWhatToDo, kBoth},
    {kNoFile, kBoth},
    {kCannotCreate, kBoth},
    {kCannotOpen, kBoth},
    {kCannotRead, kBoth},
    {kCannotSave, kBoth},
    {kNotYetOnDisk, kBoth},
    {kStoredNotYetOnDisk, kBoth},
    {kDiscardedTail, kBoth},
    {kChangedMeanwhile, kBoth},
    {kTooMany, kBoth},
    {kForeignLink, kPosix},
    {kLinkChanged, kPosix},
    {kKeptReplaced, kBoth},
    {kReadOnly, kBoth},
    {kReplacedMeanwhile, kBoth},
    {kMountPoint, kPosix},
    {kUnreadable, kBoth},
    {reasons::words::kNoSuchFile, kBoth},
    {reasons::words::kPermissionDenied, kBoth},
    {reasons::words::kNotPermitted, kPosix},
    {reasons::words::kIo, kBoth},
    {reasons::words::kNoSpace, kBoth},
    {reasons::words::kQuota, kBoth},
    {reasons::words::kReadOnly, kBoth},
    {reasons::words::kTooManyOpen, kBoth},
    {reasons::words::kNameTooLong, kBoth},
    {reasons::words::kIsFolder, kBoth},
    {reasons::words::kNotFolder, kPosix},
    {reasons::words::kNotRegular, kBoth},
    {reasons::words::kBadDescriptor, kBoth},
    {reasons::words::kBrokenPipe, kBoth},
    {reasons::words::kNotSupported, kBoth},
    {reasons::words::kExists, kBoth},
    {reasons::words::kCrossDevice, kBoth},
    {reasons::words::kTooManyLinks, kBoth},
    {reasons::words::kLinkLoop, kBoth},
    {reasons::words::kNotEmpty, kBoth},
    {reasons::words::kNoMemory, kBoth},
    {reasons::words::kBusy, kBoth},
    {reasons::words::kNoMedium, kBoth},
    {reasons::words::kNoDevice, kBoth},
    {reasons::words::kTooBig, kBoth},
    {reasons::words::kCannotSeek, kBoth},
    {reasons::words::kCanceled, kBoth},
    {reasons::words::kTimedOut, kBoth},
    {reasons::words::kDeadlock, kBoth},
    {reasons::words::kNotConnected, kBoth},
    {reasons::words::kNoLocks, kBoth},
    {reasons::words::kInUse, kWindows},
    {reasons::words::kPartLocked, kWindows},
};

}  // namespace messages
