#pragma once

#include <string>

#include "core/result.h"

namespace rirederud::credentials {

// Reads one line from the terminal on `fd` with echo off. A backspace byte
// removes the last byte collected and a carriage return is skipped. End of
// input after some bytes ends the line; at once it fails with "EOF". The
// terminal settings are put back afterwards, and also when SIGINT, SIGTERM,
// SIGHUP or SIGQUIT arrive during the read, after which the process dies by
// that signal as it would have.
Result<std::string> read_hidden_line(int fd);

}  // namespace rirederud::credentials
