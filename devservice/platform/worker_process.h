#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "devservice/log/log_sink.h"
#include "devservice/platform/child_process.h"

namespace rirederud::devservice {

// A connection to a worker that the gateway keeps open between calls.
class KeptConnection {
 public:
  virtual ~KeptConnection() = default;
};

// One running worker: a child process group serving a function on a loopback
// port. Its output goes to the log line by line under `label`. Stopping it
// (or destroying it) kills the whole group.
class WorkerProcess {
 public:
  // Receives each line the worker writes, besides the log.
  using OutputObserver = std::function<void(std::string_view line)>;

  // Starts the worker and waits until it reports its port.
  static Result<std::shared_ptr<WorkerProcess>> start(const ChildSpec& spec, std::string label, LogSink& log,
                                                      std::chrono::milliseconds start_limit,
                                                      OutputObserver output = {});
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // True once the worker's process has ended (it is then reaped).
  bool has_exited();
  void stop();

  // A connection to the worker kept open after a call that ended cleanly, so
  // the next call reuses it; none when there is none.
  std::unique_ptr<KeptConnection> take_connection();
  void keep_connection(std::unique_ptr<KeptConnection> connection);

 private:
  WorkerProcess(StartedChild child, std::string label, LogSink& log, OutputObserver output);
  void read_output();

  pid_t pid_;
  // Handed to the output reader when it starts.
  FileHandle output_;
  FileHandle error_;
  int port_ = 0;
  std::string label_;
  LogSink& log_;
  OutputObserver output_observer_;
  std::mutex lock_;
  bool reaped_ = false;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
  std::unique_ptr<KeptConnection> idle_connection_;
  // Set once the worker's output has ended, which it does when the process
  // ends: until then has_exited() need not ask the system.
  std::atomic<bool> output_ended_{false};
};

}  // namespace rirederud::devservice
