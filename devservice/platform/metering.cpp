/*
 * Records each finished call into a per-function, per-size deque of minute buckets kept sorted by
 * minute, and turns a span of those buckets into a series for display. record finds or inserts the
 * call's minute by binary search, adds the call, then drops buckets too old to keep;
 * series_per_size reads under the same lock and fills minutes without calls with empty buckets.
 * Latencies are stored as counts per bucket, and quantiles are read back by interpolating within
 * one bucket.
 */
#include "devservice/platform/metering.h"

#include <algorithm>
#include <cmath>

namespace rirederud::devservice {

namespace {

constexpr double smallest_bound_ns = 16'000;

std::size_t latency_bucket(std::int64_t nanoseconds) {
  if (nanoseconds <= smallest_bound_ns) return 0;
  // A 50 µs call gives 50000/16000 = 3.125, log2 of which is about 1.64, doubled about 3.29,
  // ceiling 4: bucket 4, whose bounds run from about 45,255 to 64,000 ns. The cap puts every call
  // above about 190 seconds into the last bucket.
  auto index = static_cast<std::size_t>(std::ceil(2 * std::log2(nanoseconds / smallest_bound_ns)));
  return std::min(index, MinuteBucket::latency_buckets - 1);
}

double bucket_upper_ns(std::size_t index) { return smallest_bound_ns * std::pow(2.0, index / 2.0); }

}  // namespace

std::int64_t minute_of(std::chrono::system_clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::minutes>(when.time_since_epoch()).count();
}

void MinuteBucket::add(int status, std::int64_t nanoseconds, bool refused_call) {
  calls += 1;
  // A 404 goes to slot 404/100-1 = 3, the 4xx class; statuses outside 100 to 599 count in calls
  // only.
  if (status >= 100 && status < 600) statuses[static_cast<std::size_t>(status / 100 - 1)] += 1;
  if (refused_call) {
    refused += 1;
    // Refused calls count in calls, refused and statuses but not in latencies or total time, so
    // quantiles cover answered calls only.
    return;
  }
  total_nanoseconds += nanoseconds;
  latencies[latency_bucket(nanoseconds)] += 1;
}

void MinuteBucket::merge(const MinuteBucket& other) {
  calls += other.calls;
  refused += other.refused;
  total_nanoseconds += other.total_nanoseconds;
  for (std::size_t i = 0; i < latencies.size(); ++i) latencies[i] += other.latencies[i];
  for (std::size_t i = 0; i < statuses.size(); ++i) statuses[i] += other.statuses[i];
}

double MinuteBucket::latency_quantile_ms(double fraction) const {
  std::int64_t answered = 0;
  for (auto count : latencies) answered += count;
  if (answered == 0) return 0;
  double wanted = fraction * static_cast<double>(answered);
  double seen = 0;
  for (std::size_t i = 0; i < latencies.size(); ++i) {
    if (latencies[i] == 0) continue;
    // With 5 calls in bucket 0, 5 in bucket 2 and fraction 0.9, wanted is 9; bucket 2 is reached
    // with seen 5, so the answer lies 4/5 of the way from about 22,627 to 32,000 ns, about 0.030
    // ms.
    if (seen + latencies[i] >= wanted) {
      // Spread the bucket's calls evenly between its bounds.
      double lower = i == 0 ? 0 : bucket_upper_ns(i - 1);
      double upper = bucket_upper_ns(i);
      double within = (wanted - seen) / latencies[i];
      return (lower + (upper - lower) * within) / 1e6;
    }
    seen += latencies[i];
  }
  // Reached only when fraction is above 1, since then no running total reaches wanted.
  return bucket_upper_ns(latencies.size() - 1) / 1e6;
}

void Metering::record(const MeteredCall& call) {
  auto minute = minute_of(call.at);
  std::lock_guard guard(lock_);
  auto& size = functions_[call.function_id][call.size];
  // A call that finished out of order (a slow one) joins its own minute.
  auto bucket =
      std::lower_bound(size.minutes.begin(), size.minutes.end(), minute,
                       [](const MinuteBucket& kept, std::int64_t wanted) { return kept.minute < wanted; });
  if (bucket == size.minutes.end() || bucket->minute != minute) {
    // Inserting at the found place keeps the deque sorted, which both lower_bound searches rely
    // on.
    bucket = size.minutes.insert(bucket, MinuteBucket{});
    bucket->minute = minute;
  }
  bucket->add(call.status, call.nanoseconds, call.refused);
  size.last_call = std::max(size.last_call, call.at);
  // Pruning is measured from the recorded call's minute, not the clock: a call at minute 10,000
  // drops buckets at minute 8,560 and earlier.
  while (!size.minutes.empty() && size.minutes.front().minute <= minute - kept_minutes) {
    size.minutes.pop_front();
  }
}

MeteringSeries Metering::summarise(const SizeMinutes& size, std::int64_t first, std::int64_t last) {
  MeteringSeries series;
  series.first_minute = first;
  // The span is inclusive, so minutes = 60 gives 60 entries; a kept bucket lands at index
  // kept->minute - first.
  series.minutes.resize(static_cast<std::size_t>(last - first + 1));
  for (std::size_t i = 0; i < series.minutes.size(); ++i) series.minutes[i].minute = first + std::int64_t(i);
  auto start =
      std::lower_bound(size.minutes.begin(), size.minutes.end(), first,
                       [](const MinuteBucket& kept, std::int64_t minute) { return kept.minute < minute; });
  for (auto kept = start; kept != size.minutes.end() && kept->minute <= last; ++kept) {
    series.minutes[static_cast<std::size_t>(kept->minute - first)].merge(*kept);
    series.total.merge(*kept);
  }
  series.last_call = size.last_call;
  return series;
}

std::map<std::string, MeteringSeries> Metering::series_per_size(const std::string& function_id,
                                                                std::chrono::system_clock::time_point now,
                                                                std::int64_t minutes) const {
  std::int64_t last = minute_of(now);
  // A minutes value below 1 is treated as 1, so the span always holds at least the current minute.
  std::int64_t first = last - std::max<std::int64_t>(minutes, 1) + 1;
  std::map<std::string, MeteringSeries> result;
  std::lock_guard guard(lock_);
  auto function = functions_.find(function_id);
  if (function == functions_.end()) return result;
  for (const auto& [size, kept] : function->second) result[size] = summarise(kept, first, last);
  return result;
}

MeteringSeries Metering::series(const std::string& function_id, std::chrono::system_clock::time_point now,
                                std::int64_t minutes) const {
  std::int64_t last = minute_of(now);
  std::int64_t first = last - std::max<std::int64_t>(minutes, 1) + 1;
  MeteringSeries result;
  result.first_minute = first;
  result.minutes.resize(static_cast<std::size_t>(last - first + 1));
  for (std::size_t i = 0; i < result.minutes.size(); ++i) result.minutes[i].minute = first + std::int64_t(i);
  // Every per-size series comes from the same now and minutes, so they share first minute and
  // length and can be summed index by index; an unknown function leaves all buckets empty.
  for (const auto& [size, series] : series_per_size(function_id, now, minutes)) {
    for (std::size_t i = 0; i < series.minutes.size(); ++i) result.minutes[i].merge(series.minutes[i]);
    result.total.merge(series.total);
    result.last_call = std::max(result.last_call, series.last_call);
  }
  return result;
}

}  // namespace rirederud::devservice
