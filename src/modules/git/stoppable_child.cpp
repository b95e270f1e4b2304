#include "modules/git/stoppable_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "core/file_io.h"
#include "core/system_error.h"

namespace rirederud::project::templates {

namespace {

// Each message is one kind byte, a length in host order, then the bytes. The
// outcome is sent as a message rather than read from the exit status, which
// is lost when the parent ignores SIGCHLD.
enum class FrameKind : char { text = 't', error = 'e', done = 'd' };
constexpr std::size_t header_size = 1 + sizeof(std::uint32_t);
// How often the stop request is asked while the child is quiet.
constexpr int stop_check_interval_ms = 50;

bool send_frame(int fd, FrameKind kind, std::string_view payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string frame(1, static_cast<char>(kind));
  frame.append(reinterpret_cast<const char*>(&length), sizeof length);
  frame.append(payload);
  return static_cast<bool>(write_all(fd, frame));
}

// Collects the child's messages as they come in, however the pipe splits them.
// Text stops going on once a stop is asked for, so the caller hears nothing
// more of a child it is about to kill.
class FrameReader {
 public:
  void add(std::string_view bytes, const std::function<void(std::string_view)>& on_text,
           const std::function<bool()>& stopping) {
    pending_.append(bytes);
    std::size_t start = 0;
    while (pending_.size() - start >= header_size && !stopping()) {
      std::uint32_t length = 0;
      std::memcpy(&length, pending_.data() + start + 1, sizeof length);
      if (pending_.size() - start - header_size < length) break;
      const auto kind = static_cast<FrameKind>(pending_[start]);
      std::string_view payload(pending_.data() + start + header_size, length);
      if (kind == FrameKind::text && on_text) on_text(payload);
      if (kind == FrameKind::error) error_ = payload;
      if (kind == FrameKind::done) done_ = true;
      start += header_size + length;
    }
    pending_.erase(0, start);
  }
  bool done() const { return done_; }
  const std::string& error() const { return error_; }

 private:
  std::string pending_;
  std::string error_;
  bool done_ = false;
};

[[noreturn]] void run_child(const ChildWork& work, int fd, pid_t parent) {
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
#else
  (void)parent;
#endif
  ParentChannel channel(fd);
  bool succeeded = false;
  try {
    Status status = work(channel);
    succeeded = status ? send_frame(fd, FrameKind::done, {}) : channel.send_error(status.error().message);
  } catch (const std::exception& failure) {
    channel.send_error(failure.what());
  }
  // The parent's buffers and handlers are not this process's to flush or run.
  ::_exit(succeeded ? 0 : 1);
}

// Killed and reaped when it goes away, whatever path leaves the call.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    reap();
  }
  // The wait status, or -1 when it is not known (SIGCHLD ignored).
  int reap() {
    int status = -1;
    while (pid_ >= 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

}  // namespace

bool ParentChannel::send_text(std::string_view text) const { return send_frame(fd_, FrameKind::text, text); }

bool ParentChannel::send_error(std::string_view message) const {
  return send_frame(fd_, FrameKind::error, message);
}

Status run_in_stoppable_child(const ChildWork& work, const std::function<void(std::string_view)>& on_text,
                              const std::function<bool()>& stop_requested) {
  const std::function<bool()> stopping = [&] { return stop_requested && stop_requested(); };
  if (stopping()) return make_error("interrupted");
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return system_error("cannot make a pipe", errno);
  FileHandle from_child(ends[0]);
  FileHandle to_parent(ends[1]);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return system_error("cannot start a child process", errno);
  if (pid == 0) {
    from_child.reset();
    run_child(work, to_parent.get(), parent);
  }
  to_parent.reset();
  ChildProcess child(pid);

  FrameReader frames;
  while (true) {
    if (stopping()) {
      child.stop();
      return make_error("interrupted");
    }
    pollfd waiting{from_child.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, stop_check_interval_ms);
    if (ready < 0 && errno != EINTR) return system_error("cannot wait for the child process", errno);
    if (ready <= 0) continue;
    char buffer[4096];
    const auto count = read_some(from_child.get(), buffer);
    if (!count || *count == 0) break;
    frames.add(std::string_view(buffer, *count), on_text, stopping);
  }

  const int status = child.reap();
  if (frames.done()) return {};
  if (!frames.error().empty()) return make_error(frames.error());
  if (status != -1 && WIFSIGNALED(status)) {
    return make_error("the child process ended by signal " + std::to_string(WTERMSIG(status)));
  }
  return make_error("the child process ended without a result");
}

}  // namespace rirederud::project::templates
