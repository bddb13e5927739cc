#include "sigchain/sigchain.h"

namespace sigchain {

namespace {

// Every signal whose default action ends the process and that another
// program or the system sends: a clean-up must run whichever one it is.
// Not the faults of the program's own code (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGSYS, SIGTRAP), after which running more of it is unsafe; and
// not SIGXFSZ, which the stock programs ignore so that a write past the
// file-size limit fails as any other. The real-time signals follow these.
const int kNamedSignals[] = {SIGINT,  SIGQUIT, SIGHUP,  SIGTERM,   SIGPIPE,
                             SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                             SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGABRT};
constexpr int kNamedCount = sizeof(kNamedSignals) / sizeof(kNamedSignals[0]);
constexpr int kMaxSignals = kNamedCount + 64;  // room for SIGRTMIN..SIGRTMAX
constexpr int kSlots = 8;

// The chain's signals, filled once before the first use.
int chainSignalList[kMaxSignals];
int chainSignalCount = 0;

void listSignals() {
  if (chainSignalCount != 0) return;
  for (const int sig : kNamedSignals) chainSignalList[chainSignalCount++] = sig;
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && chainSignalCount < kMaxSignals; ++sig)
    chainSignalList[chainSignalCount++] = sig;
}

// The armed clean-ups in the order they were armed, each with its ticket.
// Changed only with the chain's signals blocked; read by the handler.
struct Armed {
  Cleanup cleanup;
  int ticket;
};
Armed armed[kSlots];
int armedCount = 0;
int nextTicket = 0;
struct sigaction previous[kMaxSignals];
bool installed[kMaxSignals];

sigset_t chainSignals() {
  listSignals();
  sigset_t set;
  sigemptyset(&set);
  for (int i = 0; i < chainSignalCount; ++i) sigaddset(&set, chainSignalList[i]);
  return set;
}

// Puts back what the process had before the first clean-up was armed.
void uninstall() {
  for (int i = 0; i < chainSignalCount; ++i) {
    if (installed[i]) sigaction(chainSignalList[i], &previous[i], nullptr);
    installed[i] = false;
  }
}

extern "C" void runChain(int sig) {
  // The latest first, as each was armed over what was there before it.
  for (int i = armedCount - 1; i >= 0; --i) armed[i].cleanup();
  uninstall();
  // Blocked while this handler runs: delivered, with the old disposition,
  // as soon as it returns.
  raise(sig);
}

void install() {
  struct sigaction handler {};
  handler.sa_handler = runChain;
  handler.sa_mask = chainSignals();  // no clean-up is cut short by another signal
  for (int i = 0; i < chainSignalCount; ++i) {
    sigaction(chainSignalList[i], nullptr, &previous[i]);
    installed[i] = previous[i].sa_handler != SIG_IGN;
    if (installed[i]) sigaction(chainSignalList[i], &handler, nullptr);
  }
}

}  // namespace

Hold::Hold() {
  const sigset_t block = chainSignals();
  sigprocmask(SIG_BLOCK, &block, &saved_);
}

Hold::~Hold() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

int arm(Cleanup cleanup) {
  const Hold hold;
  if (armedCount == kSlots) return -1;
  if (armedCount == 0) install();
  const int ticket = nextTicket++;
  armed[armedCount++] = Armed{cleanup, ticket};
  return ticket;
}

void disarm(int ticket) {
  const Hold hold;
  for (int i = 0; i < armedCount; ++i) {
    if (armed[i].ticket != ticket) continue;
    for (int j = i + 1; j < armedCount; ++j) armed[j - 1] = armed[j];
    if (--armedCount == 0) uninstall();
    return;
  }
}

}  // namespace sigchain
