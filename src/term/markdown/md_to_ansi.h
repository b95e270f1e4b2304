#pragma once

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/result.h"
#include "term/markdown/renderer.h"

namespace rirederud::term::markdown {

// Renders Markdown for the terminal of this run: the dark style on a dark (or
// unknown) background, the light style on a light one, coloured in a pipe
// too. When the run allows no colour at all, the plain style, without asking
// the terminal anything.
Result<Rendering> md_to_ansi(const Context& context, std::string_view markdown);

}  // namespace rirederud::term::markdown
