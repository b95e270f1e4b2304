/*
 * Finds a close sub-command name for a mistyped word. edit_distance counts insertions, deletions
 * and substitutions over code points, closest_word keeps the nearest candidate, and
 * worth_suggesting accepts it only when it is near enough for its length.
 */
#include "cli/suggestion.h"

#include <algorithm>
#include <numeric>

#include "cli/runes.h"

namespace rirederud::cli {

std::size_t edit_distance(std::string_view from, std::string_view to) {
  auto source = decode_runes(from);
  auto target = decode_runes(to);
  // Keeps only two rows of the table, so memory grows with the target alone; e.g. 'delpoy' to
  // 'deploy' is 2.
  std::vector<std::size_t> previous(target.size() + 1);
  std::iota(previous.begin(), previous.end(), std::size_t{0});
  std::vector<std::size_t> current(target.size() + 1);
  for (std::size_t row = 1; row <= source.size(); ++row) {
    current[0] = row;
    for (std::size_t column = 1; column <= target.size(); ++column) {
      std::size_t substitution = previous[column - 1] + (source[row - 1] == target[column - 1] ? 0 : 1);
      current[column] = std::min({previous[column] + 1, current[column - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  return previous[target.size()];
}

Suggestion closest_word(std::string_view typed, const std::vector<std::string>& candidates) {
  // candidates must not be empty; on a tie the earlier candidate wins.
  Suggestion best{candidates.front(), edit_distance(typed, candidates.front())};
  for (std::size_t index = 1; index < candidates.size(); ++index) {
    auto distance = edit_distance(typed, candidates[index]);
    if (distance < best.distance) best = {candidates[index], distance};
  }
  return best;
}

bool worth_suggesting(const Suggestion& suggestion) {
  // Same comparison as distance / length < 0.5, without floating point.
  return 2 * suggestion.distance < decode_runes(suggestion.word).size();
}

}  // namespace rirederud::cli
