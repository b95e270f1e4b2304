/*
 * Options for the base64 command; whichever of the two fields is non-empty picks the operation.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::commands {

struct Base64Options {
  std::string encode;
  std::string decode;
};

ExitStatus base64_encode_decode(Context& context, const Base64Options& options);

}  // namespace rirederud::commands
