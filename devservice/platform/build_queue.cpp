/*
 * Runs build jobs on a pool of worker threads and lets callers wait for a given version's job. A
 * version stays pending from submit until its job returns. Each change wakes both idle workers and
 * waiters through one condition variable.
 */
#include "devservice/platform/build_queue.h"

#include <algorithm>

namespace rirederud::devservice {

BuildQueue::BuildQueue(std::size_t workers) {
  // hardware_concurrency may report 0, so at least one worker always runs.
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t started = 0; started < workers; ++started) threads_.emplace_back([this] { run(); });
}

BuildQueue::~BuildQueue() { stop(); }

void BuildQueue::submit(std::int64_t version_id, Job job) {
  std::lock_guard guard(lock_);
  pending_.insert(version_id);
  queue_.emplace_back(version_id, std::move(job));
  changed_.notify_all();
}

bool BuildQueue::wait_until_done(std::int64_t version_id, std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  // Returns true only when the version left pending within the limit; a timeout or a stop returns
  // false.
  return changed_.wait_for(guard, limit, [&] { return stopping_ || !pending_.contains(version_id); }) &&
         !pending_.contains(version_id);
}

void BuildQueue::stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    // Jobs not yet started are dropped, while running ones finish before join returns.
    queue_.clear();
    changed_.notify_all();
  }
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void BuildQueue::run() {
  std::unique_lock guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto [version_id, job] = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    job(stopping_);
    guard.lock();
    pending_.erase(version_id);
    changed_.notify_all();
  }
}

}  // namespace rirederud::devservice
