/*
 * Keeps one ring of log lines per function under a single mutex: add appends and trims the ring,
 * and newest reads it from the end.
 */
#include "devservice/platform/function_logs.h"

namespace rirederud::devservice {

void FunctionLogs::add(const std::string& function_id, FunctionLogLine::Kind kind, std::string_view text,
                       std::chrono::system_clock::time_point at) {
  std::lock_guard guard(lock_);
  auto& ring = functions_[function_id];
  // The text is cut to kept_bytes so a single line always fits in the ring; the sequence counter
  // is shared by all functions.
  ring.lines.push_back({++last_sequence_, at, kind, std::string(text.substr(0, kept_bytes))});
  ring.bytes += ring.lines.back().text.size();
  // Drops the oldest lines until both bounds hold, e.g. 1001 lines drop to 1000, or the bytes drop
  // back under 256 KiB.
  while (ring.lines.size() > kept_lines || ring.bytes > kept_bytes) {
    ring.bytes -= ring.lines.front().text.size();
    ring.lines.pop_front();
  }
}

std::vector<FunctionLogLine> FunctionLogs::newest(const std::string& function_id, std::uint64_t after,
                                                  std::size_t limit) const {
  std::vector<FunctionLogLine> lines;
  std::lock_guard guard(lock_);
  auto ring = functions_.find(function_id);
  if (ring == functions_.end()) return lines;
  // Walks from newest to oldest and stops at the first line at or before `after`; since sequences
  // rise along each ring, no later line can be missed.
  for (auto line = ring->second.lines.rbegin();
       line != ring->second.lines.rend() && line->sequence > after && lines.size() < limit; ++line) {
    lines.push_back(*line);
  }
  return lines;
}

}  // namespace rirederud::devservice
