#pragma once

// Clean-ups that must run when a signal ends the process: the terminal's
// settings put back, a half-written temporary file removed. Every part of a
// program that needs one arms it here, so that all of them run whichever was
// armed last; no part installs a handler of its own for these signals.
//
// The signals are those that end a process by default and that come from
// outside it: SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGABRT
// and the real-time signals; and SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS
// and SIGTRAP when another process sends them (kill, sigqueue), never after
// a real fault of the program's own code, which ends it at once as it
// would have. When one arrives, every armed clean-up runs,
// the most recently armed first; then the signal's previous disposition is
// put back and the signal raised again, so the process ends as it would have
// without the handler (the shell sees "killed by SIGTERM", status 143).
// A signal the process ignored when the first clean-up was armed (nohup,
// a parent that ignores SIGPIPE) stays ignored.
//
// POSIX only; on Windows the console's control handlers already form such a
// chain.

#include <signal.h>

namespace sigchain {

// A clean-up runs inside a signal handler: it may only make
// async-signal-safe calls (unlink, tcsetattr, write, ...) on data prepared
// before it was armed.
using Cleanup = void (*)();

// Arms `cleanup` until disarm() with the returned ticket; -1 when too many
// are armed already (then it does not run, and the caller must not go on as
// if it did). The programs arm two at the most (the terminal's settings,
// the temporary files); there is room for eight. Safe against the signals
// themselves: one that arrives while a clean-up is armed or disarmed sees
// the chain either before or after the change.
int arm(Cleanup cleanup);
void disarm(int ticket);

// Blocks the chain's signals for the life of the guard, for a step that
// must not be cut in two: creating a file and arming its removal, say. A
// signal that arrives meanwhile is delivered when the guard goes.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  sigset_t saved_;  // the mask in force before
};

}  // namespace sigchain
