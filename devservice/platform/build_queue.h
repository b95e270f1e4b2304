#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace rirederud::devservice {

// Builds run on threads of their own, as many at once as there are
// processors, so an upload is answered at once and a slow build delays no
// other. Each build belongs to a version; callers may wait for it to end.
class BuildQueue {
 public:
  using Job = std::function<void(const std::atomic<bool>& cancelled)>;

  // `workers` 0: one per processor.
  explicit BuildQueue(std::size_t workers = 0);
  ~BuildQueue();
  BuildQueue(const BuildQueue&) = delete;
  BuildQueue& operator=(const BuildQueue&) = delete;

  void submit(std::int64_t version_id, Job job);
  // True when the version's build is not (or no longer) pending.
  bool wait_until_done(std::int64_t version_id, std::chrono::milliseconds limit);
  // Cancels the running builds, drops the queued ones and ends the threads.
  void stop();

 private:
  void run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::pair<std::int64_t, Job>> queue_;
  std::set<std::int64_t> pending_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace rirederud::devservice
