#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/markdown/style_sheet.h"

namespace rirederud::term::markdown {

// A run of text in one style.
struct Span {
  std::string text;
  TextStyle style;
};
using Line = std::vector<Span>;

// Lays the spans out in lines of at most `width` terminal columns, breaking at
// spaces; a line feed in a span forces a break, and a word wider than a whole
// line is split between characters. Spaces at the ends of lines are dropped.
std::vector<Line> wrap_spans(const std::vector<Span>& spans, int width);

int line_width(const Line& line);

// Remembers the SGR parameters of the few styles one document uses.
class SgrCache {
 public:
  const std::string& parameters(const TextStyle& style);

 private:
  std::vector<std::pair<TextStyle, std::string>> known_;
};

// Appends the line as terminal text: each style change opens its SGR sequence
// and closes with a full reset, so no colour runs into the next line.
void append_ansi(std::string& out, const Line& line, SgrCache& cache);

// Text from the document with everything that could drive the terminal
// removed: control characters (a tab becomes four spaces) and C1 controls.
std::string without_controls(std::string_view text);

}  // namespace rirederud::term::markdown
