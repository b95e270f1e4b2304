#pragma once

#include <string>
#include <string_view>

namespace rirederud::term {

// Text that came from a service or another program, made safe to print: every
// C0 control, DEL and C1 control becomes a visible `\xNN` (its code point in
// two lower-case hex digits, so ESC shows as `\x1b` and U+009B as `\x9b`), and
// so does every byte that is not part of well-formed UTF-8. Nothing in the
// result can move the cursor, change the title or make the terminal answer.
// The controls listed in `kept` (for example "\t\n") pass through unchanged,
// for places whose layout rules already handle them.
std::string escape_controls(std::string_view text, std::string_view kept = {});

}  // namespace rirederud::term
