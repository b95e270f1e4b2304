#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace rirederud::devservice {

// The service's log: whole lines from any thread, never interleaved.
class LogSink {
 public:
  explicit LogSink(std::ostream& out) : out_(out) {}
  void line(const std::string& text) {
    std::lock_guard guard(lock_);
    out_ << text << '\n' << std::flush;
  }

 private:
  std::ostream& out_;
  std::mutex lock_;
};

}  // namespace rirederud::devservice
