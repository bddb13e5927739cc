/*
 * Judges one run of a save by comparing the folder's listing before it with the listing after it,
 * along with the run's exit status and words. snapshot makes the listings; checkSave joins them
 * with the save and the run in a Case and passes it to every check in one static table. A check
 * answers with an empty string when its promise holds or does not apply to that kind of run, and
 * otherwise with what it found. checkSwept judges a third listing, taken once a later save has
 * swept, and shares backupAfterReplacing with the table so that both expect the same backup.
 */
#include "testing/save_promises.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "safe_save/temporary_file.h"
#include "testing/testing.h"

namespace promises {

namespace {

using Contents = std::optional<std::string>;

// A name that is absent and a name that holds no readable contents, such as a folder, both come
// out as nullopt; a caller that must tell them apart asks the map's count.
Contents at(const Names& names, const std::string& name) {
  const auto found = names.find(name);
  return found == names.end() ? std::nullopt : found->second;
}

// Whether `contents` may hold a product: a whole record whose number (its
// first four bytes, little-endian) is not 0, or a record of zeros, which
// no program writes.
bool holdsProducts(const Contents& contents) {
  if (!contents) return false;
  // Only whole records are looked at: of 85 bytes, those at 0 and 40 are read and the last 5 are
  // ignored.
  for (std::size_t at = 0; at + 40 <= contents->size(); at += 40) {
    std::uint32_t numero = 0;
    // Goes from the highest byte down, so bytes 2C 01 00 00 give 0, 0, 1 and then 1 * 256 + 44 =
    // 300. Without the cast, a byte from 0x80 up could be sign-extended and spoil the bits above
    // it.
    for (int i = 3; i >= 0; --i)
      numero =
          numero << 8 | static_cast<unsigned char>((*contents)[at + static_cast<std::size_t>(i)]);
    // A record numbered 0 with some other byte set is passed over, and the search goes on with the
    // next one.
    if (numero != 0 || contents->compare(at, 40, std::string(40, '\0')) == 0) return true;
  }
  return false;
}

std::string describe(const Contents& contents) {
  if (!contents) return "nothing";
  return std::to_string(contents->size()) + " bytes";
}

// The names of `c` whose holdings a save may change: its file, its backup
// and their temporary names.
bool mayChange(const Save& save, const std::string& name) {
  return name == save.file || (!save.backup.empty() && name == save.backup) ||
         isTemporaryOf(save, name);
}

// What the backup holds after the file was replaced: the old contents,
// unless they hold no product and the backup had some; with no old file,
// the backup as it was.
Contents backupAfterReplacing(const Save& save, const Names& before) {
  const Contents old = at(before, save.file);
  const Contents older = at(before, save.backup);
  if (!old) return older;
  if (!holdsProducts(old) && holdsProducts(older)) return older;
  return old;
}

bool replaced(const Case& c) {
  // A save that writes the very bytes the file already held does not count as a replacement, since
  // the contents cannot show one.
  return at(c.after, c.save.file) == c.save.contents &&
         at(c.before, c.save.file) != c.save.contents;
}

// The run said that the file was replaced but may not be on the disk yet:
// its status is 1, its contents the new ones.
bool toldNotConfirmed(const Run& run) {
  // Found by its exact words, so a change to the program's message must be made here too.
  return run.said.find("puede que aun no este guardado en el disco") != std::string::npos;
}

std::string unless(bool holds, const std::string& what) { return holds ? "" : what; }

// The first temporary name of the save that the run left, after `what`.
std::string leftTemporary(const Case& c, const std::string& what) {
  // A temporary name that was there before the run is not blamed on it.
  for (const auto& [name, contents] : c.after)
    if (isTemporaryOf(c.save, name) && c.before.count(name) == 0) return what + name;
  return std::string();
}

}  // namespace

bool isTemporaryOf(const Save& save, const std::string& name) {
  const std::string file = std::filesystem::path(save.file).filename().string();
  if (safe_save::isTemporaryName(name, file)) return true;
  return !save.backup.empty() &&
         safe_save::isTemporaryName(name, std::filesystem::path(save.backup).filename().string());
}

Names snapshot(const std::string& dir) {
  Names names;
  // With an error_code, a folder that cannot be opened gives an empty listing instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    // A FUSE file system's own name for a file removed while still open,
    // which it removes once the last descriptor is closed.
    if (name.rfind(".fuse_hidden", 0) == 0) continue;
    // Links are asked about first because is_regular_file follows them: a link to a file would
    // otherwise be listed with its target's bytes, and replacing the link by a file could go
    // unseen.
    if (entry.is_symlink(error)) {
      names[name] = "-> " + std::filesystem::read_symlink(entry.path(), error).string();
    } else if (entry.is_regular_file(error)) {
      names[name] = support::readFile(entry.path().string());
    } else {
      names[name] = std::nullopt;
    }
  }
  return names;
}

