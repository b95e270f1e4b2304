/*
 * Records for the service's bad-build and existence replies. Each record lists its members against
 * their JSON keys through json_fields, and the json layer reads and writes the record by that
 * list. BadBuildResponse holds a count and a list of BadBuildsItemResponse rows. The listing in
 * records/library.h reuses the same row type for its badBuilds.
 */
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "json/record.h"

namespace rirederud::service {

// One failed build the service keeps on record.
struct BadBuildsItemResponse {
  json::DateTime created_at;
  std::string build_id;
  std::string name;
  std::string function_id;
  // Travels under "errorDetails".
  std::string error_message;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("createdAt", &BadBuildsItemResponse::created_at),
                      field("buildId", &BadBuildsItemResponse::build_id),
                      field("name", &BadBuildsItemResponse::name),
                      field("functionId", &BadBuildsItemResponse::function_id),
                      field("errorDetails", &BadBuildsItemResponse::error_message)};
  }
};

// Reply of the bad-build listing.
struct BadBuildResponse {
  // Starts at 0, so a reply without "count" leaves it zero; no code here ties it to the size of
  // bad_builds.
  std::int64_t count = 0;
  std::vector<BadBuildsItemResponse> bad_builds;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("count", &BadBuildResponse::count),
                      field("badBuilds", &BadBuildResponse::bad_builds)};
  }
};

// Reply of a bad-build clean.
struct BadBuildCleanResponse {
  std::string build_id;
  std::vector<std::string> functions;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("buildId", &BadBuildCleanResponse::build_id),
                      field("functions", &BadBuildCleanResponse::functions)};
  }
};

// Reply of the existence check.
struct ExistsResponse {
  std::string function_name;
  // Starts false, so a reply that leaves out "exists" reads as not existing.
  bool exists = false;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("functionName", &ExistsResponse::function_name),
                      field("exists", &ExistsResponse::exists)};
  }
};

}  // namespace rirederud::service
