// Start-up cost of the program, timed as whole processes in pairs that
// alternate with a yardstick so that machine noise hits both alike:
//   - local commands against /bin/true;
//   - `token` against `curl -s` sending the same key header to the same
//     loopback service, which answers at once;
// and, for each, the number of shared objects the dynamic loader brought in
// (load-independent). Last, the peak memory of `user list` over 10,000 rows.
// Figures are medians of the paired differences and ratios; on a busy machine
// the CPU time (user + system) is the steadier figure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "loopback_service.h"

// The environment this process inherited, which run_once copies into each child's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Command = std::vector<std::string>;

// Rows in the user listing that the loopback service returns, used for the memory figure of user
// list.
constexpr int listed_users = 10000;

// Figures for one child run, filled in by run_once. They are the wall time around spawn and wait,
// the child's user plus system time, its peak resident size in kilobytes, and whether it exited
// with status 0.
struct Sample {
  double wall_ms;
  double cpu_ms;
  long peak_kb;
  bool succeeded;
};

double milliseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + time.tv_usec / 1e3;
}

// Runs the command with its output thrown away, or kept in `capture` (a file)
// when given, under the environment `variables` adds to this one.
Sample run_once(const Command& command, const std::vector<std::string>& variables = {},
                const std::string& capture = "/dev/null") {
  std::vector<char*> argv;
  // posix_spawnp takes char* arguments. The strings are only read through these pointers, and they
  // stay alive because command is held by the caller.
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // The added variables come first. An inherited entry is dropped when its name before '=' matches
  // one of them, so HOME=/tmp/x given here replaces the inherited HOME instead of sitting beside
  // it.
  std::vector<std::string> environment_text(variables);
  auto overridden = [&](std::string_view entry) {
    return std::any_of(variables.begin(), variables.end(), [&](const std::string& variable) {
      return entry.substr(0, entry.find('=')) == std::string_view(variable).substr(0, variable.find('='));
    });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry)) environment_text.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (auto& entry : environment_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input and output always go to /dev/null. Only standard error can be captured, into a
  // file created or truncated with mode 0600.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The clock starts before the spawn, so process creation is timed alike for both commands of a
  // pair.
  auto start = Clock::now();
  pid_t child = 0;
  // posix_spawnp searches PATH, which lets the yardstick be given as plain curl.
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the child's own resource usage, so the CPU and peak figures belong to the child,
  // not to this process.
  wait4(child, &status, 0, &usage);
  auto elapsed = Clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  return {std::chrono::duration<double, std::milli>(elapsed).count(),
          milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime), usage.ru_maxrss,
          WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Averages the two middle values when the count is even. For example, samples 1, 2, 3, 10 give
// 2.5.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::size_t middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// The shared objects the dynamic loader initialised for one run of the command.
int loaded_objects(const Command& command, const std::vector<std::string>& variables) {
  const auto trace =
      std::filesystem::temp_directory_path() / ("bench-startup-trace-" + std::to_string(getpid()));
  std::vector<std::string> traced(variables);
  // LD_DEBUG=files makes the dynamic loader report on standard error, which run_once writes into
  // the trace file. Each "calling init:" line counts one initialised object.
  traced.emplace_back("LD_DEBUG=files");
  run_once(command, traced, trace.string());
  std::ifstream in(trace);
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("calling init:") != std::string::npos) ++count;
  }
  std::filesystem::remove(trace);
  return count;
}

struct Pairing {
  std::string label;
  Command command;
  Command yardstick;
};

void report(const Pairing& pair, int runs, const std::vector<std::string>& variables) {
  // Warms the page cache, and shows that both commands work here.
  if (!run_once(pair.command, variables).succeeded && pair.yardstick.front() != "/bin/true") {
    std::fprintf(stderr, "%s failed\n", pair.label.c_str());
  }
  if (!run_once(pair.yardstick, variables).succeeded)
    std::fprintf(stderr, "the yardstick of %s failed\n", pair.label.c_str());
  std::vector<double> wall_diff, cpu_diff, wall_ratio, cpu_ratio, wall, cpu;
  int failures = 0;
  // Each round runs the command and then its yardstick back to back. A burst of load therefore
  // tends to hit both runs and drops out of the difference and the ratio.
  for (int round = 0; round < runs; ++round) {
    auto ours = run_once(pair.command, variables);
    auto theirs = run_once(pair.yardstick, variables);
    if (!theirs.succeeded || (!ours.succeeded && pair.yardstick.front() != "/bin/true")) ++failures;
    wall.push_back(ours.wall_ms);
    cpu.push_back(ours.cpu_ms);
    wall_diff.push_back(ours.wall_ms - theirs.wall_ms);
    cpu_diff.push_back(ours.cpu_ms - theirs.cpu_ms);
    // The divisor is at least 0.001 ms. A yardstick whose CPU time reads as 0, as a short
    // /bin/true's can, then gives a large ratio instead of a division by zero.
    wall_ratio.push_back(ours.wall_ms / std::max(theirs.wall_ms, 1e-3));
    cpu_ratio.push_back(ours.cpu_ms / std::max(theirs.cpu_ms, 1e-3));
  }
  std::printf("  %-26s %8.2f %+8.2f %6.2fx %8.2f %+8.2f %6.2fx %5d %5d\n", pair.label.c_str(), median(wall),
              median(wall_diff), median(wall_ratio), median(cpu), median(cpu_diff), median(cpu_ratio),
              loaded_objects(pair.command, variables), loaded_objects(pair.yardstick, variables));
  if (failures > 0) std::printf("  (%d of the %d pairs had a run that failed)\n", failures, runs);
}

}  // namespace

