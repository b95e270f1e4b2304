/*
 * Options and entry point for printing a schema inferred from JSON text.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::commands {

struct SpecOptions {
  std::string json;
  bool raw = false;
  bool flat = false;
};

ExitStatus generate_spec(Context& context, const SpecOptions& options);

}  // namespace rirederud::commands
