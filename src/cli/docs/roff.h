#pragma once

#include <string>

namespace rirederud::cli::docs {

// Text made safe for a roff line: backslashes written as \e, and a leading
// dot or quote kept from being read as a request.
std::string roff_escaped(const std::string& text);

// The hand-written manual text as roff. The markup is line based:
//   "# NAME"       a section heading
//   "* term"       a tagged paragraph; the lines below it are its body
//   "$ words"      an example line, shown as typed
//   a blank line   a new paragraph
// and `code` inside a line is shown in bold with its hyphens as minus signs.
std::string markup_to_roff(const std::string& markup);

}  // namespace rirederud::cli::docs