// The checks declare no return type, so every branch of one must return std::string: hence
// std::string() and not "" beside a call to unless.
const std::vector<Promise>& savePromises() {
  static const std::vector<Promise> all = {
      {"LEEME.md, Cómo se protegen",
       "si algo falla a medias (un disco lleno, un corte de luz, Ctrl+C), el fichero anterior "
       "queda como estaba",
       [](const Case& c) {
         const Contents now = at(c.after, c.save.file);
         const Contents old = at(c.before, c.save.file);
         // Where the file system can neither rename without replacing nor
         // link (FAT, exFAT through FUSE), a first save takes the name with
         // an empty file first: a kill leaves it.
         const bool placeholder = c.run.interrupted && !old && now == std::string();
         if (now != old && now != c.save.contents && !placeholder)
           return "the file holds neither its old contents nor the new ones: " + describe(now);
         const bool failed = !c.run.interrupted && c.run.status != 0;
         // A run that failed may leave the new contents only if it said they may not be on the
         // disk yet. An interrupted run has no status to hold against it.
         return unless(!failed || now == old || toldNotConfirmed(c.run),
                       "a failed save replaced the file");
       }},
      {"LEEME.md, Cómo se protegen",
       "pase lo que pase, los productos anteriores están siempre en uno de los dos nombres",
       [](const Case& c) {
         const Contents old = at(c.before, c.save.file);
         if (c.save.backup.empty() || !holdsProducts(old)) return std::string();
         // Interrupted runs are held to this too, so it must be true between any two steps of a
         // save.
         return unless(at(c.after, c.save.file) == old || at(c.after, c.save.backup) == old,
                       "the products replaced are under neither name");
       }},
      {"LEEME.md, Cómo se protegen",
       "Si después no se puede sustituir Productos.dat, la copia de seguridad que había vuelve "
       "a su sitio",
       [](const Case& c) {
         // A run stopped without cleaning up may have the backup set aside, which checkSwept
         // judges later; a replaced file falls under the next promise.
         if (c.save.backup.empty() || (c.run.interrupted && !c.run.cleanedUp) || replaced(c))
           return std::string();
         return unless(at(c.after, c.save.backup) == at(c.before, c.save.backup),
                       "the backup there was is not back: " + describe(at(c.after, c.save.backup)));
       }},
      {"LEEME.md, Deshacer un stockinit",
       "Cada vez que stockinit sustituye un Productos.dat que ya existía, guarda lo que había en "
       "Productos.dat.bak ... salvo que lo sustituido no tenga ningún producto (los borrados no "
       "cuentan) y la copia de seguridad sí",
       [](const Case& c) {
         // Interruption is no excuse here: the right backup must be in place by the time the new
         // file is.
         if (c.save.backup.empty() || !replaced(c)) return std::string();
         return unless(
             at(c.after, c.save.backup) == backupAfterReplacing(c.save, c.before),
             "the backup after the replacement holds " + describe(at(c.after, c.save.backup)));
       }},
      {"LEEME.md, Estado de salida", "0: todo ha ido bien",
       [](const Case& c) {
         if (c.run.interrupted || c.run.status != 0) return std::string();
         return unless(at(c.after, c.save.file) == c.save.contents,
                       "status 0, but the file holds " + describe(at(c.after, c.save.file)));
       }},
      {"LEEME.md, Cómo se protegen",
       "Cuando un fichero no se puede abrir, leer, escribir o sustituir, el programa lo dice y "
       "añade en la salida de errores el motivo",
       [](const Case& c) {
         if (c.run.interrupted || c.run.status == 0) return std::string();
         const std::string file = std::filesystem::path(c.save.file).filename().string();
         return unless(c.run.said.find(file) != std::string::npos ||
                           c.run.said.find("Productos") != std::string::npos,
                       "a failure that names no file: " + c.run.said);
       }},
      {"LEEME.md, Cómo se protegen", "el guardado se rechaza antes de crear nada",
       [](const Case& c) {
         if (c.save.refusal.empty() || c.run.interrupted) return std::string();
         if (c.run.status != 1 || c.run.said.find(c.save.refusal) == std::string::npos)
           return "not refused as it must be: " + c.run.said;
         // Compares the whole listings, so even a leftover temporary name breaks the promise.
         return unless(c.after == c.before, "a refused save changed the folder");
       }},
      {"README.md, The stock files never lose data",
       "no run changes a name of its folder but the file, its backup and their temporary names",
       [](const Case& c) {
         for (const auto& [name, contents] : c.before)
           if (!mayChange(c.save, name) && at(c.after, name) != contents) return name + " changed";
         // The first loop goes through the old names and cannot see an added one. This one uses
         // count because a new folder also holds nullopt.
         for (const auto& [name, contents] : c.after)
           if (!mayChange(c.save, name) && c.before.count(name) == 0) return name + " appeared";
         return std::string();
       }},
      {"LEEME.md, Cómo se protegen",
       "Mientras se escribe, el fichero nuevo se llama .Productos.dat.consola-es-...; si un "
       "programa muere sin poder limpiar, el siguiente que guarde el fichero lo borra",
       [](const Case& c) {
         // Where names cannot be removed, leftovers are no fault of the run.
         if (c.run.interrupted || !c.save.removesNames) return std::string();
         return leftTemporary(c, "a run that ended left ");
       }},
      {"README.md, The stock files never lose data",
       "A signal that ends the program (...) removes it first",
       [](const Case& c) {
         if (!c.run.cleanedUp || !c.save.removesNames) return std::string();
         return leftTemporary(c, "a run ended by a signal left ");
       }},
  };
  return all;
}

