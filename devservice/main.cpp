#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "devservice/options.h"
#include "devservice/seed_keys.h"
#include "devservice/server.h"

namespace {

// Adds the keys of the seed key files and of the environment, which no other
// process of the service ever sees.
rirederud::Status add_seed_keys(rirederud::devservice::ServiceOptions& options) {
  using namespace rirederud::devservice;
  for (const auto& path : options.seed_key_files) {
    auto file = read_seed_key_file(path);
    if (!file) return rirederud::with_context("cannot read the seed key file", file.error());
    if (file->readable_by_others) {
      std::cerr << "rirederud-devservice: warning: other users can read the seed key file " << path
                << "; make it owner-only with chmod 600\n";
    }
    options.seed_keys.insert(options.seed_keys.end(), file->keys.begin(), file->keys.end());
  }
  if (const char* key = std::getenv(seed_key_variable); key != nullptr && *key != '\0') {
    options.seed_keys.emplace_back(key);
  }
  unsetenv(seed_key_variable);
  return {};
}

}  // namespace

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
  if (auto seeded = add_seed_keys(*options); !seeded) {
    std::cerr << "rirederud-devservice: " << seeded.error().message << '\n';
    return 2;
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
