#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rirederud::devservice {

struct FunctionLogLine {
  enum class Kind { output, call };
  // Rises by one with every line of any function, so a reader can ask for
  // what came after the last line it saw.
  std::uint64_t sequence = 0;
  std::chrono::system_clock::time_point at;
  Kind kind = Kind::output;
  std::string text;
};

// The latest lines of each function: its own output and one line per call,
// in a ring per function bounded by lines and by bytes.
class FunctionLogs {
 public:
  static constexpr std::size_t kept_lines = 1000;
  static constexpr std::size_t kept_bytes = 256 * 1024;

  void add(const std::string& function_id, FunctionLogLine::Kind kind, std::string_view text,
           std::chrono::system_clock::time_point at);
  // The function's lines after `after`, at most `limit` of them, newest first.
  std::vector<FunctionLogLine> newest(const std::string& function_id, std::uint64_t after = 0,
                                      std::size_t limit = kept_lines) const;

 private:
  struct Ring {
    std::deque<FunctionLogLine> lines;
    std::size_t bytes = 0;
  };

  mutable std::mutex lock_;
  std::uint64_t last_sequence_ = 0;
  std::map<std::string, Ring> functions_;
};

}  // namespace rirederud::devservice
