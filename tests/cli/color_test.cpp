/*
 * Unit tests for terminal colour. decide_color works from environment variables and whether
 * standard output is a terminal; color_text frames text in escape codes; print_color_line writes a
 * coloured line to a Context; and Colorizer reuses one code list.
 */
#include "term/color.h"

#include <gtest/gtest.h>

#include <sstream>

namespace rirederud::term {
namespace {

TEST(ColorSwitch, SpansNeedATerminalAndOptingOutStopsAllColour) {
  struct Case {
    std::map<std::string, std::string> variables;
    bool stdout_is_terminal;
    bool allowed;
    bool enabled;
  };
  // allowed is false only for a non-empty NO_COLOR or TERM exactly "dumb" ("dumber" still allows
  // colour), and CI has no effect. enabled additionally needs a terminal.
  for (const auto& [variables, terminal, allowed, enabled] : std::vector<Case>{
           {{}, true, true, true},
           {{}, false, true, false},
           {{{"NO_COLOR", "1"}}, true, false, false},
           {{{"NO_COLOR", "1"}}, false, false, false},
           {{{"NO_COLOR", ""}}, true, true, true},
           {{{"TERM", "dumb"}}, true, false, false},
           {{{"TERM", "dumb"}}, false, false, false},
           {{{"TERM", "dumber"}}, true, true, true},
           {{{"TERM", "xterm"}}, false, true, false},
           {{{"CI", "true"}}, true, true, true},
       }) {
    auto decided = decide_color(Environment(variables), terminal);
    EXPECT_EQ(decided.allowed, allowed) << variables.size() << " variables, terminal " << terminal;
    EXPECT_EQ(decided.enabled, enabled) << variables.size() << " variables, terminal " << terminal;
  }
}

TEST(ColorText, FramesWithTheCodesAndAFullReset) {
  // The codes are joined with ';' in one sequence and closed by the full reset 0. Empty text is
  // still framed, and with colour off the text comes back unchanged.
  EXPECT_EQ(color_text(true, {sgr::green, sgr::bold}, "ok"), "\x1b[32;1mok\x1b[0m");
  EXPECT_EQ(color_text(true, {sgr::bright_red_background}, ""), "\x1b[101m\x1b[0m");
  EXPECT_EQ(color_text(false, {sgr::green, sgr::bold}, "ok"), "ok");
}

TEST(PrintColorLine, EndsTheLineBeforeTheReset) {
  std::ostringstream out, err;
  Context context(out, err);
  context.color_enabled = true;
  // A newline is added only when the text does not already end in one, including for empty text,
  // and it goes before the reset. "two\n\n" therefore gets no third newline.
  print_color_line(context, sgr::cyan, "one");
  print_color_line(context, sgr::yellow, "two\n\n");
  EXPECT_EQ(out.str(), "\x1b[36mone\n\x1b[0m\x1b[33mtwo\n\n\x1b[0m");

  std::ostringstream plain_out;
  Context plain(plain_out, err);
  print_color_line(plain, sgr::cyan, "one");
  print_color_line(plain, sgr::cyan, "");
  EXPECT_EQ(plain_out.str(), "one\n\n");
}

TEST(Colorizer, AppliesOneCodeListToManyLabels) {
  std::ostringstream out, err;
  Context context(out, err);
  context.color_enabled = true;
  // The code list is fixed at construction, so each call frames its own label with the same codes.
  Colorizer label(context, {sgr::bold, sgr::underline});
  EXPECT_EQ(label("a") + label("b"), "\x1b[1;4ma\x1b[0m\x1b[1;4mb\x1b[0m");
}

}  // namespace
}  // namespace rirederud::term
