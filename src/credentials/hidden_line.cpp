#include "credentials/hidden_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace rirederud::credentials {
namespace {

constexpr std::array<int, 4> interrupting_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal handler can reach nothing else; these hold only while a hidden read
// is under way.
volatile sig_atomic_t restore_fd = -1;
termios saved_settings{};

extern "C" void restore_and_die(int signal_number) {
  if (restore_fd >= 0) tcsetattr(restore_fd, TCSANOW, &saved_settings);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

Error system_error() {
  std::string text = std::strerror(errno);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return make_error(text);
}

// Puts the terminal settings back, and the signal dispositions, when the read
// ends by any road.
class TerminalGuard {
 public:
  TerminalGuard(int fd, const termios& settings) : fd_(fd) {
    saved_settings = settings;
    restore_fd = fd;
    struct sigaction action {};
    action.sa_handler = restore_and_die;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < interrupting_signals.size(); ++i) {
      sigaction(interrupting_signals[i], &action, &previous_[i]);
    }
  }
  ~TerminalGuard() {
    tcsetattr(fd_, TCSANOW, &saved_settings);
    restore_fd = -1;
    for (std::size_t i = 0; i < interrupting_signals.size(); ++i) {
      sigaction(interrupting_signals[i], &previous_[i], nullptr);
    }
  }
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

 private:
  int fd_;
  std::array<struct sigaction, interrupting_signals.size()> previous_{};
};

}  // namespace

Result<std::string> read_hidden_line(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return system_error();
  TerminalGuard guard(fd, settings);
  termios hidden = settings;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden.c_lflag |= ICANON | ISIG;
  hidden.c_iflag |= ICRNL;
  if (tcsetattr(fd, TCSANOW, &hidden) != 0) return system_error();

  std::string line;
  for (;;) {
    char byte = 0;
    ssize_t count = ::read(fd, &byte, 1);
    if (count < 0) {
      if (errno == EINTR) continue;
      return system_error();
    }
    if (count == 0) {
      if (line.empty()) return make_error("EOF");
      return line;
    }
    if (byte == '\n') return line;
    if (byte == '\r') continue;
    if (byte == '\b') {
      if (!line.empty()) line.pop_back();
      continue;
    }
    line += byte;
  }
}

}  // namespace rirederud::credentials
