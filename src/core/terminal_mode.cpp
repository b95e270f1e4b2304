/*
 * Saves the terminal settings at construction and also copies them into static state a signal
 * handler can reach. The handler restores them, resets the signal to its default and raises it
 * again. The destructor restores the settings, clears the static descriptor so a signal arriving
 * before the handlers are put back leaves the terminal alone, then reinstalls the previous
 * handlers.
 */
#include "core/terminal_mode.h"

#include <unistd.h>

#include "core/signal_disposition.h"

namespace rirederud {
namespace {

// A signal handler can reach nothing else; these hold only while a guard is alive.
volatile sig_atomic_t restore_fd = -1;
termios restore_settings{};

extern "C" void restore_and_die(int signal_number) {
  if (restore_fd >= 0) tcsetattr(restore_fd, TCSANOW, &restore_settings);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

TerminalModeGuard::TerminalModeGuard(int fd, int when) : fd_(fd), when_(when) {
  // If the settings cannot be read, no handler is installed and the destructor does nothing.
  if (tcgetattr(fd_, &settings_) != 0) return;
  saved_ = true;
  restore_settings = settings_;
  restore_fd = fd_;
  struct sigaction action {};
  action.sa_handler = restore_and_die;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < interrupting_signals.size(); ++i) {
    catch_unless_ignored(interrupting_signals[i], action, previous_[i]);
  }
}

TerminalModeGuard::~TerminalModeGuard() {
  if (!saved_) return;
  tcsetattr(fd_, when_, &settings_);
  restore_fd = -1;
  for (std::size_t i = 0; i < interrupting_signals.size(); ++i) {
    sigaction(interrupting_signals[i], &previous_[i], nullptr);
  }
}

bool TerminalModeGuard::apply(const termios& settings) { return tcsetattr(fd_, when_, &settings) == 0; }

}  // namespace rirederud
