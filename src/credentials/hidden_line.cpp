/*
 * Reads one terminal line with echo off. It saves the current settings in a TerminalModeGuard and
 * applies a copy with echo cleared. It then reads single bytes until a newline or end of input,
 * and handles carriage returns and backspaces itself.
 */
#include "credentials/hidden_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "core/system_error.h"
#include "core/terminal_mode.h"

namespace rirederud::credentials {
namespace {

Error system_error() { return make_error(system_error_text(errno)); }

}  // namespace

Result<std::string> read_hidden_line(int fd) {
  // read must block here rather than fail with EAGAIN.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  TerminalModeGuard guard(fd, TCSANOW);
  if (!guard.saved()) return system_error();
  termios hidden = guard.saved_settings();
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Canonical mode makes the terminal deliver whole lines, ISIG keeps Ctrl-C working, and ICRNL
  // turns Enter's carriage return into the newline that ends the loop.
  hidden.c_lflag |= ICANON | ISIG;
  hidden.c_iflag |= ICRNL;
  if (!guard.apply(hidden)) return system_error();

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
