#pragma once

// What the guides promise about the stock files, written once as checks of
// a folder before and after a run of a save, and of what the run said: the
// one oracle of the tests that stop saves between their steps (a kill, a
// signal, a refused call, a power cut). Each promise names the sentence of
// the guide it checks; a test applies them all, and each one broken fails
// the test with its sentence.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace promises {

// A folder's names and what each holds: a file's bytes, a symbolic link's
// text after "-> " (anything else that is not a file: nullopt).
using Names = std::map<std::string, std::optional<std::string>>;
Names snapshot(const std::string& dir);

// How a run of a save ended, as the person who ran it saw it.
struct Run {
  // Killed, ended by a signal, or cut off by a power cut: it said nothing
  // of its outcome, and left what the next save sweeps.
  bool interrupted = false;
  bool powerCut = false;  // interrupted by a power cut: writes not made durable are gone
  // Interrupted by a signal it may clean up after (not SIGKILL, nor a power
  // cut): it said nothing, but its handler took its temporary names away
  // and put the older backup back.
  bool cleanedUp = false;
  int status = 0;    // its exit status, when not interrupted
  std::string said;  // standard output, then standard error
};

// A save of a whole file, as the folder holds it.
struct Save {
  std::string file;      // the name it replaces ("Productos.dat", or what a link leads to)
  std::string backup;    // the backup it keeps, or "" (stockdb's closing copy keeps none)
  std::string contents;  // what it writes
  // What the save must refuse, said on standard error; "" when it may go
  // on. A refused save touches nothing.
  std::string refusal;
  // Whether the file system refuses the rename over the file (a bind
  // mount, another device): the save can only fail.
  bool cannotReplace = false;
  // Whether the file system removes names (ntfs-3g on a full volume does
  // not: a save's temporary names then stay, emptied).
  bool removesNames = true;
};

// What a promise is applied to: the save, the folder before and after the
// run, and the run.
struct Case {
  const Save& save;
  const Names& before;
  const Names& after;
  const Run& run;
};

// One promise: where the guides make it, its words there, and its check,
// which tells what it found false ("" when the promise held).
struct Promise {
  const char* where;
  const char* sentence;
  std::function<std::string(const Case&)> check;
};

// The promises about a save, made by stockinit's and stockdb's closing copy.
const std::vector<Promise>& savePromises();
// Applies every promise about a save to a run, failing the test for each
// one broken, with its sentence.
void checkSave(const Save& save, const Names& before, const Names& after, const Run& run);

// What the next save's sweep must leave after a run of `save` (`after`):
// nothing but the stock files, none of their temporary names, and the
// older backup back in its place when an interrupted run left it set
// aside. `swept` is the folder after a save that swept and then stopped
// before saving (its input ended before its 0).
void checkSwept(const Save& save, const Names& before, const Names& after, const Names& swept);

// Whether `name` is a temporary name of a stock file of `save`.
bool isTemporaryOf(const Save& save, const std::string& name);

}  // namespace promises
