/*
 * Tests the terminal progress bar in three layers. progress_bar_wanted decides from the Context's
 * terminal flags and environment whether to draw at all. byte_count_text and progress_line build
 * one line of text. ProgressBar draws those lines to the error stream. The drawing tests swap the
 * Context clock for a fixed time that each test moves by hand, so throttling is checked without
 * waiting.
 */
#include "term/progress_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace rirederud::term {
namespace {

using namespace std::chrono_literals;

TEST(ProgressBarWanted, OnlyForATerminalThatAsksForNothingPlain) {
  struct Case {
    bool stderr_is_terminal;
    std::map<std::string, std::string> env;
    bool wanted;
  };
  // NO_COLOR and CI that are set but empty count as absent, as the second case shows; any of the
  // last four conditions alone turns the bar off.
  const Case cases[] = {
      {true, {}, true},
      {true, {{"TERM", "xterm-256color"}, {"NO_COLOR", ""}, {"CI", ""}}, true},
      {false, {}, false},
      {true, {{"NO_COLOR", "1"}}, false},
      {true, {{"CI", "true"}}, false},
      {true, {{"TERM", "dumb"}}, false},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    Context context(out, err);
    context.terminal.stderr_is_terminal = c.stderr_is_terminal;
    context.env = Environment(c.env);
    EXPECT_EQ(progress_bar_wanted(context), c.wanted) << c.stderr_is_terminal << " " << c.env.size();
  }
}

TEST(ByteCountText, PicksTheLargestBinaryUnitBelowTheCount) {
  // The last case is 2^64 - 1 bytes, about 2^24 times 1024^4, so it shows as 16777216.0 TiB and no
  // larger unit is used.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {10 * 1024 * 1024, "10.0 MiB"},
      {3ull * 1024 * 1024 * 1024 / 2, "1.5 GiB"},
      {~std::uint64_t{0}, "16777216.0 TiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(byte_count_text(bytes), text) << bytes;
}

TEST(ProgressLine, ShowsPercentBarCountsAndRate) {
  EXPECT_EQ(progress_line("Uploading", 512 * 1024, 1024 * 1024, 256.0 * 1024, 80),
            "Uploading  50% [==============>               ] 512.0 KiB / 1.0 MiB  256.0 KiB/s");
  EXPECT_EQ(progress_line("Uploading", 0, 100, std::nullopt, 60),
            "Uploading   0% [               ] 0 B / 100 B");
  // More bytes than announced (a resent body) never shows more than the whole.
  EXPECT_EQ(progress_line("Up", 300, 100, std::nullopt, 50), "Up 100% [============] 100 B / 100 B");
}

TEST(ProgressLine, NeverWiderThanTheTerminal) {
  for (int width = 0; width <= 120; ++width) {
    for (std::uint64_t sent : {std::uint64_t{0}, std::uint64_t{123456789}, std::uint64_t{987654321}}) {
      auto line = progress_line("Uploading", sent, 987654321, 12345678.0, width);
      EXPECT_LE(line.size(), static_cast<std::size_t>(width)) << width << ": " << line;
    }
  }
}

class ProgressBarDrawing : public ::testing::Test {
 protected:
  ProgressBarDrawing() : context_(out_, err_) {
    context_.terminal.stderr_is_terminal = true;
    // The terminal is 81 columns wide, yet the test's expected lines are built for 80, so the bar
    // draws one column narrower than the terminal.
    context_.terminal.width = 81;
    context_.now = [this] { return now_; };
  }

  std::ostringstream out_, err_;
  Context context_;
  std::chrono::system_clock::time_point now_{std::chrono::seconds(1000)};
};

TEST_F(ProgressBarDrawing, RedrawsAtMostEveryTenthOfASecondAndAlwaysShowsTheEnd) {
  {
    ProgressBar bar(context_, "Uploading");
    bar.update(0, 1000);
    now_ += 50ms;
    // Only 50 ms have passed since the first draw, which is under the tenth of a second between
    // redraws.
    bar.update(400, 1000);  // too soon: not drawn
    now_ += 60ms;
    bar.update(500, 1000);
    now_ += 10ms;
    bar.update(1000, 1000);  // the end is drawn however soon it comes
    bar.update(1000, 1000);
  }
  std::string drawn = err_.str();
  // There are three draws, at 0, at 500 and at the first 1000, and each starts with a carriage
  // return; the repeated 1000 adds none.
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\r'), 3) << drawn;
  EXPECT_NE(drawn.find("\r" + progress_line("Uploading", 0, 1000, std::nullopt, 80) + "\x1b[K"),
            std::string::npos);
  EXPECT_EQ(drawn.find(" 40%"), std::string::npos);
  EXPECT_NE(drawn.find(" 50% "), std::string::npos);
  // The rate is 1000 bytes over the 120 ms since the first update, about 8333 B/s, shown as 8.1
  // KiB/s; the final draw ends with a newline.
  EXPECT_TRUE(drawn.ends_with("100% [=================================] 1000 B / 1000 B  8.1 KiB/s\x1b[K\n"))
      << drawn;
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ProgressBarDrawing, FinishEndsTheLineOnceAndOnlyWhenSomethingWasDrawn) {
  {
    ProgressBar bar(context_, "Uploading");
    bar.finish();
  }
  EXPECT_EQ(err_.str(), "");

  ProgressBar bar(context_, "Uploading");
  bar.update(10, 1000);
  bar.finish();
  bar.finish();
  // After finish, the extra finish and update add neither a second newline nor a redraw, so the
  // text still ends with the one newline.
  bar.update(1000, 1000);
  std::string drawn = err_.str();
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 1);
  EXPECT_TRUE(drawn.ends_with("\n"));
}

TEST_F(ProgressBarDrawing, DrawsNothingWhenNotWanted) {
  context_.env.set("CI", "1");
  ProgressBar bar(context_, "Uploading");
  bar.update(0, 10);
  bar.update(10, 10);
  bar.finish();
  EXPECT_EQ(err_.str(), "");
}

}  // namespace
}  // namespace rirederud::term
