#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "term/markdown/style_sheet.h"

namespace rirederud::term::markdown {

constexpr int kWrapWidth = 80;

// Renders Markdown (CommonMark with tables, strikethrough, automatic links,
// task lists and definition lists) as terminal text in the given style,
// wrapped at `width` columns. The result has no final line feed.
Result<std::string> render_markdown(std::string_view markdown, const StyleSheet& style,
                                    int width = kWrapWidth);

}  // namespace rirederud::term::markdown
