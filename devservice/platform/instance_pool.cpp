/*
 * Keeps a bounded set of worker processes, each marked busy while it serves one call. acquire
 * hands out an idle process of the asked version, or reserves a slot and starts a new one outside
 * the lock; release makes it idle again, or stops it when its call failed; stop_idle and stop_all
 * remove processes. Each removal moves processes out under the lock and stops them only after the
 * lock is released, so a slow stop never holds up other callers.
 */
#include "devservice/platform/instance_pool.h"

#include <algorithm>

namespace rirederud::devservice {

namespace {

void stop_each(const std::vector<std::shared_ptr<WorkerProcess>>& processes) {
  for (const auto& process : processes) process->stop();
}

}  // namespace

Result<std::shared_ptr<WorkerProcess>> InstancePool::acquire(std::int64_t version, const Start& start) {
  std::vector<std::shared_ptr<WorkerProcess>> retired;
  std::shared_ptr<WorkerProcess> idle;
  bool full = false;
  {
    std::lock_guard guard(lock_);
    // The loop ends at the first usable instance. Idle instances met before it that have another
    // version or an exited process are taken out to be stopped, while busy ones stay whatever
    // their version.
    for (auto it = instances_.begin(); it != instances_.end() && !idle;) {
      if (!it->busy && it->version == version && !it->process->has_exited()) {
        it->busy = true;
        idle = it->process;
      } else if (!it->busy) {
        retired.push_back(std::move(it->process));
        it = instances_.erase(it);
      } else {
        ++it;
      }
    }
    // starting_ counts starts still in progress. With capacity 2, one running instance and one
    // start pending, a third acquire gets all_busy instead of going over the limit.
    full = !idle && instances_.size() + starting_ >= capacity_;
    if (!idle && !full) ++starting_;
  }
  // Stopping waits for the process; the calls of other instances go on meanwhile.
  stop_each(retired);
  if (idle) return idle;
  if (full) return make_error(std::string(all_busy));
  // start runs without the lock; starting_ holds its slot, which is given back whether it succeeds
  // or fails.
  auto started = start();
  std::lock_guard guard(lock_);
  --starting_;
  if (started) {
    // The new instance goes in already busy for this caller; release sets its idle_since.
    instances_.push_back({*started, version, true, {}, std::chrono::system_clock::now()});
  }
  return started;
}

std::shared_ptr<WorkerProcess> InstancePool::take_idle(std::int64_t version) {
  std::lock_guard guard(lock_);
  for (auto& instance : instances_) {
    if (!instance.busy && instance.version == version && !instance.process->has_exited()) {
      instance.busy = true;
      return instance.process;
    }
  }
  return nullptr;
}

void InstancePool::release(const std::shared_ptr<WorkerProcess>& instance, bool healthy) {
  {
    std::lock_guard guard(lock_);
    auto found = std::find_if(instances_.begin(), instances_.end(), [&instance](const Instance& candidate) {
      return candidate.process == instance;
    });
    if (found != instances_.end()) {
      if (healthy) {
        found->busy = false;
        // stop_idle measures from idle_since, so it is reset each time a call finishes.
        found->idle_since = std::chrono::steady_clock::now();
        return;
      }
      instances_.erase(found);
    }
  }
  // Reached for a failed instance, or for one no longer listed, as after stop_all; the stop
  // happens outside the lock.
  instance->stop();
}

std::size_t InstancePool::stop_idle(std::chrono::milliseconds limit) {
  std::vector<std::shared_ptr<WorkerProcess>> idle;
  {
    std::lock_guard guard(lock_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(instances_, [&](Instance& instance) {
      // Busy instances are never stopped here, however long they have run.
      if (instance.busy || now - instance.idle_since < limit) return false;
      idle.push_back(std::move(instance.process));
      return true;
    });
  }
  stop_each(idle);
  return idle.size();
}

void InstancePool::stop_all() {
  std::vector<std::shared_ptr<WorkerProcess>> running;
  {
    std::lock_guard guard(lock_);
    for (auto& instance : instances_) running.push_back(std::move(instance.process));
    instances_.clear();
  }
  stop_each(running);
}

std::vector<InstanceFacts> InstancePool::facts() {
  std::lock_guard guard(lock_);
  std::vector<InstanceFacts> listed;
  for (const auto& instance : instances_) {
    listed.push_back({instance.process->pid(), instance.version, instance.busy, instance.started});
  }
  return listed;
}

}  // namespace rirederud::devservice
