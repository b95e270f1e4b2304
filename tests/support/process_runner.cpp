/*
 * Runs a program as a child process for tests and collects its output. run_program builds argv and
 * a small environment, sets up pipes or a pseudo-terminal through make_plumbing, and forks into
 * become_child. The parent then polls its ends: it reads stdout and stderr, feeds stdin and, on a
 * terminal, lets PtyScript type replies as their trigger text appears. The loop ends shortly after
 * the child exits, or kills the child's process group at the timeout. The wait status becomes an
 * exit code or a signal.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace rirederud::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long output is still collected after the child has exited, for
// descendants that keep a stream open.
constexpr std::chrono::milliseconds kDrainAfterExit{300};

// Marks the descriptor -1, so a second call does nothing and >= 0 checks see it as gone.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

std::array<int, 2> make_pipe() {
  std::array<int, 2> ends{-1, -1};
  // O_CLOEXEC keeps stray pipe ends out of the child. dup2 clears the flag on the copies it
  // installs as 0 to 2.
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return ends;
}

// The child sees only PATH (with a fallback when unset), the sanitizer option variables that are
// set, and options.env, which overrides both. Entries come out sorted by name.
std::vector<std::string> child_environment(const RunOptions& options) {
  std::map<std::string, std::string> variables;
  const char* path = ::getenv("PATH");
  variables["PATH"] = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = ::getenv(name)) variables[name] = value;
  }
  for (const auto& [name, value] : options.env) variables[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers aim into texts, which must outlive them unchanged. The trailing null ends the array
// for execve.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads what is available; returns false once the stream has ended.
bool read_available(int fd, std::string& sink) {
  std::array<char, 4096> buffer{};
  while (true) {
    ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count > 0) {
      sink.append(buffer.data(), static_cast<size_t>(count));
      continue;
    }
    // No data for now (EAGAIN), or an interrupted read (EINTR), keeps the stream open. The next
    // poll round reads again.
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;  // end of file, or EIO once a terminal's last holder closed it
  }
}

// Waits up to 100 ms for room when the descriptor is full, then retries. On other errors it gives
// up silently.
void write_all(int fd, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<size_t>(count);
    } else if (count < 0 && errno == EAGAIN) {
      pollfd waiting{fd, POLLOUT, 0};
      ::poll(&waiting, 1, 100);
    } else if (count < 0 && errno != EINTR) {
      return;
    }
  }
}

// The descriptors the child gets as 0, 1 and 2, and the parent's ends.
struct Plumbing {
  int child_in = -1, child_out = -1, child_err = -1;
  int parent_in = -1, parent_out = -1, parent_err = -1;
  int pty_slave = -1;
};

Plumbing make_plumbing(const RunOptions& options) {
  Plumbing plumbing;
  // stderr is a separate pipe even on a terminal, so err never mixes with out.
  auto err_pipe = make_pipe();
  plumbing.child_err = err_pipe[1];
  plumbing.parent_err = err_pipe[0];
  if (options.on_pty) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(options.pty_columns);
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    termios modes{};
    ::tcgetattr(slave, &modes);
    // Clearing OPOST stops the terminal turning "\n" into "\r\n", so out holds what the program
    // wrote.
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &modes);
    set_cloexec(master);
    set_cloexec(slave);
    // One slave descriptor serves as both stdin and stdout. The parent reads and writes through
    // the master.
    plumbing.child_in = plumbing.child_out = plumbing.pty_slave = slave;
    plumbing.parent_out = plumbing.parent_in = master;
    return plumbing;
  }
  auto out_pipe = make_pipe();
  plumbing.child_out = out_pipe[1];
  plumbing.parent_out = out_pipe[0];
  if (options.stdin_data) {
    auto in_pipe = make_pipe();
    plumbing.child_in = in_pipe[0];
    plumbing.parent_in = in_pipe[1];
  } else {
    // Without stdin_data the child reads from /dev/null and sees end of file at once.
    plumbing.child_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  return plumbing;
}

void close_child_ends(Plumbing& plumbing) {
  // On a terminal, child_in and child_out are the slave, closed once through pty_slave.
  if (plumbing.pty_slave >= 0) {
    close_fd(plumbing.pty_slave);
    plumbing.child_in = plumbing.child_out = -1;
  } else {
    close_fd(plumbing.child_in);
    close_fd(plumbing.child_out);
  }
  close_fd(plumbing.child_err);
}

// setsid makes the child lead a new session and process group. That lets TIOCSCTTY make the slave
// its controlling terminal and lets the timeout kill -child. SIGPIPE is reset because run_program
// ignores it, and that setting would survive execve.
[[noreturn]] void become_child(const Plumbing& plumbing, bool on_pty, const char* directory,
                               const char* program, char* const* argv, char* const* envp) {
  ::setsid();
  if (on_pty) ::ioctl(plumbing.pty_slave, TIOCSCTTY, 0);
  ::dup2(plumbing.child_in, STDIN_FILENO);
  ::dup2(plumbing.child_out, STDOUT_FILENO);
  ::dup2(plumbing.child_err, STDERR_FILENO);
  // A bad working directory, like a failed exec, shows up as exit code 127.
  if (directory != nullptr && ::chdir(directory) != 0) ::_exit(127);
  ::signal(SIGPIPE, SIG_DFL);
  ::execve(program, argv, envp);
  ::_exit(127);
}

bool echo_is_on(int terminal) {
  termios modes{};
  // A failed tcgetattr counts as echo on, so an echo-off wait keeps waiting rather than sending.
  return ::tcgetattr(terminal, &modes) != 0 || (modes.c_lflag & ECHO) != 0;
}

// Types the scripted replies into the terminal as their triggers appear.
class PtyScript {
 public:
  // Keeps a reference, so the replies must outlive the script, as options does in run_program.
  explicit PtyScript(const std::vector<PtyReply>& replies) : replies_(replies) {}

  // Handles replies strictly in order. Each trigger is searched only past the end of the previous
  // match, so a prompt printed twice answers two replies one at a time.
  void advance(const std::string& output, int terminal) {
    while (next_ < replies_.size()) {
      const auto& reply = replies_[next_];
      auto found = output.find(reply.when_output_contains, search_from_);
      if (found == std::string::npos) return;
      if (reply.after_echo_off && echo_is_on(terminal)) return;
      search_from_ = found + reply.when_output_contains.size();
      write_all(terminal, reply.send);
      last_sent_at_ = SteadyClock::now();
      ++next_;
    }
  }

  std::optional<SteadyClock::time_point> last_sent_at() const { return last_sent_at_; }

 private:
  const std::vector<PtyReply>& replies_;
  size_t next_ = 0;
  size_t search_from_ = 0;
  std::optional<SteadyClock::time_point> last_sent_at_;
};

}  // namespace

RunResult run_program(const std::filesystem::path& program, const RunOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that exits early must not take the test down with it
  std::string program_text = program.string();
  std::vector<std::string> argument_texts{program_text};
  argument_texts.insert(argument_texts.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment_texts = child_environment(options);
  // argv and envp point into the two vectors above, which stay alive until the child calls execve.
  std::vector<char*> argv = pointers_to(argument_texts);
  std::vector<char*> envp = pointers_to(environment_texts);
  std::string directory = options.working_directory.string();

  Plumbing plumbing = make_plumbing(options);
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    become_child(plumbing, options.on_pty, directory.empty() ? nullptr : directory.c_str(),
                 program_text.c_str(), argv.data(), envp.data());
  }
  // With the child ends closed here, end of file arrives once the child and its descendants close
  // theirs.
  close_child_ends(plumbing);

  RunResult result;
  int out_fd = plumbing.parent_out;
  int err_fd = plumbing.parent_err;
  // On a terminal, input goes once through the master below, not through the input loop.
  int in_fd = options.on_pty ? -1 : plumbing.parent_in;
  set_nonblocking(out_fd);
  set_nonblocking(err_fd);
  std::string pending_input = options.stdin_data.value_or(std::string{});
  if (in_fd >= 0) set_nonblocking(in_fd);
  if (options.on_pty && !pending_input.empty()) write_all(out_fd, pending_input);

  PtyScript script(options.pty_script);
  // A reply whose trigger is empty text matches at once, before any output.
  if (options.on_pty) script.advance(result.out, out_fd);

  auto deadline = SteadyClock::now() + options.timeout;
  std::optional<SteadyClock::time_point> exited_at;
  int wait_status = 0;
  while (true) {
    // WNOHANG keeps output flowing while the child runs. exited_at starts the drain window.
    if (!exited_at && ::waitpid(child, &wait_status, WNOHANG) == child) exited_at = SteadyClock::now();
    auto now = SteadyClock::now();
    bool streams_open = out_fd >= 0 || err_fd >= 0;
    // Stops once both streams ended after exit, or kDrainAfterExit after it if a descendant still
    // holds one open.
    if (exited_at && (!streams_open || now - *exited_at > kDrainAfterExit)) break;
    // Kills the whole process group and the child, reaps it, then drains from now as if it had
    // exited.
    if (!exited_at && now > deadline) {
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      ::waitpid(child, &wait_status, 0);
      result.timed_out = true;
      exited_at = now;
    }

    // The 20 ms poll limit makes the exit and deadline checks recur.
    std::vector<pollfd> watched;
    if (out_fd >= 0) watched.push_back({out_fd, POLLIN, 0});
    if (err_fd >= 0) watched.push_back({err_fd, POLLIN, 0});
    if (in_fd >= 0) watched.push_back({in_fd, POLLOUT, 0});
    ::poll(watched.data(), watched.size(), 20);

    // End of file, or EIO on a terminal, closes the descriptor. On a terminal that also stops
    // scripted replies.
    if (out_fd >= 0 && !read_available(out_fd, result.out)) close_fd(out_fd);
    if (options.on_pty && out_fd >= 0) script.advance(result.out, out_fd);  // also retries echo-off waits
    if (err_fd >= 0 && !read_available(err_fd, result.err)) close_fd(err_fd);
    if (in_fd >= 0) {
      // Sends what the pipe takes. in_fd closes when nothing is left, giving the child end of
      // file, or on a hard error such as EPIPE.
      ssize_t count = pending_input.empty() ? 0 : ::write(in_fd, pending_input.data(), pending_input.size());
      if (count > 0) pending_input.erase(0, static_cast<size_t>(count));
      if (pending_input.empty() || (count < 0 && errno != EAGAIN && errno != EINTR)) close_fd(in_fd);
    }
  }
  close_fd(out_fd);
  close_fd(err_fd);
  close_fd(in_fd);
  // exited_at is set whenever the loop breaks, so this measures from the last scripted reply to
  // the observed exit or kill.
  if (auto sent_at = script.last_sent_at()) {
    result.ran_after_last_reply =
        std::chrono::duration_cast<std::chrono::milliseconds>(*exited_at - *sent_at);
  }

  if (WIFEXITED(wait_status)) {
    result.exit_code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
  }
  return result;
}

// Paths under the build directory fixed at compile time.
std::filesystem::path rirederud_binary() { return std::filesystem::path(RIREDERUD_BINARY_DIR) / "rirederud"; }

std::filesystem::path rirederud_test_binary() {
  return std::filesystem::path(RIREDERUD_BINARY_DIR) / "rirederud-test";
}

}  // namespace rirederud::testing
