// The console's function page with 1,000 functions in the account and
// 1,000,000 metered calls (half of them the page's function's, spread over the
// last day): the server's time per page over loopback, the functions list's,
// what recording a call costs, and the service's resident memory with the
// page open and its log lines followed.
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "devservice/platform/function_activity.h"
#include "devservice/server.h"
#include "devservice/state/store.h"

namespace {

using namespace rirederud::devservice;
using Clock = std::chrono::steady_clock;

// The API key seeded into the service at start and later sent through the login form; both uses
// must name the same account for the pages to open.
constexpr const char* key = "bench-console-key";
constexpr int functions = 1000;
constexpr int calls = 1'000'000;

// Reads this process's resident size from the VmRSS line. For example, "VmRSS:   123456 kB" gives
// 123456, since std::stol skips the leading spaces and stops at " kB". It returns 0 when no such
// line is found.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

double ms(Clock::duration took) { return std::chrono::duration<double, std::milli>(took).count(); }

// Takes the times by value, so the caller's vector keeps its recorded order. The vector must not
// be empty. With 100 runs the median is element 50 and p95 is element 95 of the sorted copy; with
// 20 runs p95 is element 19, the slowest.
void print_times(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-46s best %7.2f ms  median %7.2f ms  p95 %7.2f ms  (%zu runs)\n", what, times.front(),
              times[times.size() / 2], times[times.size() * 95 / 100], times.size());
}

}  // namespace

