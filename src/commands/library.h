#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "json/record.h"
#include "service/records/library.h"
#include "term/table.h"

namespace rirederud::commands {

struct LibraryOptions {
  std::string details;
  bool readme = false;
};

ExitStatus get_library(Context& context, const LibraryOptions& options);

// The reply of the library listing as it is read: each item goes into the
// table as soon as it has been read, so the listing is never held whole.
struct LibraryListing {
  LibraryListing();
  LibraryListing(const LibraryListing&) = delete;
  LibraryListing& operator=(const LibraryListing&) = delete;

  term::Table table;
  std::int64_t count = 0;
  json::Streamed<service::LibraryItemResponse> library_item;
  std::vector<service::BadBuildsItemResponse> bad_builds;
  std::vector<std::string> unique_tags;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{
        field("count", &LibraryListing::count), field("libraryItem", &LibraryListing::library_item),
        field("badBuilds", &LibraryListing::bad_builds), field("uniqueTags", &LibraryListing::unique_tags)};
  }
};

// The library table, the bad builds below it, and "Done!".
void print_library_listing(Context& context, const LibraryListing& listing);

struct LibraryDetailsPrinted {
  // The README of the last latest version that carries one.
  std::optional<std::string> readme;
  // Whether a schema, example or file description could not be read.
  bool had_faults = false;
};

// Every version of one library item, with the requirements of its latest
// version.
LibraryDetailsPrinted print_library_details(Context& context,
                                            const service::LibraryItemDetailsResponse& item);

}  // namespace rirederud::commands
