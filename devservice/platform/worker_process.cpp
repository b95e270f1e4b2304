/*
 * Starts a long-running worker child, waits for the port it reports, and logs its output on a
 * reader thread for its whole life. Callers reuse one idle connection through take_connection and
 * keep_connection; stop kills the process group, reaps the child and joins the reader, and the
 * destructor calls it. has_exited reports an exit only after the reader has drained the output.
 */
#include "devservice/platform/worker_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "devservice/platform/output_pipes.h"

namespace rirederud::devservice {

namespace {

constexpr std::size_t longest_logged_line = 4096;

// Reads the port the worker writes on its report pipe; fails when the worker
// closes the pipe first or the time runs out.
Result<int> read_port(int fd, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  char buffer[64];
  while (text.find('\n') == std::string::npos) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return make_error("the worker did not start in time");
    pollfd ready{fd, POLLIN, 0};
    // A timeout or interrupted poll just loops; the deadline check above then ends the wait.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t length = read(fd, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return make_error("the worker stopped while starting");
    text.append(buffer, static_cast<std::size_t>(length));
    // More than 32 bytes without a newline stops reading; the parse below then rejects anything
    // that is not digits.
    if (text.size() > 32) break;
  }
  int port = 0;
  for (char c : text.substr(0, text.find('\n'))) {
    // Values past 65535 stop before the next multiply so the int cannot overflow; 70000 is then
    // rejected by the range check below.
    if (c < '0' || c > '9' || port > 65535) return make_error("the worker reported no port");
    port = port * 10 + (c - '0');
  }
  if (port <= 0 || port > 65535) return make_error("the worker reported no port");
  return port;
}

}  // namespace

WorkerProcess::WorkerProcess(StartedChild child, std::string label, LogSink& log, OutputObserver output)
    : pid_(child.pid),
      output_(std::move(child.output)),
      error_(std::move(child.error)),
      label_(std::move(label)),
      log_(log),
      output_observer_(std::move(output)) {
  // The reader starts at once so the child's output is drained even while start waits for the
  // port.
  reader_ = std::thread([this] { read_output(); });
}

Result<std::shared_ptr<WorkerProcess>> WorkerProcess::start(const ChildSpec& spec, std::string label,
                                                            LogSink& log,
                                                            std::chrono::milliseconds start_limit,
                                                            OutputObserver output) {
  auto child = start_child(spec);
  if (!child) return child.error();
  // The report pipe is taken before the child is moved into the worker, which keeps only its
  // output pipes.
  FileHandle report = std::move(child->report);
  std::shared_ptr<WorkerProcess> worker(
      new WorkerProcess(std::move(*child), std::move(label), log, std::move(output)));
  auto port = read_port(report.get(), start_limit);
  if (!port) {
    worker->stop();
    return port.error();
  }
  worker->port_ = *port;
  return worker;
}

WorkerProcess::~WorkerProcess() { stop(); }

bool WorkerProcess::has_exited() {
  // Until the reader has finished, the child counts as running, so its last output is logged
  // before an exit shows.
  if (!output_ended_) return false;
  std::lock_guard guard(lock_);
  if (!reaped_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  }
  return reaped_;
}

void WorkerProcess::stop() {
  {
    std::lock_guard guard(lock_);
    // The negative pid signals the whole process group, not only the child.
    kill(-pid_, SIGKILL);
    if (!reaped_) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
    idle_connection_.reset();
  }
  stopping_ = true;
  // stopping_ is set after the kill so the reader stops pumping; joining from the reader thread
  // itself is skipped.
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

std::unique_ptr<KeptConnection> WorkerProcess::take_connection() {
  std::lock_guard guard(lock_);
  return std::move(idle_connection_);
}

void WorkerProcess::keep_connection(std::unique_ptr<KeptConnection> connection) {
  std::lock_guard guard(lock_);
  if (!reaped_) idle_connection_ = std::move(connection);
}

void WorkerProcess::read_output() {
  OutputPipes pipes(std::move(output_), std::move(error_));
  std::string pending[2];
  auto log_line = [this](std::string_view line) {
    log_.line(label_ + ": " + std::string(line));
    if (output_observer_) output_observer_(line);
  };
  auto log_lines = [&pending, &log_line](int stream, std::string_view bytes) {
    auto& text = pending[stream];
    text.append(bytes);
    for (auto newline = text.find('\n'); newline != std::string::npos; newline = text.find('\n')) {
      // Lines longer than the limit are cut to 4096 bytes; a partial line past the limit is logged
      // and discarded, so its remainder later logs as a new line.
      log_line(std::string_view(text).substr(0, std::min(newline, longest_logged_line)));
      text.erase(0, newline + 1);
    }
    if (text.size() > longest_logged_line) {
      log_line(std::string_view(text).substr(0, longest_logged_line));
      text.clear();
    }
  };
  // After a stop, descendants that left the group may still hold the pipes;
  // the reader then gives up instead of waiting for them.
  while (!stopping_ && pipes.pump(std::chrono::milliseconds(200), log_lines)) {
  }
  // Text without a closing newline is still logged once the pipes end.
  for (const auto& text : pending) {
    if (!text.empty()) log_line(text);
  }
  output_ended_ = true;
}

}  // namespace rirederud::devservice
