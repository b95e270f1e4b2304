#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "term/markdown/style_sheet.h"

namespace rirederud::term::markdown {

constexpr int kWrapWidth = 80;

// Terminal text with no final line feed, or the reason why the text is past
// what is rendered (render_limits.h) and is to be shown as plain text.
struct Rendering {
  std::string text;
  std::optional<std::string> refusal;
};

// Renders Markdown (CommonMark with tables, strikethrough, automatic links,
// task lists and definition lists) as terminal text in the given style,
// wrapped at `width` columns.
Result<Rendering> render_markdown(std::string_view markdown, const StyleSheet& style, int width = kWrapWidth);

}  // namespace rirederud::term::markdown
