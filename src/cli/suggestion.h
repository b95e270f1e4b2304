#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rirederud::cli {

// Insertions, deletions and substitutions of characters (not bytes) needed to
// turn one text into the other.
std::size_t edit_distance(std::string_view from, std::string_view to);

struct Suggestion {
  std::string word;
  std::size_t distance = 0;
};

// The candidate nearest to `typed`; the first of equally near ones, so callers
// pass candidates sorted. `candidates` must not be empty.
Suggestion closest_word(std::string_view typed, const std::vector<std::string>& candidates);

// Near enough to offer as "did you mean": fewer edits than half the candidate's length.
bool worth_suggesting(const Suggestion& suggestion);

}  // namespace rirederud::cli
