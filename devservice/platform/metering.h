#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace rirederud::devservice {

// The calls of one size in one minute. Latencies go into buckets whose bounds
// grow by a factor of sqrt(2) from 16 microseconds, so a minute costs the same
// whatever its number of calls and its median and p95 stay within ~20%.
struct MinuteBucket {
  static constexpr std::size_t latency_buckets = 48;
  static constexpr std::size_t status_classes = 5;  // 1xx to 5xx

  std::int64_t minute = 0;  // minutes since the epoch
  std::int64_t calls = 0;
  // Calls refused before they reached the function.
  std::int64_t refused = 0;
  std::int64_t total_nanoseconds = 0;
  std::array<std::uint32_t, latency_buckets> latencies{};
  std::array<std::uint32_t, status_classes> statuses{};

  void add(int status, std::int64_t nanoseconds, bool refused_call);
  void merge(const MinuteBucket& other);
  // The latency below which `fraction` of the answered calls fell, in
  // milliseconds; 0 when there were none.
  double latency_quantile_ms(double fraction) const;
};

// What a page shows of one function over a span of minutes, oldest first.
struct MeteringSeries {
  std::int64_t first_minute = 0;
  std::vector<MinuteBucket> minutes;
  MinuteBucket total;
  // The last call's time, zero when none is kept.
  std::chrono::system_clock::time_point last_call{};
};

// One finished call as the gateway reports it.
struct MeteredCall {
  std::string function_id;
  std::string size;
  int status = 0;
  std::int64_t nanoseconds = 0;
  bool refused = false;
  std::chrono::system_clock::time_point at;
};

// Per-minute buckets of every function's calls per size, kept for a day.
// Only minutes with calls take room.
class Metering {
 public:
  static constexpr std::int64_t kept_minutes = 24 * 60;

  void record(const MeteredCall& call);
  // The last `minutes` minutes up to `now`, every size summed.
  MeteringSeries series(const std::string& function_id, std::chrono::system_clock::time_point now,
                        std::int64_t minutes) const;
  // The same, per size.
  std::map<std::string, MeteringSeries> series_per_size(const std::string& function_id,
                                                        std::chrono::system_clock::time_point now,
                                                        std::int64_t minutes) const;

 private:
  struct SizeMinutes {
    std::deque<MinuteBucket> minutes;
    std::chrono::system_clock::time_point last_call{};
  };
  static MeteringSeries summarise(const SizeMinutes& size, std::int64_t first, std::int64_t last);

  mutable std::mutex lock_;
  // function id, then size
  std::map<std::string, std::map<std::string, SizeMinutes>> functions_;
};

std::int64_t minute_of(std::chrono::system_clock::time_point when);

}  // namespace rirederud::devservice
