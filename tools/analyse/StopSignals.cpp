#include "StopSignals.h"

#include <atomic>
#include <csignal>

namespace analyse {

namespace {

// Lock-free, so the handler may store it and every thread may read it.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<void (*)() noexcept> lastWork{nullptr};
static_assert(std::atomic<void (*)() noexcept>::is_always_lock_free);

extern "C" void onStopSignal(int signal) {
  int none = 0;
  if (caught.compare_exchange_strong(none, signal)) return;
  // The second: what must not outlive the program goes, then the signal ends it.
  if (const auto work = lastWork.load()) work();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

}  // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int stopSignal() { return caught.load(); }

void onImmediateStop(void (*work)() noexcept) { lastWork.store(work); }

}  // namespace analyse
