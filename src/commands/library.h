#pragma once

#include <optional>
#include <string>

#include "core/context.h"
#include "service/records/library.h"

namespace rirederud::commands {

struct LibraryOptions {
  std::string details;
  bool readme = false;
};

ExitStatus get_library(Context& context, const LibraryOptions& options);

// The library table, the caller's bad builds below it, and "Done!".
void print_library_listing(Context& context, const service::LibraryResponse& library);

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
