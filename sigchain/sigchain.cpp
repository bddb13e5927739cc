#include "sigchain/sigchain.h"

namespace sigchain {

namespace {

const int kSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr int kSlots = 8;

// The armed clean-ups in the order they were armed, each with its ticket.
// Changed only with the chain's signals blocked; read by the handler.
struct Armed {
  Cleanup cleanup;
  int ticket;
};
Armed armed[kSlots];
int armedCount = 0;
int nextTicket = 0;
struct sigaction previous[kSignalCount];
bool installed[kSignalCount];

sigset_t chainSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kSignals) sigaddset(&set, sig);
  return set;
}

// Puts back what the process had before the first clean-up was armed.
void uninstall() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (installed[i]) sigaction(kSignals[i], &previous[i], nullptr);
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
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kSignals[i], nullptr, &previous[i]);
    installed[i] = previous[i].sa_handler != SIG_IGN;
    if (installed[i]) sigaction(kSignals[i], &handler, nullptr);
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
