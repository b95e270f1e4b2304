/*
 * Reads the current disposition first, then installs the new action only if that disposition is
 * not SIG_IGN.
 */
#include "core/signal_disposition.h"

namespace rirederud {

void catch_unless_ignored(int signal_number, const struct sigaction& action, struct sigaction& previous) {
  sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
}

}  // namespace rirederud
