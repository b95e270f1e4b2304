// Decoding speed of the record reader against the parser library's own raw
// parse and the small generic reader, on a 5 MB library listing reply and a
// 1 MB spec file, both generated here. The three take turns in rounds; each
// figure is the median over the rounds of this thread's processor time, and
// the ratio to the raw parse is the median of each round's ratio, so that
// other load on the machine cancels out as far as it can.
#include <simdjson.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "functionspec/spec_file.h"
#include "json/record.h"
#include "json/value.h"
#include "service/records/library.h"

namespace {

using namespace rirederud;

// Appends items 200 at a time and encodes the whole reply again after each batch to check its
// size. The result therefore reaches target_bytes and may pass it by up to one batch.
std::string library_listing(std::size_t target_bytes) {
  service::LibraryResponse reply;
  for (std::size_t i = 0; json::encode(reply).size() < target_bytes; ++i) {
    for (int batch = 0; batch < 200; ++batch, ++i) {
      service::LibraryItemResponse item;
      item.created_at.text = "2024-03-05T14:03:09.123+01:00";
      item.name = "function-" + std::to_string(i);
      item.description = "Resizes images & converts them to <webp>, item " + std::to_string(i);
      item.owner = "owner-" + std::to_string(i % 97);
      item.owner_description = "A team that builds useful functions";
      item.function_id = "fn_" + std::to_string(1000000 + i);
      item.versions = static_cast<std::int64_t>(i % 13);
      item.last_release.text = "2024-06-01T08:00:00Z";
      item.active = i % 2 == 0;
      item.sizes = std::vector<service::VersionDetailsResponseSizeStats>{{"S", 1234, json::Duration(1500000)},
                                                                         {"M", 99, json::Duration(2500000)}};
      item.avg_rating = 4;
      item.readme_file = json::Bytes{"# Readme\n\nThis function does things.\n"};
      item.tags = {"image", "media", "webp"};
      reply.library_item.push_back(std::move(item));
    }
  }
  // count is set to the number of items actually added, not to the target.
  reply.count = static_cast<std::int64_t>(reply.library_item.size());
  reply.unique_tags = {"image", "media", "webp"};
  return json::encode(reply);
}

// The schema text appears twice, as inputSchema and as inputJsonSchema, so properties stop at half
// the target. With 1,000,000 the properties pass 500,000 bytes and the whole file comes out just
// over 1 MB.
std::string spec_file(std::size_t target_bytes) {
  std::string properties;
  for (std::size_t i = 0; properties.size() < target_bytes / 2; ++i) {
    if (!properties.empty()) properties += ",\n";
    properties += "    \"field" + std::to_string(i) + "\": {\"type\": \"string\", \"maxLength\": 64, " +
                  "\"description\": \"Field number " + std::to_string(i) + "\", \"examples\": [\"a\", 1.50]}";
  }
  const std::string schema = "{\n  \"type\": \"object\",\n  \"properties\": {\n" + properties + "\n  }\n}";
  return "{\n  \"name\": \"Big function\",\n  \"$quelmspecversion\": \"v1.0.0\",\n  \"shortname\": "
         "\"big-fn\",\n"
         "  \"runtime\": \"python312\",\n  \"entrypoint\": \"main\",\n  \"description\": \"A large spec\",\n"
         "  \"requirements\": {\n    \"requestType\": \"POST\",\n    \"inputType\": \"JSON\",\n"
         "    \"outputType\": \"JSON\",\n    \"inputSchema\": " +
         schema + ",\n    \"inputJsonSchema\": " + schema + "\n  }\n}";
}

// CLOCK_THREAD_CPUTIME_ID counts only this thread's processor time, so time the machine spends on
// other processes is left out.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs `work` for about a tenth of a second of this thread's processor time
// and returns MB/s.
double throughput(std::size_t bytes, const std::function<bool()>& work) {
  int runs = 0;
  const double start = thread_seconds();
  double elapsed = 0;
  // At least one run always happens, and a failing run returns 0 instead of a figure. For example,
  // 5,000,000 bytes read 40 times in 0.1 s gives 5e6 × 40 / 0.1 / 1e6 = 2,000 MB/s.
  while (elapsed < 0.1) {
    if (!work()) return 0;
    ++runs;
    elapsed = thread_seconds() - start;
  }
  return static_cast<double>(bytes) * runs / elapsed / 1e6;
}

// Takes the upper middle element after sorting. kRounds is odd, so with 9 values this is element
// 4, the true median.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Record>
void report(const char* name, const std::string& text) {
  constexpr int kRounds = 9;
  // One DOM parser serves every raw parse, so its buffers are allocated once and that allocation
  // is not timed again.
  simdjson::dom::parser dom;
  // The parser library reads from a padded copy of the text. Making the copy here keeps it out of
  // the timed work.
  const simdjson::padded_string padded(text);
  const std::function<bool()> raw_parse = [&] { return dom.parse(padded).error() == simdjson::SUCCESS; };
  const std::function<bool()> generic_read = [&] { return json::parse(text).ok(); };
  const std::function<bool()> record_decode = [&] { return json::decode<Record>(text).ok(); };
  // Each reader must succeed once before timing starts, since throughput reports 0 for a reader
  // that fails.
  if (!raw_parse() || !generic_read() || !record_decode()) {
    std::fprintf(stderr, "%s: cannot be read\n", name);
    std::exit(1);
  }
  std::vector<double> raw, generic, records, generic_ratio, records_ratio;
  for (int round = 0; round < kRounds; ++round) {
    raw.push_back(throughput(text.size(), raw_parse));
    generic.push_back(throughput(text.size(), generic_read));
    records.push_back(throughput(text.size(), record_decode));
    // Each ratio divides by the raw figure from the same round, so load that slows one round
    // affects both sides of that round's ratio.
    generic_ratio.push_back(generic.back() / raw.back());
    records_ratio.push_back(records.back() / raw.back());
  }
  std::printf("%s (%.1f MB), medians of %d rounds\n", name, static_cast<double>(text.size()) / 1e6, kRounds);
  std::printf("  parser library raw parse   %8.0f MB/s\n", median(raw));
  std::printf("  generic value reader       %8.0f MB/s  (%.3f of raw)\n", median(generic),
              median(generic_ratio));
  std::printf("  decoding into records      %8.0f MB/s  (%.3f of raw)\n", median(records),
              median(records_ratio));
}

}  // namespace

int main() {
  double load[3] = {};
  getloadavg(load, 3);
  // The library picks its implementation at run time, and the load average shows how busy the
  // machine was. Both are printed so the figures can be read against them.
  std::printf("parser library implementation: %s, load average %.2f %.2f %.2f\n",
              simdjson::get_active_implementation()->name().c_str(), load[0], load[1], load[2]);
  report<service::LibraryResponse>("library listing reply", library_listing(5'000'000));
  report<functionspec::QuelmSpec>("spec file", spec_file(1'000'000));
  return 0;
}