int main(int argc, char** argv) {
  // The number of runs comes from the first argument and defaults to 200. Text that is not a
  // number gives 0 from atoi and is raised to 1.
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  if (runs < 1) runs = 1;
  // RIREDERUD_BINARY_DIR and RIREDERUD_TEST_PORT must be defined when this file is compiled.
  const std::string binary_dir = RIREDERUD_BINARY_DIR;
  const std::string program = binary_dir + "/rirederud";
  // The build of the program that talks to the loopback test port.
  const std::string service_program = binary_dir + "/rirederud-test";
  const int port = RIREDERUD_TEST_PORT;

  const auto home = std::filesystem::temp_directory_path() / ("bench-startup-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  const std::string key = "bench-key-0123456789";
  // Writes a config file holding the key into a fresh home directory, and variables sets HOME to
  // that directory for every child.
  std::ofstream(home / ".rirederud") << "apikey: " << key << "\nenv: rirederud\n";
  const std::vector<std::string> variables = {"HOME=" + home.string()};
  const Command truth = {"/bin/true"};
  const std::string sample_spec = R"({"name":"bench","size":3,"tags":["a","b"],"nested":{"on":true}})";

  std::printf("start-up, median of %d paired runs (ms)\n", runs);
  std::printf("  %-26s %8s %8s %7s %8s %8s %7s %5s %5s\n", "command", "wall", "diff", "ratio", "cpu", "diff",
              "ratio", "libs", "yard");
  std::printf(" against /bin/true\n");
  const std::vector<Pairing> local = {
      {"-h", {program, "-h"}, truth},
      {"refused command line", {program, "nosuch"}, truth},
      {"base64 -e x", {program, "base64", "-e", "x"}, truth},
      {"spec -j <small file>", {program, "spec", "-j", sample_spec}, truth},
      {"user delete -e x", {program, "user", "delete", "-e", "x@example.test"}, truth},
  };
  // The local pairs all run before the loopback service starts.
  for (const auto& pair : local) report(pair, runs, variables);

  // Listens on the fixed test port, since service_program is the build that talks to it. port() is
  // 0 when that port cannot be bound.
  const bench::LoopbackService service(
      {{"/auth-service/v1/validate",
        [] { return std::string(R"({"token":"bench-token","expiry":"2030-01-01T00:00:00Z"})"); }},
       {"/core-service/v1/entity", [] { return bench::users_reply(listed_users); }}},
      port);
  // When the port cannot be bound, the curl comparison and the memory figure are skipped, and the
  // bench still ends with status 0.
  if (service.port() == 0) {
    std::fprintf(stderr, "cannot listen on the loopback test port %d\n", port);
  } else {
    std::printf(" against curl -s with the key header, same loopback service\n");
    const std::string address = "http://localhost:" + std::to_string(port);
    report({"token",
            {service_program, "token"},
            {"curl", "-s", "-H", std::string("X-Qf-Apikey: ") + key, address + "/auth-service/v1/validate"}},
           runs, variables);
    std::vector<double> peaks;
    // Five runs; the median is the third smallest peak.
    for (int round = 0; round < 5; ++round) {
      auto listing = run_once({service_program, "user", "list"}, variables);
      if (!listing.succeeded) std::fprintf(stderr, "`user list` failed\n");
      peaks.push_back(static_cast<double>(listing.peak_kb));
    }
    std::printf("peak memory of `user list` over %d rows: %.1f MB (median of 5 runs)\n", listed_users,
                median(peaks) / 1024.0);
  }
  // Removes the temporary home directory and its config file, whether or not the service could
  // listen.
  std::filesystem::remove_all(home);
  return 0;
}
