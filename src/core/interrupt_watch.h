#pragma once

#include <csignal>

namespace rirederud {

// While alive, SIGINT and SIGTERM only mark a request to stop, so that long
// steps can end early and clean up. When it goes away it puts the previous
// handlers back and, if a signal came, raises it again so the process ends as
// the signal asked. A second signal while waiting ends the process at once,
// unless the watch guards a clean-up that must finish whatever arrives.
// A signal that is ignored when it starts stays ignored.
// Only one may be alive at a time.
enum class RepeatedSignal { ends_at_once, waits };

class InterruptWatch {
 public:
  explicit InterruptWatch(RepeatedSignal repeated = RepeatedSignal::ends_at_once);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool requested() const;

 private:
  struct sigaction previous_interrupt_ {};
  struct sigaction previous_terminate_ {};
};

}  // namespace rirederud
