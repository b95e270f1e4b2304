#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rirederud::devservice {

struct ChartSeries {
  std::string name;
  std::string colour;
  std::vector<double> values;
};

// A chart over evenly spaced points (minutes), drawn as bars (one series) or
// lines, with the value axis starting at zero. A line has a gap where a value
// is NaN.
struct Chart {
  enum class Kind { bars, lines };
  Kind kind = Kind::bars;
  std::string title;
  std::string unit;
  std::string first_label;
  std::string last_label;
  std::vector<ChartSeries> series;
};

// The chart as an inline SVG element: no script, no style sheet needed.
std::string render_chart_svg(const Chart& chart);
// Labelled horizontal bars, one per (label, count).
std::string render_count_bars_svg(const std::string& title,
                                  const std::vector<std::pair<std::string, double>>& counts);

}  // namespace rirederud::devservice