void checkSave(const Save& save, const Names& before, const Names& after, const Run& run) {
  // The case only refers to the arguments, so it must not outlive this call.
  const Case c{save, before, after, run};
  for (const Promise& promise : savePromises()) {
    const std::string broken = promise.check(c);
    // Expects rather than asserts, so one run reports every promise it broke.
    EXPECT_EQ(broken, "") << "broken (" << promise.where << "): «" << promise.sentence << "»";
  }
}

void checkSwept(const Save& save, const Names& before, const Names& after, const Names& swept) {
  for (const auto& [name, contents] : swept) {
    EXPECT_FALSE(isTemporaryOf(save, name)) << name << " was left after the next save";
  }
  // Compared with the folder after the run, not before it, as the run may have replaced the file.
  EXPECT_EQ(at(swept, save.file), at(after, save.file)) << "the sweep changed the file";
  if (save.backup.empty()) return;
  // An older backup an interrupted save had set aside is back in its place.
  const Contents expected = at(after, save.file) == at(before, save.file)
                                ? at(before, save.backup)
                                : backupAfterReplacing(save, before);
  std::string names;
  for (const auto& [name, contents] : after) names += " " + name + " (" + describe(contents) + ")";
  // Say the file held A and its backup B, both with products. If the run stopped with A still in
  // the file, B must be back; if the file now holds the new contents, the backup must be A.
  EXPECT_EQ(at(swept, save.backup), expected)
      << "left by the run:" << names << "\n"
      << "broken (LEEME.md, Cómo se protegen): «Si después no se puede sustituir Productos.dat, "
         "la copia de seguridad que había vuelve a su sitio»: "
      << describe(at(swept, save.backup));
}

}  // namespace promises
