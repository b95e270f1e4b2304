#pragma once

#include <termios.h>

#include <array>
#include <csignal>

namespace rirederud {

// Saves the settings of the terminal on `fd` and puts them back when it goes
// away, also when SIGINT, SIGTERM, SIGHUP or SIGQUIT arrive meanwhile, after
// which the process dies by that signal as it would have: a user's Ctrl-C
// never leaves the terminal without echo. `when` is how both changes take
// effect (TCSANOW, TCSAFLUSH...). A signal that is ignored when it starts
// stays ignored. Only one may be alive at a time.
class TerminalModeGuard {
 public:
  TerminalModeGuard(int fd, int when);
  ~TerminalModeGuard();
  TerminalModeGuard(const TerminalModeGuard&) = delete;
  TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;

  // Whether the settings could be read; nothing is changed or restored otherwise.
  bool saved() const { return saved_; }
  const termios& saved_settings() const { return settings_; }

  // Switches the terminal to `settings`; false when the terminal refused them.
  bool apply(const termios& settings);

 private:
  static constexpr std::array<int, 4> interrupting_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

  int fd_;
  int when_;
  termios settings_{};
  bool saved_ = false;
  std::array<struct sigaction, interrupting_signals.size()> previous_{};
};

}  // namespace rirederud
