// Times `user list` and `builds list` against a loopback service answering
// 10,000 rows, and reports the client's peak memory. The service runs in a
// child process so that its memory does not count against the client's.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "commands/builds.h"
#include "commands/users.h"
#include "core/context.h"
#include "loopback_service.h"
#include "service/http_client.h"
#include "service/records/builds.h"
#include "service/records/users.h"

namespace {

constexpr int rows = 10000;
// With 15 runs, the median is element 7 of the sorted times.
constexpr int runs = 15;

std::string builds_reply() {
  // The count field matches the number of rows written below it.
  std::string body = R"({"count":)" + std::to_string(rows) + R"(,"badBuilds":[)";
  for (int i = 0; i < rows; ++i) {
    if (i > 0) body += ',';
    body += R"({"createdAt":"2024-03-05T14:03:09Z","buildId":"build-)" + std::to_string(i) +
            R"(","name":"function-)" + std::to_string(i) + R"(","functionId":"fn-)" + std::to_string(i) +
            R"(","errorDetails":"compilation failed: missing entry point"})";
  }
  return body + "]}";
}

// Discards output; the commands still format every byte of it.
class DiscardingBuffer : public std::streambuf {
 protected:
  // Returning c instead of EOF tells the stream the character was taken. The stream then never
  // sets badbit, and later writes still go through full formatting.
  int overflow(int c) override { return c; }
  // Reports all n characters as written while keeping none of them.
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

long peak_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// User plus system time of this whole process. It includes the HTTP client's work but not the
// service's, which runs in the child process.
double cpu_milliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Medians of wall and CPU time of one step repeated.
void report(const char* name, const std::function<bool()>& step) {
  std::vector<double> wall;
  std::vector<double> cpu;
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = cpu_milliseconds();
    const auto start = std::chrono::steady_clock::now();
    // A failing step prints its name and returns without any figures, so the runs made before it
    // are discarded.
    if (!step()) {
      std::cerr << name << " failed\n";
      return;
    }
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpu.push_back(cpu_milliseconds() - cpu_start);
  }
  std::printf("%-34s median wall %6.1f ms, cpu %6.1f ms (min wall %.1f ms)\n", name, median(wall),
              median(cpu), *std::min_element(wall.begin(), wall.end()));
}

template <typename Record>
void report_steps(const char* label, const std::string& address) {
  rirederud::service::HttpClient client{rirederud::Environment{}};
  rirederud::service::Request request;
  request.url = address;
  std::string body;
  // The temporary label string lives until the end of the full expression, so its c_str pointer
  // stays valid for the whole report call.
  report((std::string(label) + ": fetch only").c_str(), [&] {
    auto response = client.send(request);
    // Keeps the body of the last successful fetch for the decode step, which must therefore run
    // after this one.
    if (response.ok()) body = std::move(response->body);
    return response.ok();
  });
  // Decodes the same stored body on every run, so this times decoding alone, with no network in
  // it.
  report((std::string(label) + ": decode only").c_str(),
         [&] { return rirederud::json::decode<Record>(body).ok(); });
}

}  // namespace

int main() {
  // The child process starts before anything else and is stopped when service goes out of scope at
  // the end of main.
  const bench::LoopbackService service({{"/core-service/v1/entity", [] { return bench::users_reply(rows); }},
                                        {"/core-service/v1/badbuilds", builds_reply}});
  const int port = service.port();
  if (port == 0) {
    std::cerr << "cannot start the loopback service\n";
    return 1;
  }
  const auto home =
      std::filesystem::temp_directory_path() / ("bench-service-lists-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  // The config file goes into a fresh directory named after the process id. HOME and the working
  // directory point there, so the commands read this key and environment.
  std::ofstream(home / ".rirederud") << "apikey: bench-key-0123456789\nenv: rirederud\n";

  DiscardingBuffer sink;
  std::ostream out(&sink);
  std::ostream err(&sink);
  rirederud::Context context(out, err);
  context.env.set("HOME", home.string());
  context.working_directory = home;
  // Points the commands' base URL at the loopback service's port.
  context.build.api_base_url = "http://127.0.0.1:" + std::to_string(port);

  // Peak memory before any request, to compare with the peak after the commands.
  const long baseline = peak_kilobytes();
  auto whole = [&](auto command) {
    return [&context, command] { return command(context) == rirederud::ExitStatus::ok; };
  };
  std::printf("%d rows per reply, %d runs each\n", rows, runs);
  report("user list: whole command", whole(rirederud::commands::list_users));
  report("builds list: whole command", whole(rirederud::commands::get_bad_builds));
  // Taken before the step timings, so the printed peak covers the whole commands only; the later
  // steps cannot lower it.
  const long peak_after_commands = peak_kilobytes();
  report_steps<rirederud::service::Entity>("user list",
                                           context.build.api_base_url + "/core-service/v1/entity");
  report_steps<rirederud::service::BadBuildResponse>(
      "builds list", context.build.api_base_url + "/core-service/v1/badbuilds");
  std::printf("peak resident memory of the client: %.1f MB (%.1f MB before the first call)\n",
              peak_after_commands / 1024.0, baseline / 1024.0);

  // Removes the temporary home directory and its config file.
  std::filesystem::remove_all(home);
  return 0;
}
