// Every save and every change of the stock files stopped between its steps:
// at each system call it makes, in turn, a child process running it is
// killed (SIGKILL), ended by a signal it may clean up after (SIGTERM, or
// another of those that end a program, a different one at each step), or
// waits there while another stock program runs on the same folder to its
// end (a whole stockinit, or one whose input ends before its 0 and so only
// sweeps). After each, the files hold old or new contents, never less; the
// contents a save replaces are under the file's name or its backup's; no
// other name changed; what the program said, and its status, were true;
// and the next save leaves nothing but the stock files behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "safe_save/temporary_file.h"
#include "stock/stock_file.h"
#include "stockdb/stock_menu.h"
#include "stockinit/initializer.h"
#include "testing/power_cut_posix.h"
#include "testing/save_promises.h"
#include "testing/stock_testing.h"
#include "testing/testing_posix.h"

namespace {

using stock::Producto;
using stock_testing::bytesOf;
using stock_testing::recordOf;
namespace fs = safe_save;

const std::string kOlder = bytesOf(Producto(9, "anterior", 9));  // the backup before
const std::string kOld = bytesOf({Producto(1, "uno", 1), Producto(2, "dos", 2)});
const std::string kOldCopy = bytesOf(Producto(3, "copia", 3));  // Productos2.dat before
const std::string kNew = bytesOf({Producto(7, "siete", 7), Producto(8, "ocho", 8)});
const std::string kOther = bytesOf(Producto(5, "otro", 5));  // what the other program saves
const std::string kSentinel = "de otro programa";

// What the child does at the chosen step.
enum class Action { kKill, kTerminate, kOtherSave, kOtherSweep, kCutStrict, kCutOrdered };

// The power cut an action is, if it is one.
std::optional<powercut::Model> cutOf(Action action) {
  if (action == Action::kCutStrict) return powercut::Model::kStrict;
  if (action == Action::kCutOrdered) return powercut::Model::kOrdered;
  return std::nullopt;
}

// Where a power cut in `dir` leaves what survives it, and how many times
// the program had waited for its user's next answer by then.
std::string cutFolderOf(const std::string& dir) { return dir + ".cortado"; }
std::string cutWaitsOf(const std::string& dir) { return dir + ".esperas"; }

// How many times the program run in this process has waited for an answer
// typed at a terminal (typedAnswers()).
long waits = 0;

// The signals kTerminate sends, one after the other from step to step:
// every one that ends a program and that it may clean up after (a fault's
// among them, sent as another program would).
const int kEndingSignals[] = {SIGTERM, SIGINT,  SIGHUP,    SIGQUIT,  SIGPIPE,   SIGUSR1,
                              SIGUSR2, SIGALRM, SIGSEGV,   SIGBUS,   SIGVTALRM, SIGPROF,
                              SIGXCPU, SIGIO,   SIGILL,    SIGFPE,   SIGPWR,    SIGABRT,
                              SIGSYS,  SIGTRAP, SIGSTKFLT, SIGRTMIN, SIGRTMAX};
int endingSignal(long step) {
  return kEndingSignals[step % static_cast<long>(sizeof kEndingSignals / sizeof kEndingSignals[0])];
}
const char* nameOf(Action action) {
  switch (action) {
    case Action::kKill:
      return "SIGKILL";
    case Action::kTerminate:
      return "a signal that ends it";
    case Action::kOtherSave:
      return "another stockinit";
    case Action::kOtherSweep:
      return "another stockinit that only sweeps";
    case Action::kCutStrict:
    case Action::kCutOrdered:
      return powercut::nameOf(*cutOf(action));
  }
  return "";
}

// What a run in a child left: how it ended, what it said, and the other
// program's status when one ran.
struct Ran {
  int signal = 0;  // the signal that ended it, or 0
  int status = -1;
  std::string said;  // standard output, then standard error
  int otherStatus = -1;
  long steps = 0;  // the calls it made, when counted
  // When counted, each call it made: its entry of the table and the point
  // of the save it belongs to (safe_save::Step), as traces name it.
  std::vector<std::string> points;
  std::string point(long call) const {
    if (call < 1 || call > static_cast<long>(points.size())) return "after the last call";
    return points[static_cast<std::size_t>(call - 1)];
  }
};

// Whether the program `pid` waits for a lock another process holds, as the
// system's table of locks shows it.
bool waitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string own = " " + std::to_string(pid) + " ";
  while (std::getline(locks, line))
    if (line.find("->") != std::string::npos && line.find(own) != std::string::npos) return true;
  return false;
}

int runInitializer(const std::string& dir, const std::string& script, std::string* said);

// Starts another stockinit in `dir` on `script`: a fork of this process,
// which needs no program file any user may run (the build tree may be in a
// folder only its owner may enter) and costs far less than a new start. It
// shares nothing with the run it interrupts: no call hook, no signal held,
// none of its open files (whose locks it would keep), and ends on its own.
pid_t startStockinit(const std::string& dir, const std::string& script) {
  const pid_t pid = fork();
  if (pid == 0) {
    fs::callHook() = nullptr;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    closefrom(3);
    std::string said;
    _exit(runInitializer(dir, script, &said));
  }
  return pid;
}

// The exit status of a process that ended as `waited` says, 128 and the
// signal for one a signal ended, as shells tell it.
int statusOf(int waited) {
  return WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
}

