// Start-up cost of the program: wall time and CPU time (user + system) of
// whole runs of cheap commands compared with /bin/true, median of many runs
// each, interleaved so that machine noise hits all alike. On a busy machine
// the CPU time is the steadier figure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  double wall_ms;
  double cpu_ms;
};

double milliseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + time.tv_usec / 1e3;
}

Sample run_once(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  auto elapsed = Clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  return {std::chrono::duration<double, std::milli>(elapsed).count(),
          milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime)};
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::size_t middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 300;
  if (runs < 1) runs = 1;
  std::string program = std::string(RIREDERUD_BINARY_DIR) + "/rirederud";
  std::vector<std::vector<std::string>> commands = {
      {"/bin/true"}, {program, "base64", "-e", "x"}, {program}, {program, "--help"}};
  std::vector<std::vector<double>> wall(commands.size()), cpu(commands.size());
  for (auto& command : commands) run_once(command);  // warm the page cache
  for (int round = 0; round < runs; ++round) {
    for (std::size_t index = 0; index < commands.size(); ++index) {
      auto sample = run_once(commands[index]);
      wall[index].push_back(sample.wall_ms);
      cpu[index].push_back(sample.cpu_ms);
    }
  }
  std::printf("start-up, median of %d runs (ms)     wall  over true        cpu  over true\n", runs);
  for (std::size_t index = 0; index < commands.size(); ++index) {
    std::string label = index == 0 ? "/bin/true" : "rirederud";
    for (std::size_t word = 1; word < commands[index].size(); ++word) label += " " + commands[index][word];
    double wall_ms = median(wall[index]);
    double cpu_ms = median(cpu[index]);
    std::printf("  %-28s %9.3f %+10.3f %10.3f %+10.3f\n", label.c_str(), wall_ms, wall_ms - median(wall[0]),
                cpu_ms, cpu_ms - median(cpu[0]));
  }
  return 0;
}