int main() {
  std::ostringstream log;
  ServiceOptions options;
  options.seed_keys = {key};
  auto started = RunningService::start(options, log);
  if (!started) {
    std::fprintf(stderr, "bench_console_page: %s\n", started.error().message.c_str());
    return 1;
  }
  auto& service = **started;
  auto& store = service.store();
  auto account = *store.account_for_key(key);

  auto setup = Clock::now();
  std::vector<std::string> ids;
  for (int i = 0; i < functions; ++i) {
    ReleaseRefusal refusal = ReleaseRefusal::none;
    FunctionRelease release{"bench-function-" + std::to_string(i),
                            "A function of the bench",
                            "python312",
                            "main",
                            R"({"requestType":"GET","inputType":"NONE","outputType":"JSON"})",
                            "",
                            {},
                            false,
                            100};
    // Each function is released and then its build is finished. Its id is kept only when both
    // steps succeed, and any failure ends the bench before timing starts.
    auto deployment = store.release(account, release, "2026-01-01T00:00:00Z", refusal);
    if (!deployment || !store.finish_build(deployment->version_id, true, "", "2026-01-01T00:00:01Z")) {
      std::fprintf(stderr, "bench_console_page: cannot add a function\n");
      return 1;
    }
    // ids[i] belongs to bench-function-i, so the page fetched by the name bench-function-0 and the
    // page fetched by ids[0] show the same function.
    ids.push_back(deployment->function_id);
  }
  std::printf("%d functions stored in %.0f ms\n", functions, ms(Clock::now() - setup));

  auto& activity = service.activity();
  auto now = std::chrono::system_clock::now();
  auto recording = Clock::now();
  for (int i = 0; i < calls; ++i) {
    bool page_function = i % 2 == 0;
    // Even i go to ids[0], which is half the million calls. Odd i take ids[i % 1000], always an
    // odd index, so each of the 500 odd functions gets 1,000 calls, bench-function-999 among them.
    // The even functions other than 0 get none.
    const auto& id = page_function ? ids[0] : ids[static_cast<std::size_t>(i) % ids.size()];
    // Spreads the call times over the last day. For example, i = 11 gives 87,109 % 86,400 = 709
    // seconds before now.
    auto at = now - std::chrono::seconds((static_cast<std::int64_t>(i) * 7919) % (24 * 3600));
    // The 500 test comes first, so multiples of 100 count as 500s. That gives 2% 500s, 4% 429s
    // (multiples of 20 but not of 100) and 94% 200s.
    int status = i % 50 == 0 ? 500 : (i % 20 == 0 ? 429 : 200);
    // The flag after the duration is true exactly for the 429 calls, and every third call is
    // "large".
    activity.call_finished({id, i % 3 == 0 ? "large" : "small", "GET", "/", status,
                            1'000'000 + (static_cast<std::int64_t>(i) * 104729) % 80'000'000, status == 429,
                            at});
  }
  std::printf("%d calls metered and logged in %.0f ms (%.2f us a call)\n", calls,
              ms(Clock::now() - recording), ms(Clock::now() - recording) * 1000 / calls);
  // Taken after setup and before the first request, so the reading at the end shows what serving
  // the console added.
  long before_console = resident_kib();

  httplib::Client browser("127.0.0.1", service.port());
  // Signing in takes two requests. The login form supplies a csrf token in a hidden field and a
  // cookie, and the POST sends both back together with the key.
  auto form = browser.Get("/console/login");
  std::smatch match;
  std::regex_search(form->body, match, std::regex(R"re(name="csrf" value="([0-9a-f]+)")re"));
  std::string login_cookie;
  for (const auto& [name, value] : form->headers) {
    // Keeps only the name=value pair before the first ';', dropping the cookie's attributes so it
    // can be sent back as a Cookie header.
    if (name == "Set-Cookie") login_cookie = value.substr(0, value.find(';'));
  }
  auto signed_in =
      browser.Post("/console/login", {{"Cookie", login_cookie}}, "csrf=" + match[1].str() + "&apikey=" + key,
                   "application/x-www-form-urlencoded");
  std::string session;
  for (const auto& [name, value] : signed_in->headers) {
    if (name == "Set-Cookie" && value.starts_with("rirederud_console="))
      session = value.substr(0, value.find(';'));
  }
  httplib::Headers cookie{{"Cookie", session}};

  // Times only the GET itself. Any reply other than 200 exits the bench, because timing an error
  // reply would not measure the page. The byte count printed is the size of the last reply.
  auto time_page = [&](const std::string& path, int runs) {
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int run = 0; run < runs; ++run) {
      auto start = Clock::now();
      auto reply = browser.Get(path, cookie);
      times.push_back(ms(Clock::now() - start));
      if (!reply || reply->status != 200) {
        std::fprintf(stderr, "bench_console_page: %s answered %d\n", path.c_str(),
                     reply ? reply->status : -1);
        std::exit(1);
      }
      bytes = reply->body.size();
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes);
    return times;
  };
  print_times("function page by name (goal < 50 ms)", time_page("/console/function/bench-function-0", 100));
  print_times("function page by id", time_page("/console/function/" + ids[0], 100));
  print_times("function page of a quiet function", time_page("/console/function/bench-function-999", 100));
  print_times("metering fragment (refreshed every 5 s)",
              time_page("/console/function/" + ids[0] + "/metering", 100));
  print_times("functions list (1,000 rows)", time_page("/console/functions", 20));

  // A page open for ten minutes: a poll a second for new log lines.
  std::vector<double> polls;
  // The loop does not wait between polls, so the 600 polls run back to back. A new log line is
  // added before every tenth poll, 60 lines in all.
  for (int second = 0; second < 600; ++second) {
    if (second % 10 == 0) {
      activity.function_output(ids[0], "a line the function wrote at second " + std::to_string(second));
    }
    auto start = Clock::now();
    browser.Get("/console/function/" + ids[0] + "/logs?after=" + std::to_string(1'000'000 + second), cookie);
    polls.push_back(ms(Clock::now() - start));
  }
  print_times("log follow poll", polls);
  std::printf("resident memory: %ld KiB after setup, %ld KiB after the console runs\n", before_console,
              resident_kib());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is the process's high-water mark in kilobytes on Linux, so it covers setup as well
  // as the console runs.
  std::printf("peak resident memory of the process: %ld KiB\n", usage.ru_maxrss);
  return 0;
}
