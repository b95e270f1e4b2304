/*
 * Builds terminal colour output. It forms SGR sequences from parameter numbers and makes the run's
 * colour decision from the environment and from whether standard output is a terminal. When colour
 * is on, text is framed by a start sequence and the full reset.
 */
#include "term/color.h"

namespace rirederud::term {

std::string start_sequence(const std::vector<int>& codes) {
  std::string sequence = "\x1b[";
  for (size_t index = 0; index < codes.size(); ++index) {
    // Codes {1, 31} give "\x1b[1;31m"; an empty list gives "\x1b[m".
    if (index > 0) sequence += ';';
    sequence += std::to_string(codes[index]);
  }
  sequence += 'm';
  return sequence;
}

ColorSwitch decide_color(const Environment& environment, bool stdout_is_terminal) {
  const bool allowed = environment.value_or_empty("NO_COLOR").empty() && environment.get("TERM") != "dumb";
  return {.allowed = allowed, .enabled = allowed && stdout_is_terminal};
}

std::string color_text(bool color_enabled, const std::vector<int>& codes, std::string_view text) {
  if (!color_enabled) return std::string(text);
  std::string framed = start_sequence(codes);
  framed += text;
  framed += kResetAll;
  return framed;
}

std::string color_text(const Context& context, const std::vector<int>& codes, std::string_view text) {
  return color_text(context.color_enabled, codes, text);
}

void print_color_line(Context& context, int attribute, std::string_view text) {
  std::string line(text);
  // The line feed goes inside the coloured span, so the reset is written after it.
  if (line.empty() || line.back() != '\n') line += '\n';
  context.out << color_text(context.color_enabled, {attribute}, line);
}

}  // namespace rirederud::term
