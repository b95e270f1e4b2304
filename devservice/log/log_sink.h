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
    // One write per line: the log may go to a terminal or a file unbuffered.
    auto escaped = escape_for_log(text) + '\n';
    std::lock_guard guard(lock_);
    out_.write(escaped.data(), static_cast<std::streamsize>(escaped.size()));
    out_.flush();
  }

 private:
  std::ostream& out_;
  std::mutex lock_;
};

}  // namespace rirederud::devservice
