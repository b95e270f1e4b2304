/*
 * Tests the console's building blocks without a running service. It covers HTML and path escaping,
 * SVG charts, per-minute metering with latency quantiles, bounded function logs and console
 * sessions. Every time-based test uses the fixed instant noon as "now", so minute indexes are
 * predictable.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "devservice/console/charts.h"
#include "devservice/console/html.h"
#include "devservice/console/sessions.h"
#include "devservice/platform/function_logs.h"
#include "devservice/platform/metering.h"

namespace rirederud::devservice {
namespace {

using namespace std::chrono_literals;

// 20000 days plus 12 hours after the clock's epoch: a fixed instant on a whole hour, so noon -
// 2min and noon - 5min fall in whole minutes of their own.
const auto noon = std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000 + 12));

TEST(ConsoleHtml, EscapesEveryCharacterThatOpensMarkupOrLeavesAnAttribute) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  for (const auto& [text, escaped] : std::vector<Case>{
           {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
           {R"(" onload="x)", "&quot; onload=&quot;x"},
           {"it's & more", "it&#39;s &amp; more"},
           {"plain ünïcode", "plain ünïcode"},
       }) {
    EXPECT_EQ(escape_html(text), escaped);
  }
  // Unreserved characters are kept as they are, and everything else is percent-encoded, the slash
  // included, so a name stays one path segment.
  EXPECT_EQ(encode_path_segment("a b/<c>?"), "a%20b%2F%3Cc%3E%3F");
  EXPECT_EQ(encode_path_segment("fn-12ab_x.y~"), "fn-12ab_x.y~");
}

TEST(ConsoleCharts, DrawOnlyEscapedTextAndOneBarPerMinuteWithCalls) {
  // A bar chart with markup in its title and four minutes of calls, two of them nonzero.
  Chart chart{Chart::Kind::bars, "<b>calls</b>", "", "10:00", "10:59", {{"calls", "#123456", {0, 3, 0, 7}}}};
  auto svg = render_chart_svg(chart);
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  EXPECT_NE(svg.find("&lt;b&gt;calls"), std::string::npos);
  std::size_t bars = 0;
  for (auto at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1)) ++bars;
  // Two rect elements for the values 3 and 7 show that zero minutes draw nothing.
  EXPECT_EQ(bars, 2u);
  // Minutes without answers break the line: two runs, the lone point a dot.
  auto lines = render_chart_svg({Chart::Kind::lines,
                                 "latency",
                                 "ms",
                                 "",
                                 "",
                                 {{"p95", "#f00", {1, 2, std::nan(""), 3, std::nan("")}}}});
  // Values 1, 2, NaN, 3, NaN: the run 1–2 is the only polyline, and the lone 3 after the gap is
  // drawn as a circle.
  EXPECT_EQ(lines.find("<polyline"), lines.rfind("<polyline"));
  EXPECT_NE(lines.find("<circle"), std::string::npos);
  EXPECT_EQ(lines.find("nan"), std::string::npos);
  auto counts = render_count_bars_svg("classes", {{"2xx", 5}, {"<5xx>", 1}});
  EXPECT_NE(counts.find("&lt;5xx&gt;"), std::string::npos);
}

TEST(Metering, KeepsMinutesPerSizeAndGivesQuantilesOfAnsweredCallsOnly) {
  Metering metering;
  for (int i = 1; i <= 100; ++i) {
    // 100 answered calls of 1 to 100 ms, with latency given in nanoseconds, all two minutes before
    // noon.
    metering.record({"fn-a", "small", 200, i * 1'000'000LL, false, noon - 2min});
  }
  metering.record({"fn-a", "large", 503, 0, false, noon});
  // A refused 429 call taking 5 s; it counts as a call but must not feed the latency quantiles.
  metering.record({"fn-a", "small", 429, 5'000'000'000LL, true, noon});
  metering.record({"fn-b", "small", 200, 1'000'000, false, noon});

  // Sixty minutes ending at noon: index 59 is noon's minute and index 57 is noon - 2min.
  auto series = metering.series("fn-a", noon, 60);
  ASSERT_EQ(series.minutes.size(), 60u);
  EXPECT_EQ(series.minutes[57].calls, 100);
  // The 503 and the 429 at noon; fn-b's call is kept apart.
  EXPECT_EQ(series.minutes[59].calls, 2);
  EXPECT_EQ(series.total.calls, 102);
  EXPECT_EQ(series.total.refused, 1);
  // The 100 2xx answers land in index 1, and the one 4xx and one 5xx answer each count once, in
  // indexes 3 and 4.
  EXPECT_EQ(series.total.statuses[1], 100u);
  EXPECT_EQ(series.total.statuses[3], 1u);
  EXPECT_EQ(series.total.statuses[4], 1u);
  EXPECT_EQ(series.last_call, noon);
  // The refused call's 5 s do not pull the p95 up; the buckets keep ~20%.
  EXPECT_NEAR(series.minutes[57].latency_quantile_ms(0.5), 50, 10);
  EXPECT_NEAR(series.minutes[57].latency_quantile_ms(0.95), 95, 19);
  EXPECT_LT(series.total.latency_quantile_ms(0.99), 200);
  // An empty bucket gives 0, not NaN.
  EXPECT_EQ(MinuteBucket{}.latency_quantile_ms(0.5), 0);

  auto per_size = metering.series_per_size("fn-a", noon, 60);
  EXPECT_EQ(per_size.at("small").total.calls, 101);
  EXPECT_EQ(per_size.at("large").total.calls, 1);
  // An unknown function gives an empty series, not an error.
  EXPECT_EQ(metering.series("fn-none", noon, 60).total.calls, 0);
}

TEST(Metering, ForgetsMinutesOlderThanADayAndPlacesLateCallsInTheirMinute) {
  Metering metering;
  metering.record({"fn-a", "small", 200, 1000, false, noon - 25h});
  metering.record({"fn-a", "small", 200, 1000, false, noon});
  metering.record({"fn-a", "small", 200, 1000, false, noon - 5min});
  // Even with a window twice as long as what is kept, the call from 25 hours ago is gone.
  auto day = metering.series("fn-a", noon, 2 * Metering::kept_minutes);
  EXPECT_EQ(day.total.calls, 2);
  auto hour = metering.series("fn-a", noon, 60);
  // The call from 5 minutes ago was recorded after noon's call and still lands at index 59 - 5 =
  // 54.
  EXPECT_EQ(hour.minutes[54].calls, 1);
  EXPECT_EQ(hour.minutes[59].calls, 1);
}

TEST(FunctionLogs, GivesNewestFirstAfterASequenceAndStaysWithinItsBounds) {
  FunctionLogs logs;
  for (int i = 0; i < 5; ++i)
    logs.add("fn-a", FunctionLogLine::Kind::output, "line " + std::to_string(i), noon);
  logs.add("fn-b", FunctionLogLine::Kind::call, "GET / 200", noon);
  auto lines = logs.newest("fn-a");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.front().text, "line 4");
  EXPECT_EQ(lines.back().text, "line 0");
  auto after = logs.newest("fn-a", lines[2].sequence);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.back().text, "line 3");
  EXPECT_EQ(logs.newest("fn-a", 0, 1).size(), 1u);

  // Ten lines past the cap leave exactly kept_lines lines.
  for (std::size_t i = 0; i < FunctionLogs::kept_lines + 10; ++i) {
    logs.add("fn-a", FunctionLogLine::Kind::output, "x", noon);
  }
  EXPECT_EQ(logs.newest("fn-a").size(), FunctionLogs::kept_lines);
  std::string big(100 * 1024, 'y');
  // Four lines of 100 KiB test the byte cap separately from the line cap.
  for (int i = 0; i < 4; ++i) logs.add("fn-c", FunctionLogLine::Kind::output, big, noon);
  std::size_t bytes = 0;
  for (const auto& line : logs.newest("fn-c")) bytes += line.text.size();
  EXPECT_LE(bytes, FunctionLogs::kept_bytes);
  // Filling fn-a and fn-c leaves fn-b's single line untouched.
  EXPECT_EQ(logs.newest("fn-b").size(), 1u);
}

TEST(ConsoleSessions, EndWhenClosedOrIdleAndNeverShareTokens) {
  ConsoleSessions sessions;
  auto start = std::chrono::steady_clock::now();
  // Two sessions for the same account get different tokens.
  auto first = *sessions.open(7, start);
  auto second = *sessions.open(7, start);
  EXPECT_NE(first, second);
  auto found = sessions.find(first, start + 1h);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->account, 7);
  // Each session has its own 64-character form token.
  EXPECT_EQ(found->csrf_token.size(), 64u);
  EXPECT_NE(found->csrf_token, sessions.find(second, start)->csrf_token);
  // One second past the idle limit measured from the last find, the session is gone.
  EXPECT_FALSE(sessions.find(first, start + 1h + ConsoleSessions::idle_limit + 1s));
  sessions.close(second);
  EXPECT_FALSE(sessions.find(second, start));
  // An empty token matches no session.
  EXPECT_FALSE(sessions.find("", start));
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  // Different lengths compare unequal, not by their common prefix.
  EXPECT_FALSE(same_secret("abc", "ab"));
}

}  // namespace
}  // namespace rirederud::devservice
