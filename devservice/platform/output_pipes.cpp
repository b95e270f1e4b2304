/*
 * Drains a child's two pipes by polling. Each call waits once, reads one chunk of up to 8192 bytes
 * from each ready pipe, and marks a stream ended at end of file or on a hard read error.
 */
#include "devservice/platform/output_pipes.h"

#include <poll.h>

#include <cerrno>

namespace rirederud::devservice {

bool OutputPipes::pump(std::chrono::milliseconds wait, const Take& take) {
  pollfd fds[2];
  for (int stream = 0; stream < 2; ++stream) {
    // poll ignores a negative descriptor, so an ended stream is no longer watched.
    fds[stream] = {ended_[stream] ? -1 : pipes_[stream].get(), POLLIN, 0};
  }
  if (ended_[0] && ended_[1]) return false;
  if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[8192];
  for (int stream = 0; stream < 2; ++stream) {
    if (fds[stream].fd < 0 || fds[stream].revents == 0) continue;
    ssize_t length = read(fds[stream].fd, buffer, sizeof buffer);
    if (length > 0) {
      take(stream, std::string_view(buffer, static_cast<std::size_t>(length)));
    } else if (length == 0 || (errno != EINTR && errno != EAGAIN)) {
      ended_[stream] = true;
    }
  }
  return !(ended_[0] && ended_[1]);
}

}  // namespace rirederud::devservice
