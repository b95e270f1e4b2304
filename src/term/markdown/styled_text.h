#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/markdown/style_sheet.h"

namespace rirederud::term::markdown {

// A run of text in one style. The span only points at its text, which belongs
// to the parsed document, the style sheet or a TextStore that outlives the
// rendering: nearly all text is placed on its line without being copied.
struct Span {
  std::string_view text;
  TextStyle style;
};
using Line = std::vector<Span>;

// Text made while rendering (padding, list numbers, cleaned-up literals),
// kept at a fixed address for the spans that point at it.
class TextStore {
 public:
  std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

 private:
  std::deque<std::string> texts_;
};

// Lays the spans out in lines of at most `width` terminal columns, breaking at
// spaces; a line feed in a span forces a break, and a word wider than a whole
// line is split between characters. Spaces at the ends of lines are dropped.
// The lines point at the text the spans point at.
std::vector<Line> wrap_spans(const std::vector<Span>& spans, int width);

int line_width(const Line& line);

// Remembers the SGR parameters of the few styles one document uses.
class SgrCache {
 public:
  const std::string& parameters(const TextStyle& style);

 private:
  // Each style packed into one number, so that finding it is a few integer
  // comparisons.
  std::vector<std::uint64_t> keys_;
  std::vector<std::string> parameters_;
  std::size_t last_ = 0;
};

// At most the bytes append_ansi adds for the line (spans of one style that
// follow each other share their escape sequences).
std::size_t ansi_size(const Line& line, SgrCache& cache);

// Appends the line as terminal text: each style change opens its SGR sequence
// and closes with a full reset, so no colour runs into the next line.
void append_ansi(std::string& out, const Line& line, SgrCache& cache);

// Text from the document with everything that could drive the terminal
// removed: control characters (a tab becomes four spaces), C1 controls, and
// the bidirectional controls and line and paragraph separators.
std::string without_controls(std::string_view text);

// Whether without_controls would return the text unchanged.
bool is_free_of_controls(std::string_view text);

}  // namespace rirederud::term::markdown
