#pragma once

#include <string_view>

namespace rirederud {

// Whether the texts are equal when ASCII letters are folded to one case, as
// header names and record keys are compared; other bytes must match exactly.
bool equal_ignoring_ascii_case(std::string_view left, std::string_view right);

}  // namespace rirederud
