// Decoding and printing a 5,000-item library listing (with 200 bad builds),
// the work of `library` after the reply has arrived. The reply is generated
// here; the printed text goes to a string. Prints the best and median time and
// the peak resident memory of the process.
#include "commands/library.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "json/record.h"

namespace {

using namespace rirederud;

// Builds a reply of items library entries plus 200 bad builds, with count set to the item count,
// and returns it encoded as JSON.
std::string listing(std::size_t items) {
  service::LibraryResponse reply;
  for (std::size_t i = 0; i < items; ++i) {
    service::LibraryItemResponse item;
    item.created_at.text = "2024-03-05T14:03:09.123+01:00";
    item.name = "function-" + std::to_string(i);
    item.description = "Resizes images and converts them to webp, item " + std::to_string(i);
    item.owner = "owner-" + std::to_string(i % 97);
    item.owner_description = "A team that builds useful functions";
    item.function_id = "fn_" + std::to_string(1000000 + i);
    item.versions = static_cast<std::int64_t>(i % 13);
    item.last_release.text = "2024-06-01T08:00:00Z";
    item.tags = {"image", "media"};
    reply.library_item.push_back(std::move(item));
  }
  for (std::size_t i = 0; i < 200; ++i) {
    service::BadBuildsItemResponse build;
    build.build_id = "build-" + std::to_string(i);
    build.created_at.text = "2024-03-05T14:03:09Z";
    build.name = "broken-" + std::to_string(i);
    build.function_id = "fn_" + std::to_string(i);
    build.error_message = "exit status 1";
    reply.bad_builds.push_back(std::move(build));
  }
  reply.count = static_cast<std::int64_t>(items);
  return json::encode(reply);
}

// Processor time of this process, which a busy machine disturbs less than the
// wall clock.
double cpu_milliseconds() {
  // Adds the user and system time of the whole process, turning seconds and microseconds into
  // milliseconds.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

long peak_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is a high-water mark and never falls, so a later reading is always at least an
  // earlier one.
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  auto body = listing(5000);
  // Read after the reply has been built, so this figure already includes the encoded body and the
  // memory used to build it.
  long before = peak_kilobytes();
  std::vector<double> times;
  std::vector<double> cpu_times;
  std::size_t printed = 0;
  // Seven runs: after sorting, element 0 is the best and element 3 is the median.
  for (int run = 0; run < 7; ++run) {
    std::ostringstream out;
    std::ostringstream err;
    // Fresh streams and a fresh context each run, so text printed in earlier runs does not grow
    // the buffer measured later.
    Context context(out, err);
    auto cpu_start = cpu_milliseconds();
    auto start = std::chrono::steady_clock::now();
    commands::LibraryListing listing;
    // A decoding error ends the bench with status 1 before any figure is printed.
    if (auto decoded = json::decode_into(body, listing); !decoded) {
      std::fprintf(stderr, "decoding failed: %s\n", decoded.error().message.c_str());
      return 1;
    }
    commands::print_library_listing(context, listing);
    auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Every run prints the same listing, so the last run's size stands for all of them.
    printed = out.str().size();
    times.push_back(elapsed);
    cpu_times.push_back(cpu_milliseconds() - cpu_start);
  }
  std::sort(times.begin(), times.end());
  std::sort(cpu_times.begin(), cpu_times.end());
  std::printf("library listing: reply %zu bytes, 5000 items, printed %zu bytes\n", body.size(), printed);
  std::printf(
      "library listing: best %.1f ms, median %.1f ms (processor time: best %.1f ms, median %.1f ms)\n",
      times.front(), times[times.size() / 2], cpu_times.front(), cpu_times[cpu_times.size() / 2]);
  std::printf("library listing: peak resident memory %.1f MB (%.1f MB before decoding)\n",
              peak_kilobytes() / 1024.0, before / 1024.0);
  return 0;
}
