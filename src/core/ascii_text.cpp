/*
 * Compares two texts byte by byte after folding only the ASCII letters A to Z to lower case; texts
 * of different lengths are never equal.
 */
#include "core/ascii_text.h"

#include <algorithm>

namespace rirederud {

bool equal_ignoring_ascii_case(std::string_view left, std::string_view right) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(),
                                                   [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace rirederud
