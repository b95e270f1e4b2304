#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "devservice/log/log_text.h"

namespace rirederud::devservice {

// The service's log: whole lines from any thread, never interleaved, with
// control characters escaped wherever the text came from.
class LogSink {
 public:
  explicit LogSink(std::ostream& out) : out_(out) {}
  void line(const std::string& text) {
    auto escaped = escape_for_log(text);
    std::lock_guard guard(lock_);
    out_ << escaped << '\n' << std::flush;
  }

 private:
  std::ostream& out_;
  std::mutex lock_;
};

}  // namespace rirederud::devservice
