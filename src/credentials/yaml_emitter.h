#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "credentials/key_file.h"

namespace rirederud::credentials {

// One scalar as YAML writes it in a block mapping value: plain when a reader
// gives back the same text, in double quotes when the plain form would read as
// another type (number, boolean word, null, date, sexagesimal), in single
// quotes when only a plain scalar's character rules stand in the way. Fails
// for text that is not valid UTF-8, which YAML cannot carry.
Result<std::string> yaml_scalar(std::string_view text);

// The whole key file: "apikey: <key>\nenv: <env>\n".
Result<std::string> encode_key_file(const Config& config);

}  // namespace rirederud::credentials
