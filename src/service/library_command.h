/*
 * Declares the library command and its options, a details string and a readme flag that starts
 * false.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::service {

struct LibraryOptions {
  std::string details;
  bool readme = false;
};

ExitStatus get_library(Context& context, const LibraryOptions& options);

}  // namespace rirederud::service
