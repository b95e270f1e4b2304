/*
 * Chooses the style for rendering Markdown: plain when colour is not allowed, otherwise light or
 * dark by the terminal background that detect_background reports.
 */
#include "term/markdown/md_to_ansi.h"

#include "term/markdown/background.h"
#include "term/markdown/renderer.h"

namespace rirederud::term::markdown {

Result<Rendering> md_to_ansi(const Context& context, std::string_view markdown) {
  if (!context.color_allowed) return render_markdown(markdown, plain_style());
  const auto& style = detect_background(context) == Background::light ? light_style() : dark_style();
  return render_markdown(markdown, style);
}

}  // namespace rirederud::term::markdown
