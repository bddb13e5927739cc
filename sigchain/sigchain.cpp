#include "sigchain/sigchain.h"

namespace sigchain {

namespace {

// Every signal whose default action ends the process and that another
// program or the system sends: a clean-up must run whichever one it is.
// Not SIGXFSZ, which the stock programs ignore so that a write past the
// file-size limit fails as any other. The real-time signals follow these.
const int kNamedSignals[] = {SIGINT,  SIGQUIT, SIGHUP,  SIGTERM,   SIGPIPE,
                             SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                             SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGABRT};
// The signals of a fault in the program's own code. Sent by another
// program (kill, sigqueue, tgkill), they end the process as the others do,
// clean-ups first. Raised by a real fault, nothing more of the program may
// run: the handler puts the previous disposition back and returns, and the
// fault strikes again as it would have without it (a trap or a refused
// system call, which would not, is raised anew).
const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP};
constexpr int kListedCount = sizeof(kNamedSignals) / sizeof(kNamedSignals[0]) +
                             sizeof(kFaultSignals) / sizeof(kFaultSignals[0]);
constexpr int kMaxSignals = kListedCount + 64;  // room for SIGRTMIN..SIGRTMAX
constexpr int kSlots = 8;

// The chain's signals, filled once before the first use.
int chainSignalList[kMaxSignals];
int chainSignalCount = 0;

void listSignals() {
  if (chainSignalCount != 0) return;
  for (const int sig : kNamedSignals) chainSignalList[chainSignalCount++] = sig;
  for (const int sig : kFaultSignals) chainSignalList[chainSignalCount++] = sig;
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

void runChain(int sig) {
  // The latest first, as each was armed over what was there before it.
  for (int i = armedCount - 1; i >= 0; --i) armed[i].cleanup();
  uninstall();
  // Blocked while this handler runs: delivered, with the old disposition,
  // as soon as it returns.
  raise(sig);
}

bool isFault(int sig) {
  for (const int fault : kFaultSignals)
    if (sig == fault) return true;
  return false;
}

// A real fault: `sig` gets its previous disposition back, to strike again.
void leaveFault(int sig) {
  for (int i = 0; i < chainSignalCount; ++i) {
    if (chainSignalList[i] != sig || !installed[i]) continue;
    sigaction(sig, &previous[i], nullptr);
    installed[i] = false;
  }
  if (sig == SIGTRAP || sig == SIGSYS) raise(sig);
}

// A code of 0 or less is a signal sent by a process (SI_USER, SI_QUEUE,
// SI_TKILL...); above 0, one the kernel raised for what the program did.
extern "C" void onSignal(int sig, siginfo_t* info, void*) {
  if (isFault(sig) && info != nullptr && info->si_code > 0) {
    leaveFault(sig);
    return;
  }
  runChain(sig);
}

void install() {
  struct sigaction handler {};
  handler.sa_sigaction = onSignal;
  handler.sa_flags = SA_SIGINFO;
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
