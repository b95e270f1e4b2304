#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "term/dates.h"

namespace rirederud::term {

// One table cell: a text, a number (which makes its column right-aligned when
// the whole column is numeric) or a time, written in the full date form.
using TableCell = std::variant<std::string, std::int64_t, double, Timestamp>;
using TableRow = std::vector<TableCell>;

// The one table layout: no frame, upper-cased header on bright yellow over
// grey, data rows alternating bright white and white on black, columns as wide
// as their widest line in terminal columns. Always coloured.
std::string format_table(const std::vector<std::string>& header, const std::vector<TableRow>& rows);
void render_table(std::ostream& out, const std::vector<std::string>& header,
                  const std::vector<TableRow>& rows);

}  // namespace rirederud::term
