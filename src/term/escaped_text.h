#pragma once

#include <string>
#include <string_view>

namespace rirederud::term {

// Whether a code point can steer the terminal or the reading of the text
// around it: C0 controls, DEL, C1 controls, the bidirectional embeddings,
// overrides and isolates (U+202A-202E, U+2066-2069), which can make text read
// in another order than it is stored, and the line and paragraph separators
// (U+2028, U+2029), which some terminals and editors break lines at.
bool is_terminal_control(int code_point);

// Text that came from a service or another program, made safe to print: every
// C0 control, DEL and C1 control becomes a visible `\xNN` (its code point in
// two lower-case hex digits, so ESC shows as `\x1b` and U+009B as `\x9b`), the
// bidirectional controls and the line and paragraph separators a visible
// `\uNNNN` (U+202E shows as `\u202e`), and every byte that is not part of
// well-formed UTF-8 a `\xNN` of its value. Nothing in the result can move the
// cursor, change the title, make the terminal answer or reorder the text.
// The controls listed in `kept` (for example "\t\n") pass through unchanged,
// for places whose layout rules already handle them.
std::string escape_controls(std::string_view text, std::string_view kept = {});

}  // namespace rirederud::term
