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

namespace rirederud::devservice {

// Builds run one after another on their own thread, so an upload is answered
// at once. Each build belongs to a version; callers may wait for it to end.
class BuildQueue {
 public:
  using Job = std::function<void(const std::atomic<bool>& cancelled)>;

  BuildQueue();
  ~BuildQueue();
  BuildQueue(const BuildQueue&) = delete;
  BuildQueue& operator=(const BuildQueue&) = delete;

  void submit(std::int64_t version_id, Job job);
  // True when the version's build is not (or no longer) pending.
  bool wait_until_done(std::int64_t version_id, std::chrono::milliseconds limit);
  // Cancels the running build, drops the queued ones and ends the thread.
  void stop();

 private:
  void run();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::pair<std::int64_t, Job>> queue_;
  std::set<std::int64_t> pending_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace rirederud::devservice
