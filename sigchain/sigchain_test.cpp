// The chain in a child process of its own: each case arms clean-ups, sends
// itself a signal, and the parent checks which clean-ups ran, in what
// order, and how the child ended.
#include "sigchain/sigchain.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sigchain {
namespace {

int reportTo = -1;  // the pipe to the parent, in the child
void first() { (void)!write(reportTo, "1", 1); }
void second() { (void)!write(reportTo, "2", 1); }
void third() { (void)!write(reportTo, "3", 1); }

struct Outcome {
  std::string ran;  // what the clean-ups wrote, then "end" if the child went on
  int signal = 0;   // the signal that ended the child, or 0
};

// Runs `body` in a child whose clean-ups report through a pipe.
Outcome inChild(void (*body)()) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    reportTo = fds[1];
    body();
    (void)!write(reportTo, "end", 3);
    _exit(0);
  }
  close(fds[1]);
  Outcome outcome;
  char buf[64];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) outcome.ran.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

struct Case {
  const char* name;
  void (*body)();
  std::string ran;
  int signal;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Chain : public testing::TestWithParam<Case> {};

TEST_P(Chain, RunsTheArmedCleanupsThenEndsAsTheSignalWould) {
  const Outcome outcome = inChild(GetParam().body);
  EXPECT_EQ(outcome.ran, GetParam().ran);
  EXPECT_EQ(outcome.signal, GetParam().signal);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Chain,
    testing::Values(Case{"LatestFirst",
                         [] {
                           arm(first);
                           arm(second);
                           arm(third);
                           raise(SIGTERM);
                         },
                         "321", SIGTERM},
                    Case{"DisarmedOnesDoNotRun",
                         [] {
                           arm(first);
                           disarm(arm(second));
                           arm(third);
                           raise(SIGINT);
                         },
                         "31", SIGINT},
                    Case{"BrokenPipeToo",
                         [] {
                           arm(first);
                           raise(SIGPIPE);
                         },
                         "1", SIGPIPE},
                    Case{"NothingArmedLeavesTheDefault",
                         [] {
                           disarm(arm(first));
                           raise(SIGHUP);
                         },
                         "", SIGHUP},
                    Case{"IgnoredSignalStaysIgnored",
                         [] {
                           signal(SIGPIPE, SIG_IGN);
                           arm(first);
                           raise(SIGPIPE);
                         },
                         "end", 0},
                    Case{"HeldSignalArrivesAfterTheHold",
                         [] {
                           {
                             const Hold hold;
                             raise(SIGTERM);  // pending until the clean-up is armed
                             arm(first);
                           }
                           (void)!write(reportTo, "late", 4);  // never reached
                         },
                         "1", SIGTERM}),
    [](const testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

// Every signal that ends a process by default and comes from outside it
// runs the chain, and ends the process as it would have.
int toRaise = 0;
TEST(Chain, EverySignalThatEndsTheProcessRunsIt) {
  for (const int sig :
       {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
        SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGABRT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) {
    toRaise = sig;
    const Outcome outcome = inChild([] {
      arm(first);
      if (raise(toRaise) != 0) (void)!write(reportTo, "-", 1);
    });
    // An emulator may have no such signal (qemu-user keeps the last
    // real-time one for itself): nothing to test there.
    if (outcome.ran == "-end") continue;
    EXPECT_EQ(outcome.ran, "1") << strsignal(sig);
    EXPECT_EQ(outcome.signal, sig) << strsignal(sig);
  }
}

// The signals of a fault in the program's own code, sent by another
// program (kill: SI_USER), run the chain as any other and end the process
// as they would have. Each starts with its default disposition, as in a
// program run outside a sanitizer (which installs handlers of its own).
TEST(Chain, AFaultSignalSentFromOutsideRunsIt) {
  for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP}) {
    toRaise = sig;
    const Outcome outcome = inChild([] {
      signal(toRaise, SIG_DFL);
      arm(first);
      kill(getpid(), toRaise);
    });
    EXPECT_EQ(outcome.ran, "1") << strsignal(sig);
    EXPECT_EQ(outcome.signal, sig) << strsignal(sig);
  }
}

// A real fault of the program's own code runs nothing more of it: no
// clean-up, and the fault ends the process as it would have.
TEST(Chain, ARealFaultRunsNothing) {
  const Outcome outcome = inChild([] {
    signal(SIGILL, SIG_DFL);
    arm(first);
    __builtin_trap();  // an illegal instruction, raised by the processor
  });
  EXPECT_EQ(outcome.ran, "");
  EXPECT_EQ(outcome.signal, SIGILL);
}

}  // namespace
}  // namespace sigchain
