#include <signal.h>

#include <iostream>
#include <thread>

#include "devservice/options.h"
#include "devservice/server.h"

// Stops on SIGINT or SIGTERM so that a temporary database is always removed.
int main(int argc, char** argv) {
  using namespace rirederud::devservice;
  auto options = parse_options(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!options) {
    std::cerr << "rirederud-devservice: " << options.error().message << "\n\n" << usage_text;
    return 2;
  }
  if (options->show_help) {
    std::cout << usage_text;
    return 0;
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before any thread starts, so only the waiter below receives them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto service = RunningService::start(*options, std::cerr);
  if (!service) {
    std::cerr << "rirederud-devservice: " << service.error().message << '\n';
    return 1;
  }
  std::cout << (*service)->port() << std::endl;
  std::cerr << "rirederud-devservice: listening on " << (*service)->base_url() << '\n';

  std::thread([&stop_signals, running = service->get()] {
    int received = 0;
    sigwait(&stop_signals, &received);
    running->stop();
  }).detach();
  (*service)->wait();
  return 0;
}
