#pragma once

#include <csignal>

namespace rirederud {

// Installs `action` for the signal and keeps the disposition it replaces in
// `previous`, unless the signal is ignored: a signal ignored when the program
// started (a background job of a shell script, for one) was not meant for this
// process and stays ignored.
void catch_unless_ignored(int signal_number, const struct sigaction& action, struct sigaction& previous);

}  // namespace rirederud
