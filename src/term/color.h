#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"

namespace rirederud::term {

// SGR parameter numbers used by the program.
namespace sgr {
inline constexpr int reset = 0;
inline constexpr int bold = 1;
inline constexpr int underline = 4;
inline constexpr int red = 31;
inline constexpr int green = 32;
inline constexpr int yellow = 33;
inline constexpr int cyan = 36;
inline constexpr int white = 37;
inline constexpr int default_foreground = 39;
inline constexpr int black_background = 40;
inline constexpr int bright_yellow = 93;
inline constexpr int bright_white = 97;
inline constexpr int grey_background = 100;
inline constexpr int bright_red_background = 101;
}  // namespace sgr

// Literal sequences framing status messages; written whatever the colour
// switch says, so they are plain constants rather than spans.
inline constexpr std::string_view kRedForeground = "\x1b[31m";
inline constexpr std::string_view kGreenForeground = "\x1b[32m";
inline constexpr std::string_view kDefaultForeground = "\x1b[39m";
// Every coloured span and line ends with the full reset, never a partial one.
inline constexpr std::string_view kResetAll = "\x1b[0m";

// ESC [ codes joined by ';' m.
std::string start_sequence(const std::vector<int>& codes);

struct ColorSwitch {
  // Any colour at all: off when NO_COLOR is non-empty or TERM is "dumb", the
  // user's explicit wish (a dumb terminal would show the sequences as text).
  bool allowed = false;
  // Coloured spans and lines: off as above, and also when standard output is
  // not a terminal.
  bool enabled = false;
};

// The one colour decision of a run, made once at start-up.
ColorSwitch decide_color(const Environment& environment, bool stdout_is_terminal);

// The text framed by the codes' start sequence and the full reset, or the bare
// text when colour is off.
std::string color_text(bool color_enabled, const std::vector<int>& codes, std::string_view text);
std::string color_text(const Context& context, const std::vector<int>& codes, std::string_view text);

// One attribute list applied to several labels of a command's output.
class Colorizer {
 public:
  Colorizer(const Context& context, std::vector<int> codes)
      : enabled_(context.color_enabled), codes_(std::move(codes)) {}
  std::string operator()(std::string_view text) const { return color_text(enabled_, codes_, text); }

 private:
  bool enabled_;
  std::vector<int> codes_;
};

// Writes the text to standard output with a line feed appended when missing.
// With colour on, the reset follows the final line feed.
void print_color_line(Context& context, int attribute, std::string_view text);

}  // namespace rirederud::term
