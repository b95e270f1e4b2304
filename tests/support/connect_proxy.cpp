/*
 * Runs the python3 CONNECT proxy script as a child process and learns its port from the first line
 * the script prints. The child logs every request line to a file in this object's temporary
 * directory, which requests() reads back. The child is killed and reaped on destruction.
 */
#include "support/connect_proxy.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace rirederud::testing {

namespace {

const char* const script = RIREDERUD_SOURCE_DIR "/tests/support/connect_proxy.py";

}  // namespace

std::string ConnectProxy::unavailable_reason() {
  // command -v exits non-zero when python3 is not on PATH. An empty result means the proxy can
  // run.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) return "python3 is not installed";
  return {};
}

ConnectProxy::ConnectProxy(int upstream_port, Mode mode) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("cannot make a pipe for the test proxy");
  const std::string log = (directory_.path() / "requests.log").string();
  const std::string upstream = std::to_string(upstream_port);
  process_ = ::fork();
  // In the child: it is killed if the test process dies, its stdout goes into the pipe, and the
  // script replaces it. _exit(127) runs only if exec fails.
  if (process_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    if (mode == Mode::refuse) {
      ::execlp("python3", "python3", script, "--upstream", upstream.c_str(), "--log", log.c_str(), "--refuse",
               static_cast<char*>(nullptr));
    } else {
      ::execlp("python3", "python3", script, "--upstream", upstream.c_str(), "--log", log.c_str(),
               static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(ends[1]);
  // Reads the first line byte by byte, blocking until the script prints or closes stdout. process_
  // > 0 skips the read when fork failed.
  std::string line;
  char c = 0;
  while (process_ > 0 && ::read(ends[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(ends[0]);
  // atoi gives 0 for an empty or non-numeric line, as when exec failed, and that counts as a start
  // failure.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    stop();
    throw std::runtime_error("the test proxy did not start");
  }
}

ConnectProxy::~ConnectProxy() { stop(); }

void ConnectProxy::stop() {
  // process_ is set to -1 after reaping, so later calls return here.
  if (process_ <= 0) return;
  ::kill(process_, SIGKILL);
  // Reaps the killed child, retrying only when a signal interrupts the wait.
  while (::waitpid(process_, nullptr, 0) < 0 && errno == EINTR) {
  }
  process_ = -1;
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Reads the log afresh on each call. A log not yet written gives an empty list.
std::vector<std::string> ConnectProxy::requests() const {
  std::vector<std::string> lines;
  std::ifstream log(directory_.path() / "requests.log");
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

}  // namespace rirederud::testing