// Runs another stockinit to its end, or until it waits for a lock this
// process holds: its pid while it still runs (it ends once this one lets
// go), else 0 and its status in `*status`.
pid_t runOther(const std::string& dir, Action action, int* status) {
  const pid_t pid = startStockinit(dir, action == Action::kOtherSave ? "5 otro 5\n0\n" : "");
  for (;;) {
    int waited = 0;
    if (waitpid(pid, &waited, WNOHANG) == pid) {
      *status = statusOf(waited);
      return 0;
    }
    if (waitsForALock(pid)) return pid;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// One save or change, as a child runs it in a folder.
struct Work {
  const char* name;
  // Runs it in `dir`: its status, and what it said.
  std::function<int(const std::string& dir, std::string* said)> run;
};

int runInitializer(const std::string& dir, const std::string& script, std::string* said) {
  std::istringstream in(script);
  std::ostringstream out, err;
  const int status = stockinit::runInitializer(in, out, err, support::recordingScreen(out),
                                               dir + "/Productos.dat");
  *said = out.str() + err.str();
  return status;
}

int runStockDb(const std::string& dir, const std::string& script, std::string* said) {
  std::istringstream in(script);
  std::ostringstream out, err;
  const int status = stockdb::runStockDb(in, out, err, support::recordingScreen(out),
                                         {dir + "/Productos.dat", dir + "/Productos2.dat"});
  *said = out.str() + err.str();
  return status;
}

// stockdb as a user at a terminal types `script`, a line at a time; each
// time it waits for the next line is counted (waits).
int runStockDbTyped(const std::string& dir, const std::string& script, std::string* said) {
  support::TypedLines lines(script, [] { ++waits; });
  std::istream in(&lines);
  std::ostringstream out, err;
  const int status = stockdb::runStockDb(in, out, err, support::recordingScreen(out, true),
                                         {dir + "/Productos.dat", dir + "/Productos2.dat"});
  *said = out.str() + err.str();
  return status;
}

// A change made through the stock manager's operations: 0 when done, and
// what it decided, or the stage a failure was met at and its reason, as
// what it said.
int change(const std::function<stock::Changed(const stock::StockFile&)>& work,
           const std::string& dir, std::string* said) {
  const auto [status, outcome] = work(stock::StockFile(dir + "/Productos.dat"));
  if (status.ok() && outcome == stock::Outcome::kDone) return 0;
  *said = status.ok() ? "outcome " + std::to_string(static_cast<int>(outcome))
                      : "stage " + std::to_string(static_cast<int>(status.stage())) + " " +
                            fs::describe(status);
  return 1;
}

// A file system's ways, as the call hook gives them: calls it refuses, each
// with its reason, after `budget` calls of that name went through. The
// places users keep files refuse what ext4 allows: FAT has no links and no
// permission bits, a bind mount refuses renames, ntfs-3g refuses to remove
// names on a full volume.
struct Refusal {
  const char* call;
  int code;
  std::size_t budget = 0;
  std::size_t failures = stock_testing::InjectedFault::kAlways;
};
struct Personality {
  const char* name = "ext4";
  std::vector<Refusal> refusals;
  bool refusesTheSave = false;  // stockinit's save cannot finish there
};

// Runs `work` in a child process in `dir`, as `user` (when not the test's
// own), on a file system of `personality`, whose `step`-th system call
// (from 1) first does `action`; with step 0, only counts the calls.
Ran runInChild(const Work& work, const std::string& dir, uid_t user, long step, Action action,
               const Personality& personality = {}) {
  int result[2];
  if (pipe2(result, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(result[0]);
    const rlimit noCore{0, 0};  // SIGQUIT and SIGABRT leave no core file
    setrlimit(RLIMIT_CORE, &noCore);
    // As a program started at a terminal has them: neither a sanitizer's
    // handlers of the faults' signals, nor the SIGINT and SIGQUIT that a
    // shell's background job (`&`) ignores, and hands on to what it runs.
    for (const int sig : kEndingSignals) signal(sig, SIG_DFL);
    if (user != geteuid() && (setgid(user) != 0 || setuid(user) != 0)) _exit(125);
    long calls = 0;
    std::string points;  // when counting: each call and its point, tab-separated
    pid_t other = 0;
    int otherStatus = -1;
    std::string said;
    int status = 0;
    {
      std::optional<powercut::Tracker> tracker;
      if (cutOf(action)) tracker.emplace(dir);
      std::vector<std::unique_ptr<stock_testing::InjectedFault>> refused;
      for (const Refusal& r : personality.refusals)
        refused.push_back(std::make_unique<stock_testing::InjectedFault>(
            r.call, r.budget, r.failures, fs::Status::failure(static_cast<unsigned long>(r.code))));
      const stock_testing::EveryCall hook([&](const char* name) {
        if (step == 0) {
          const char* within = safe_save::Step::current();
          points += std::string(name) + " in " + (within != nullptr ? within : "no step") + "\t";
        }
        if (++calls != step) return;
        switch (action) {
          case Action::kKill:
            raise(SIGKILL);
            break;
          case Action::kTerminate:
            raise(endingSignal(step));  // at once, or once the signals held are let go
            break;
          case Action::kOtherSave:
          case Action::kOtherSweep:
            other = runOther(dir, action, &otherStatus);
            break;
          case Action::kCutStrict:
          case Action::kCutOrdered:
            tracker->cut(*cutOf(action), cutFolderOf(dir));
            support::writeFile(cutWaitsOf(dir), std::to_string(waits));
            raise(SIGKILL);
            break;
        }
      });
      status = work.run(dir, &said);
    }
    if (other > 0) {
      int waited = 0;
      waitpid(other, &waited, 0);
      otherStatus = statusOf(waited);
    }
    const std::string report = std::to_string(status) + " " + std::to_string(otherStatus) + " " +
                               std::to_string(calls) + "\n" + points + "\n" + said;
    (void)!write(result[1], report.data(), report.size());
    _exit(0);
  }
  close(result[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  close(result[0]);
  int waited = 0;
  waitpid(pid, &waited, 0);
  Ran ran;
  if (WIFSIGNALED(waited)) {
    ran.signal = WTERMSIG(waited);
    return ran;
  }
  std::istringstream head(report);
  head >> ran.status >> ran.otherStatus >> ran.steps;
  const std::size_t line = report.find('\n');
  const std::size_t second = line == std::string::npos ? line : report.find('\n', line + 1);
  if (second == std::string::npos) return ran;
  std::istringstream points(report.substr(line + 1, second - line - 1));
  for (std::string point; std::getline(points, point, '\t');) ran.points.push_back(point);
  ran.said = report.substr(second + 1);
  return ran;
}

std::optional<std::string> contentsOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return support::readFile(path);
}

// A folder as a save finds it, and how its stock files are laid out.
struct Layout {
  const char* name;
  mode_t folderMode = 0755;
  bool folderMine = true;  // else root's
  bool fileMine = true;    // the data file's owner: the user who saves, else root
  mode_t fileMode = 0644;
  enum class Name { kPlain, kOwnLink, kForeignLink } dataName = Name::kPlain;
  bool asOtherUser = false;  // the save runs as a user without privileges
  // What the save must refuse, said on standard error; "" when it may go on.
  std::string refusal;
  // The backup's and the copy's permission bits, where not 0: a file
  // system that keeps none shows the same for every file.
  mode_t otherFilesMode = 0;
  bool noFile = false;  // neither the data file nor its backup exists yet
  // Entries added to the data file's access list (setfacl's form), which
  // a new file in its place must show too.
  const char* access = nullptr;
};

// An access list a layout gives its data file, and what getfacl shows of
// it: another user may write, the owning group may not.
constexpr char kAccessEntries[] = "u:4242:rw-,g::---";
const char* const kAccessShown[] = {"user:4242:rw-", "group::---"};

// Sets `dir` up as `layout` says, for a save by `user`: the data file kOld
// (behind a link named Productos.dat when the layout says so), its backup
// kOlder, stockdb's old copy, an abandoned temporary file and another
// program's file. The data file's real name.
std::string lay(const std::string& dir, const Layout& layout, uid_t user) {
  const std::string data =
      layout.dataName == Layout::Name::kPlain ? dir + "/Productos.dat" : dir + "/a.dat";
  if (!layout.noFile) {
    support::writeFile(data, kOld);
    support::writeFile(data + ".bak", kOlder);
    if (layout.access != nullptr) {
      EXPECT_TRUE(support::addAccess(data, layout.access));
    }
  }
  support::writeFile(dir + "/Productos2.dat", kOldCopy);
  // What killed programs left: a temporary file of each stock file.
  const std::string real = fs::baseName(data);
  const std::vector<std::string> abandoned{
      "/" + fs::baseName(stock_testing::abandonedName(real, "abc123")),
      "/" + fs::baseName(stock_testing::abandonedName("Productos2.dat", "abc125"))};
  for (const std::string& name : abandoned) support::writeFile(dir + name, "x");
  support::writeFile(dir + "/otro.txt", kSentinel);
  if (layout.dataName != Layout::Name::kPlain) {
    EXPECT_EQ(symlink("a.dat", (dir + "/Productos.dat").c_str()), 0);
    const uid_t owner = layout.dataName == Layout::Name::kOwnLink ? user : support::kUnprivileged;
    EXPECT_EQ(lchown((dir + "/Productos.dat").c_str(), owner, owner), 0);
  }
  // Owners and modes are set only where the layout needs them: a file
  // system that keeps none (FAT, exFAT) refuses to change them.
  const bool otherUser = user != geteuid();
  if (otherUser) {
    for (const std::string& name : abandoned) {
      EXPECT_EQ(chown((dir + name).c_str(), user, user), 0);
    }
    // The backup's name depends on the layout: one of the two is not there.
    for (const char* name : {"/Productos.dat.bak", "/a.dat.bak", "/Productos2.dat"})
      (void)!chown((dir + name).c_str(), user, user);
  }
  const uid_t fileOwner = layout.fileMine ? user : 0;
  if (fileOwner != geteuid()) {
    EXPECT_EQ(chown(data.c_str(), fileOwner, fileOwner), 0);
  }
  if (layout.fileMode != Layout().fileMode) {
    EXPECT_EQ(chmod(data.c_str(), layout.fileMode), 0);
  }
  if (layout.otherFilesMode != 0) {
    for (const std::string& name : {data + ".bak", dir + "/Productos2.dat"}) {
      EXPECT_EQ(chmod(name.c_str(), layout.otherFilesMode), 0);
    }
  }
  const uid_t folderOwner = layout.folderMine ? user : 0;
  if (folderOwner != geteuid()) {
    EXPECT_EQ(chown(dir.c_str(), folderOwner, folderOwner), 0);
  }
  // A new backup left by a kill: one more name of the data file, or where
  // the file system has no links, a copy of it.
  const std::string newBackup =
      dir + "/" + fs::baseName(stock_testing::abandonedName(real + ".bak", "abc124"));
  if (!layout.noFile && link(data.c_str(), newBackup.c_str()) != 0) {
    support::writeFile(newBackup, support::readFile(data));
    if (otherUser) {
      EXPECT_EQ(chown(newBackup.c_str(), user, user), 0);
    }
  }
  if (layout.folderMode != Layout().folderMode) {
    EXPECT_EQ(chmod(dir.c_str(), layout.folderMode), 0);
  }
  return data;
}

// The stock files' temporary names, which a save may leave when killed.
bool isTemporary(const std::string& name) {
  for (const char* file :
       {"Productos.dat", "a.dat", "Productos.dat.bak", "a.dat.bak", "Productos2.dat"})
    if (fs::isTemporaryName(name, file)) return true;
  return false;
}

using promises::Names;
using promises::snapshot;

// Checks that nothing but the names `mayChange` and temporary names changed
// between `before` and `after`.
void expectOnlyStockFilesChanged(const Names& before, const Names& after,
                                 const std::vector<std::string>& mayChange) {
  auto allowed = [&](const std::string& name) {
    if (isTemporary(name)) return true;
    for (const std::string& m : mayChange)
      if (m == name) return true;
    return false;
  };
  for (const auto& [name, contents] : after)
    if (!allowed(name)) {
      const auto was = before.find(name);
      EXPECT_TRUE(was != before.end() && was->second == contents) << name << " changed";
    }
  for (const auto& [name, contents] : before) {
    if (!allowed(name)) {
      EXPECT_TRUE(after.count(name) == 1) << name << " was removed";
    }
  }
}

// One save or change over one layout, explored at every step.
struct Exploration {
  Work work;
  Layout layout;
  // Which names the work may change: the data file, its backup, the copy.
  std::vector<std::string> mayChange;
  // Checks what a run left (`data`: the data file's contents; `backup`:
  // its backup's; `copy`: Productos2.dat's).
  std::function<void(Action, const Ran&, const std::optional<std::string>& data,
                     const std::optional<std::string>& backup,
                     const std::optional<std::string>& copy)>
      check;
  // The save that follows, which must sweep whatever was left.
  Work next;
  // The file system the work meets (the next save meets the machine's own).
  Personality personality;
  // For a save of a whole file: what it is to leave, checked against the
  // guides' promises after a kill, a signal, or none, and after the next
  // save's sweep. `check` then sees only the runs beside another program.
  std::optional<promises::Save> save;
};

// A stockinit whose input ends before its 0: it sweeps what saves left and
// stops, saving nothing.
const Work kSweep{"stockinit that only sweeps", [](const std::string& dir, std::string* said) {
                    return runInitializer(dir, "", said);
                  }};

// Whether `layout` can be made by this test's user: another user's files
// need root.
bool canLay(const Layout& layout) {
  return support::runningAsRoot() ||
         (layout.fileMine && layout.folderMine && layout.dataName != Layout::Name::kForeignLink);
}

long explore(const Exploration& e) {
  // A user without privileges saves as such a user already.
  const uid_t user =
      e.layout.asOtherUser && support::runningAsRoot() ? support::kUnprivileged : geteuid();
  long explored = 0;
  support::TempDir base;
  chmod(base.path().c_str(), 0755);  // for a user without privileges too
  const std::string dir = base.file("tienda");
  // Counted once, with nothing done at any step.
  mkdir(dir.c_str(), 0755);
  lay(dir, e.layout, user);
  const Ran counted = runInChild(e.work, dir, user, 0, Action::kKill, e.personality);
  EXPECT_GT(counted.steps, 0) << counted.said;
  // fusefat shows a file that another program has just replaced, and
  // still holds, as zeros: beside another save there, what is read is not
  // what was written, and what is checked would be fusefat's fault. The
  // real file systems' stage leaves that action out there, and says so.
  const bool otherSaves = std::getenv("SAVE_STEPS_WITHOUT_ANOTHER_SAVE") == nullptr;
  if (!otherSaves) std::cout << "left out here: another stockinit saving at each call\n";
  for (long step = 1; step <= counted.steps + 1; ++step) {
    for (const Action action :
         {Action::kKill, Action::kTerminate, Action::kOtherSave, Action::kOtherSweep}) {
      if (action == Action::kOtherSave && !otherSaves) continue;
      SCOPED_TRACE(std::string(e.work.name) + ", " + e.layout.name + ", " + e.personality.name +
                   ", call " + std::to_string(step) + " of " + std::to_string(counted.steps) +
                   " (" + counted.point(step) + "), " + nameOf(action));
      chmod(dir.c_str(), 0755);
      std::filesystem::remove_all(dir);
      EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
      const std::string data = lay(dir, e.layout, user);
      const Names before = snapshot(dir);
      const Ran ran = runInChild(e.work, dir, user, step, action, e.personality);
      ++explored;
      const bool past = step > counted.steps;  // the action never came
      if (!past && action == Action::kKill) {
        EXPECT_EQ(ran.signal, SIGKILL);
      }
      if (!past && action == Action::kTerminate) {
        EXPECT_EQ(ran.signal, endingSignal(step));
      }
      if (ran.signal == 0 && !e.layout.refusal.empty()) {
        EXPECT_EQ(ran.status, 1);
        EXPECT_NE(ran.said.find(e.layout.refusal), std::string::npos) << ran.said;
      }
      // Reached through links, a save that waited for this one finds
      // another file in the linked file's place, and refuses (status 1).
      const bool linked = e.layout.dataName != Layout::Name::kPlain;
      if (action == Action::kOtherSave && !past && ran.signal == 0 && !linked) {
        EXPECT_EQ(ran.otherStatus, e.layout.refusal.empty() ? 0 : 1) << ran.said;
      }
      const Names after = snapshot(dir);
      // The new file in the old one's place has its access list.
      if (e.layout.access != nullptr && contentsOf(data) == kNew) {
        const std::string shown = support::accessListOf(data);
        for (const char* entry : kAccessShown)
          EXPECT_NE(shown.find(entry), std::string::npos) << shown;
      }
      // Beside another program that only sweeps, a save must go on as alone.
      const bool alone = action != Action::kOtherSave || past;
      if (e.save && alone) {
        // Another program's sweep may take what killed runs left of the
        // other stock files.
        Names seenBefore = before, seenAfter = after;
        if (action == Action::kOtherSweep) {
          for (Names* names : {&seenBefore, &seenAfter})
            for (auto i = names->begin(); i != names->end();)
              i = isTemporary(i->first) && !promises::isTemporaryOf(*e.save, i->first)
                      ? names->erase(i)
                      : std::next(i);
        }
        promises::Run run;
        run.interrupted = ran.signal != 0;
        run.cleanedUp = ran.signal != 0 && ran.signal != SIGKILL;
        run.status = ran.status;
        run.said = ran.said;
        promises::checkSave(*e.save, seenBefore, seenAfter, run);
        if (!e.save->backup.empty() && e.layout.refusal.empty()) {
          const Ran swept = runInChild(kSweep, dir, user, -1, Action::kKill);
          EXPECT_EQ(swept.status, 1) << swept.said;
          promises::checkSwept(*e.save, before, after, promises::snapshot(dir));
        }
      } else {
        e.check(past ? Action::kKill : action, ran, contentsOf(data), contentsOf(data + ".bak"),
                contentsOf(dir + "/Productos2.dat"));
      }
      if (e.layout.refusal.empty()) {
        std::vector<std::string> mayChange = e.mayChange;
        if (action == Action::kOtherSave)  // the other program's own save
          mayChange.insert(mayChange.end(), {fs::baseName(data), fs::baseName(data) + ".bak"});
        expectOnlyStockFilesChanged(before, after, mayChange);
      } else {
        EXPECT_TRUE(after == before) << "a refused save changed the folder";
      }
      // The next save sweeps what a kill left: nothing but the stock files.
      const Ran next = runInChild(e.next, dir, user, -1, Action::kKill);
      EXPECT_EQ(next.signal, 0);
      if (e.layout.refusal.empty()) {
        for (const std::string& name : support::listDirectory(dir)) {
          for (const std::string& saved : e.mayChange) {
            EXPECT_FALSE(fs::isTemporaryName(name, saved)) << name << " was left";
          }
        }
      }
      chmod(dir.c_str(), 0755);
      if (::testing::Test::HasFailure()) return explored;
    }
  }
  std::cout << e.work.name << ", " << e.layout.name << ", " << e.personality.name << ": "
            << counted.steps << " calls, 4 actions at each and one run past the last: " << explored
            << " runs\n";
  return explored;
}

// What a power cut left (`after`, in the folder `cut`), the program having
// waited `waited` times for its user's next answer before it: checked
// against what was promised by then.
using CutCheck = std::function<void(const Names& before, const Names& after, long waited,
                                    const std::string& cut)>;

// The next save in a folder a power cut left: a stockinit that sweeps and
// stops, checked as the guides promise (the older backup back in place, no
// temporary name left).
void sweepAfterTheCut(const promises::Save& save, const Names& before, const Names& after,
                      const std::string& cut) {
  if (save.backup.empty()) return;
  const Ran swept = runInChild(kSweep, cut, geteuid(), -1, Action::kKill);
  EXPECT_EQ(swept.status, 1) << swept.said;
  promises::checkSwept(save, before, after, snapshot(cut));
}

// A power cut at every call of `e`'s work, under each model: what it leaves
// is checked against the guides' promises (those of `e.save`, else
// `check`), then the next program runs there. Only where this process's
// user owns the folder and its files.
long explorePowerCuts(const Exploration& e, const CutCheck& check = nullptr) {
  long explored = 0;
  support::TempDir base;
  const std::string dir = base.file("tienda");
  const std::string cut = cutFolderOf(dir);
  mkdir(dir.c_str(), 0755);
  lay(dir, e.layout, geteuid());
  const Ran counted = runInChild(e.work, dir, geteuid(), 0, Action::kKill);
  EXPECT_GT(counted.steps, 0) << counted.said;
  for (long step = 1; step <= counted.steps; ++step) {
    for (const Action action : {Action::kCutStrict, Action::kCutOrdered}) {
      SCOPED_TRACE(std::string(e.work.name) + ", " + e.layout.name + ", call " +
                   std::to_string(step) + " of " + std::to_string(counted.steps) + " (" +
                   counted.point(step) + "), " + nameOf(action));
      for (const std::string& folder : {dir, cut}) std::filesystem::remove_all(folder);
      EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
      EXPECT_EQ(mkdir(cut.c_str(), 0755), 0);
      lay(dir, e.layout, geteuid());
      const Names before = snapshot(dir);
      const Ran ran = runInChild(e.work, dir, geteuid(), step, action);
      ++explored;
      EXPECT_EQ(ran.signal, SIGKILL) << ran.said;
      const Names after = snapshot(cut);
      const long waited = std::stol("0" + support::readFile(cutWaitsOf(dir)));
      if (e.save) {
        promises::Run run;
        run.interrupted = true;
        run.powerCut = true;
        promises::checkSave(*e.save, before, after, run);
        sweepAfterTheCut(*e.save, before, after, cut);
      } else {
        check(before, after, waited, cut);
      }
      if (::testing::Test::HasFailure()) return explored;
    }
  }
  std::cout << e.work.name << ", " << e.layout.name << ": " << counted.steps
            << " calls, a power cut at each under 2 models: " << explored << " runs\n";
  return explored;
}

const Work kStockinit{"stockinit replacing the file",
                      [](const std::string& dir, std::string* said) {
                        return runInitializer(dir, "7 siete 7\n8 ocho 8\n0\n", said);
                      }};
const Work kNextStockinit{"stockinit again", [](const std::string& dir, std::string* said) {
                            return runInitializer(dir, "7 siete 7\n0\n", said);
                          }};
const Work kCopy{"stockdb's closing copy", [](const std::string& dir, std::string* said) {
                   return runStockDb(dir, "6\n", said);
                 }};

// What a stockinit save may leave, as the run `ran` ended: the contents it
// replaces are at every moment under the data file's name or its backup's.
void checkStockinit(const std::optional<std::string>& before, const std::string& refusal,
                    Action action, const Ran& ran, const std::optional<std::string>& data,
                    const std::optional<std::string>& backup) {
  const std::optional<std::string> older = kOlder;
  if (!refusal.empty()) {
    EXPECT_EQ(data, before);
    EXPECT_EQ(backup, older);
    return;
  }
  // Old contents with no record never take a backup's place.
  const std::optional<std::string> keptOld = before && !before->empty() ? before : older;
  if (action == Action::kOtherSave && ran.signal == 0) {
    // Reached through a link, the save is refused when another file has
    // taken the linked file's place since it began: the other program's.
    if (ran.said.find("El enlace simbólico lleva ahora a otro fichero") != std::string::npos) {
      EXPECT_EQ(ran.status, 1);
      EXPECT_EQ(data, kOther);
      EXPECT_EQ(backup, before);
      return;
    }
    // Both saves went through, one after the other; or, reached through a
    // link, the other one waited for this one and then refused.
    EXPECT_EQ(ran.status, 0) << ran.said;
    if (ran.otherStatus == 1) {
      EXPECT_EQ(data, kNew);
      EXPECT_EQ(backup, before);
      return;
    }
    EXPECT_TRUE((data == kNew && backup == kOther) || (data == kOther && backup == kNew))
        << (data ? data->size() : 0) << " bytes, backup " << (backup ? backup->size() : 0);
    return;
  }
  if (ran.signal == 0) {
    EXPECT_EQ(ran.status, 0) << ran.said;
  }
  if (data == kNew) {
    EXPECT_EQ(backup, keptOld);
  } else {
    EXPECT_EQ(data, before) << (data ? data->size() : 0) << " bytes";
    EXPECT_TRUE(backup == older || backup == keptOld);
    EXPECT_NE(ran.status, 0) << "told as saved, but not saved";
  }
}

Exploration stockinitOver(const Layout& layout) {
  const bool link = layout.dataName != Layout::Name::kPlain;
  const std::string refusal = layout.refusal;
  const std::string file = link ? "a.dat" : "Productos.dat";
  return {kStockinit,
          layout,
          link ? std::vector<std::string>{"a.dat", "a.dat.bak"}
               : std::vector<std::string>{"Productos.dat", "Productos.dat.bak"},
          [refusal](Action action, const Ran& ran, const std::optional<std::string>& data,
                    const std::optional<std::string>& backup, const std::optional<std::string>&) {
            checkStockinit(kOld, refusal, action, ran, data, backup);
          },
          kNextStockinit,
          {},
          promises::Save{file, file + ".bak", kNew, refusal}};
}

const promises::Save kCopySave{"Productos2.dat", "", kOld, "", false};

TEST(SaveSteps, StockinitReplacingAFile) {
  Layout plain;
  plain.name = "own folder, own file";
  EXPECT_GT(explore(stockinitOver(plain)), 0);
}

TEST(SaveSteps, StockinitThroughAnOwnLink) {
  Layout link;
  link.name = "own link";
  link.dataName = Layout::Name::kOwnLink;
  EXPECT_GT(explore(stockinitOver(link)), 0);
}

TEST(SaveSteps, StockinitWithNoFileBefore) {
  Layout none;
  none.name = "no file before";
  none.noFile = true;
  Exploration e = stockinitOver(none);
  // Two first saves: whichever comes second replaces the other's list and
  // keeps it as its backup; neither list is ever lost.
  e.check = [](Action, const Ran& ran, const std::optional<std::string>& data,
               const std::optional<std::string>& backup, const std::optional<std::string>&) {
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE((data == kNew && backup == kOther) || (data == kOther && backup == kNew))
        << "the file holds " << (data ? data->size() : 0) << " bytes, its backup "
        << (backup ? backup->size() : 0);
  };
  EXPECT_GT(explore(e), 0);
}

// The folders and files users have, for the same save run as a user
// without privileges (or as root, for another user's link). One test each:
// each explores some forty calls, and a busy machine runs them side by side.
const std::string kCannotCreate =
    "no se pueden crear ficheros en esta carpeta (permiso denegado); Productos.dat no se ha "
    "modificado";
const std::string kForeignFile =
    "en esta carpeta compartida no se pueden sustituir ficheros de otro usuario (operación no "
    "permitida); Productos.dat no se ha modificado";
const Layout kFolders[] = {
    {"own folder 0755, own file 0644", 0755, true, true, 0644, Layout::Name::kPlain, true, "", 0},
    {"another user's folder 0755", 0755, false, true, 0666, Layout::Name::kPlain, true,
     kCannotCreate, 0},
    {"sticky 1777, own file", 01777, false, true, 0644, Layout::Name::kPlain, true, "", 0},
    {"sticky 1777, another user's file 0666", 01777, false, false, 0666, Layout::Name::kPlain, true,
     kForeignFile, 0},
    {"own folder, another user's file 0666", 0755, true, false, 0666, Layout::Name::kPlain, true,
     "", 0},
    {"own folder, file 0444", 0755, true, true, 0444, Layout::Name::kPlain, true,
     "Productos.dat: Permiso denegado", 0},
    {"own link in a sticky folder", 01777, false, true, 0644, Layout::Name::kOwnLink, true, "", 0},
    {"own folder, own file 0660 with an access list", 0755, true, true, 0660, Layout::Name::kPlain,
     true, "", 0, false, kAccessEntries},
    {"another user's link in a sticky folder, saved by root", 01777, false, false, 0644,
     Layout::Name::kForeignLink, false,
     "Es un enlace simbólico de otro usuario en una carpeta compartida", 0},
};

class SaveStepsIn : public ::testing::TestWithParam<Layout> {};

TEST_P(SaveStepsIn, TheFoldersUsersHave) {
  const Layout& layout = GetParam();
  if (!canLay(layout)) GTEST_SKIP() << "another user's files need root to be made";
  if (layout.access != nullptr) {
    support::TempDir probe;
    support::writeFile(probe.file("f"), "");
    if (!support::addAccess(probe.file("f"), layout.access))
      GTEST_SKIP() << "setfacl is missing (package acl), or this file system keeps no access list";
  }
  EXPECT_GT(explore(stockinitOver(layout)), 0);
}

// A test name of the layout's name: its letters and digits, words joined.
std::string testNameOf(const ::testing::TestParamInfo<Layout>& info) {
  std::string name;
  bool upper = true;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
      upper = false;
    } else if (*c != '\'') {
      upper = true;
    }
  }
  return name;
}
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

INSTANTIATE_TEST_SUITE_P(Stockinit, SaveStepsIn, ::testing::ValuesIn(kFolders), testNameOf);

// What stockdb's closing copy may leave, as the run `ran` ended.
void checkCopy(Action action, const Ran& ran, const std::optional<std::string>& data,
               const std::optional<std::string>& backup, const std::optional<std::string>& copy) {
  if (action == Action::kOtherSave && ran.signal == 0) {
    EXPECT_EQ(ran.status, 0);
    EXPECT_TRUE(copy == kOld || copy == kOther);
    return;
  }
  EXPECT_EQ(backup, kOlder);
  EXPECT_EQ(data, kOld);
  EXPECT_TRUE(copy == kOldCopy || copy == kOld);
  if (ran.signal == 0) {
    EXPECT_EQ(ran.status, 0) << ran.said;
    EXPECT_EQ(copy, kOld);
  }
}

// What a stockinit save that cannot replace the file (its rename refused,
// after the backup was put in place) leaves: the old file, and the backup
// it had before put back, unless a kill came first; said as a failure.
void checkRefusedSave(Action action, const Ran& ran, const std::optional<std::string>& data,
                      const std::optional<std::string>& backup, const std::optional<std::string>&) {
  if (action == Action::kOtherSave && ran.signal == 0) {
    EXPECT_EQ(ran.status, 1) << ran.said;
    EXPECT_TRUE(data == kOld || data == kOther);
    return;
  }
  EXPECT_EQ(data, kOld);
  EXPECT_TRUE(backup == kOlder || backup == kOld);
  if (ran.signal == 0) {
    EXPECT_EQ(ran.status, 1) << ran.said;
    EXPECT_EQ(backup, kOlder) << "the backup before was not put back: " << ran.said;
  }
}

// What stockdb's closing copy leaves where its rename is refused: the old
// copy, said as a failure; beside another stockinit, the data file its.
void checkRefusedCopy(Action action, const Ran& ran, const std::optional<std::string>& data,
                      const std::optional<std::string>&, const std::optional<std::string>& copy) {
  EXPECT_EQ(copy, kOldCopy);
  if (action == Action::kOtherSave) {
    EXPECT_TRUE(data == kOld || data == kOther);
  } else {
    EXPECT_EQ(data, kOld);
  }
  if (ran.signal == 0) {
    EXPECT_EQ(ran.status, 1) << ran.said;
  }
}

// The same saves where the file system refuses what ext4 allows, as the
// places users keep files do: the files hold old or new contents, the
// contents replaced are under one name or the other, and what was said is
// true, at every step.
void PrintTo(const Personality& p, std::ostream* os) { *os << p.name; }

class SaveStepsWhere : public testing::TestWithParam<Personality> {};

TEST_P(SaveStepsWhere, TheFileSystemRefusesCalls) {
  const Personality& personality = GetParam();
  Layout plain;
  plain.name = "own folder, file 0600";
  plain.fileMode = 0600;  // where no bits are kept, every file shows a new one's
  plain.otherFilesMode = 0600;
  for (Exploration e :
       {stockinitOver(plain),
        Exploration{kCopy, plain, {"Productos2.dat"}, checkCopy, kCopy, {}, kCopySave}}) {
    e.personality = personality;
    e.save->removesNames = personality.name != std::string("NamesAreNotRemoved");
    if (personality.refusesTheSave)
      e.check = e.work.name == kStockinit.name ? checkRefusedSave : checkRefusedCopy;
    EXPECT_GT(explore(e), 0);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Personalities, SaveStepsWhere,
    testing::Values(
        Personality{"LinksAreRefused", {{"link", EPERM}}},  // FAT, fs.protected_hardlinks
        // fusefat, exfat-fuse: no rename that replaces nothing, no links.
        Personality{"NeitherLinksNorRenamesWithoutReplacing",
                    {{"renameNew", EINVAL}, {"link", EPERM}}},
        Personality{"PermissionBitsAreNotKept", {{"protect", ENOSYS}}},  // fusefat
        Personality{"PermissionBitsAreRefused", {{"protect", EPERM}}},   // vfat
        // The backup's rename (one that replaces nothing) goes through, the
        // data file's is refused.
        Personality{"TheFilesRenameIsBusy", {{"rename", EBUSY, 0, 1}}, true},  // a bind mount
        Personality{"TheFilesRenameCrossesDevices", {{"rename", EXDEV, 0, 1}}, true},
        Personality{"NamesAreNotRemoved", {{"remove", ENOSPC}}}),  // ntfs-3g, full
    [](const testing::TestParamInfo<Personality>& test) { return std::string(test.param.name); });

TEST(SaveSteps, StockdbsClosingCopy) {
  Layout plain;
  plain.name = "own folder";
  EXPECT_GT(explore({kCopy, plain, {"Productos2.dat"}, checkCopy, kCopy, {}, kCopySave}), 0);
}

// The stock manager's changes, made in the file itself: the file holds the
// records before or after, never a part of one.
TEST(SaveSteps, StockdbsChanges) {
  const std::string added = bytesOf(Producto(9, "nueve", 9));
  struct Change {
    std::string name;
    std::function<stock::Changed(const stock::StockFile&)> work;
    std::string after;
  };
  std::vector<Change> changes = {
      {"an addition",
       [](const stock::StockFile& f) {
         bool discardedTail = false;
         stock::StockFile::Unsynced unsynced;
         const fs::Status appended =
             f.append(recordOf(Producto(9, "nueve", 9)), &discardedTail, &unsynced);
         return stock::Changed{appended.ok() ? f.sync(&unsynced) : appended};
       },
       kOld + added},
  };
  // Each change of a record in place, made to product 2.
  for (const stock::RecordEdit& e : stock::kRecordEdits) {
    changes.push_back(
        {e.name, [&e](const stock::StockFile& f) { return stock_testing::makeChange(f, e, 2); },
         stock_testing::changed(kOld, e, 1)});
  }
  for (const auto& c : changes) {
    Layout plain;
    plain.name = "own folder";
    const auto work = c.work;
    const std::string after = c.after;
    const Exploration e{
        {c.name.c_str(),
         [work](const std::string& dir, std::string* said) { return change(work, dir, said); }},
        plain,
        {"Productos.dat", "Productos.dat.bak"},
        [after](Action action, const Ran& ran, const std::optional<std::string>& data,
                const std::optional<std::string>& backup, const std::optional<std::string>&) {
          if (action == Action::kOtherSave && ran.signal == 0) {
            // The other program replaced the file before the change or
            // after it: the change went to the file that was there.
            EXPECT_TRUE(data == kOther || data == kOther + bytesOf(Producto(9, "nueve", 9)))
                << (data ? data->size() : 0) << " bytes";
            EXPECT_TRUE(backup == kOld || backup == after);
            return;
          }
          EXPECT_EQ(backup, kOlder);
          EXPECT_TRUE(data == kOld || data == after) << (data ? data->size() : 0) << " bytes";
          if (ran.signal == 0) {
            EXPECT_EQ(ran.status, 0) << ran.said;
            EXPECT_EQ(data, after);
          }
        },
        kNextStockinit,
        {},
        std::nullopt};
    explore(e);
    if (HasFailure()) return;
    // A power cut before the change says it is done: the records before or
    // after it; an addition torn by an ordered journal leaves a record of
    // zeros, which the next addition cuts off.
    explorePowerCuts(e, [&](const Names&, const Names& now, long, const std::string& cut) {
      const auto data = now.find("Productos.dat");
      ASSERT_TRUE(data != now.end() && data->second) << "Productos.dat is gone";
      const bool torn = *data->second == kOld + std::string(40, '\0');
      EXPECT_TRUE(*data->second == kOld || *data->second == after || torn)
          << data->second->size() << " bytes";
      std::string said;
      EXPECT_EQ(runStockDb(cut, "1\n11 once 11\n0\n", &said), 0) << said;
      EXPECT_EQ(support::readFile(cut + "/Productos.dat"),
                (torn ? kOld : *data->second) + bytesOf(Producto(11, "once", 11)));
    });
    if (HasFailure()) return;
  }
}

// A power cut at every step of stockinit's save and of stockdb's closing
// copy, where no promise is made until the program says it is done: the
// old file or the new one, the replaced contents under one name or the
// other, and the older backup back in place once the next save sweeps.
TEST(SaveSteps, PowerCutsInTheSaves) {
  Layout plain;
  plain.name = "own folder";
  Layout none;
  none.name = "no file before";
  none.noFile = true;
  for (const Exploration& e :
       {stockinitOver(plain), stockinitOver(none),
        Exploration{kCopy, plain, {"Productos2.dat"}, checkCopy, kCopy, {}, kCopySave}}) {
    EXPECT_GT(explorePowerCuts(e), 0);
    if (HasFailure()) return;
  }
}

// Products typed at a terminal: each one stored is durable before the user
// is asked for the next (or the option ends), so a power cut loses none
// that the program had gone on from. One that was not yet promised may be
// lost, or leave (an ordered journal keeping the file's new length but not
// its bytes) a record of zeros at the end, which the next addition cuts
// off.
TEST(SaveSteps, PowerCutsInStockdbsAdditions) {
  const std::vector<std::string> added = {bytesOf(Producto(9, "nueve", 9)),
                                          bytesOf(Producto(10, "diez", 10))};
  const std::string zeros(40, '\0');
  Layout plain;
  plain.name = "own folder";
  const Exploration e{{"stockdb adding products typed at a terminal",
                       [](const std::string& dir, std::string* said) {
                         return runStockDbTyped(dir, "1\n9 nueve 9\n10 diez 10\n0\n", said);
                       }},
                      plain,
                      {"Productos.dat"},
                      nullptr,
                      kNextStockinit,
                      {},
                      std::nullopt};
  explorePowerCuts(e, [&](const Names&, const Names& after, long waited, const std::string& cut) {
    // Waited for the menu's answer, then for the first product's line: each
    // wait after that follows one more product stored.
    const std::size_t promised =
        static_cast<std::size_t>(std::min<long>(std::max<long>(waited - 2, 0), 2));
    const auto data = after.find("Productos.dat");
    ASSERT_TRUE(data != after.end() && data->second) << "Productos.dat is gone";
    std::string kept = kOld;
    std::size_t count = 0;
    while (count < added.size() &&
           data->second->compare(0, kept.size() + 40, kept + added[count]) == 0)
      kept += added[count++];
    const bool torn = *data->second == kept + zeros;
    EXPECT_TRUE(*data->second == kept || (torn && count < added.size()))
        << data->second->size() << " bytes, " << count << " products kept";
    EXPECT_GE(count, promised) << "a product the program had gone on from was lost";
    // The next addition cuts off a torn one, and lands after the rest.
    std::string said;
    EXPECT_EQ(runStockDb(cut, "1\n11 once 11\n0\n", &said), 0) << said;
    EXPECT_EQ(support::readFile(cut + "/Productos.dat"), kept + bytesOf(Producto(11, "once", 11)));
  });
}

}  // namespace
