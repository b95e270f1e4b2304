/*
 * Installs a handler for SIGINT and SIGTERM that records the first signal in a static flag, which
 * requested() polls. The destructor puts the saved handlers back and raises the recorded signal
 * again, so the process ends by it.
 */
#include "core/interrupt_watch.h"

#include "core/signal_disposition.h"

namespace rirederud {

namespace {

// A signal handler can only reach state of static duration.
volatile std::sig_atomic_t pending_signal = 0;
volatile std::sig_atomic_t repeated_signal_waits = 0;

extern "C" void note_signal(int signal_number) {
  // A second signal while one is pending, when waiting was not asked for, restores the default
  // action and raises it, so the process ends at once.
  if (pending_signal != 0 && repeated_signal_waits == 0) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  if (pending_signal == 0) pending_signal = signal_number;
}

}  // namespace

InterruptWatch::InterruptWatch(RepeatedSignal repeated) {
  pending_signal = 0;
  repeated_signal_waits = repeated == RepeatedSignal::waits ? 1 : 0;
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  catch_unless_ignored(SIGINT, action, previous_interrupt_);
  catch_unless_ignored(SIGTERM, action, previous_terminate_);
}

InterruptWatch::~InterruptWatch() {
  sigaction(SIGINT, &previous_interrupt_, nullptr);
  sigaction(SIGTERM, &previous_terminate_, nullptr);
  int signal_number = pending_signal;
  pending_signal = 0;
  if (signal_number != 0) std::raise(signal_number);
}

bool InterruptWatch::requested() const { return pending_signal != 0; }

}  // namespace rirederud
