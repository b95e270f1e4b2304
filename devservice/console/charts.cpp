/*
 * Draws charts as inline SVG strings inside a fixed 640-wide view box. render_chart_svg finds the
 * largest value and rounds it up to a 1-2-5 scale top. It then maps point indices and values into
 * the plot area, draws three labelled grid lines and the first and last labels, and then either
 * bars for the first series or a line per series with a legend. render_count_bars_svg draws one
 * horizontal bar per label, scaled so the largest count fills the width. Every piece of caller
 * text passes through escape_html.
 */
#include "devservice/console/charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "devservice/console/html.h"

namespace rirederud::devservice {

namespace {

// The left margin holds the value labels, and the bottom margin holds the first and last labels.
constexpr double width = 640;
constexpr double height = 180;
constexpr double left = 56;
constexpr double right = 8;
constexpr double top = 24;
constexpr double bottom = 22;

// Whole numbers below 1e12 print with no decimals and all other values with two, e.g. 3 gives "3"
// and 2.5 gives "2.50".
std::string number(double value) {
  char text[32];
  if (value == std::floor(value) && std::fabs(value) < 1e12) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    std::snprintf(text, sizeof text, "%.2f", value);
  }
  return text;
}

// 1, 2 or 5 times a power of ten, at least `value`.
double round_up(double value) {
  // Zero or a negative value gives 1, so a chart with no positive values still has a nonzero scale
  // top for y_of to divide by.
  if (value <= 0) return 1;
  // This is the power of ten at or below the value, e.g. 37 gives 10, and the steps 10, 20, 50
  // return 50. A value of 0.3 gives power 0.1 and returns 0.5.
  double power = std::pow(10.0, std::floor(std::log10(value)));
  for (double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * power >= value) return step * power;
  }
  return 10 * power;
}

// The title goes both into the SVG's title element and into visible text at the top left.
std::string svg_open(const std::string& title, double svg_height) {
  return "<svg class=\"chart\" role=\"img\" viewBox=\"0 0 " + number(width) + ' ' + number(svg_height) +
         "\" xmlns=\"http://www.w3.org/2000/svg\"><title>" + escape_html(title) +
         "</title><text x=\"4\" y=\"14\" font-size=\"12\" fill=\"#333\">" + escape_html(title) + "</text>";
}

}  // namespace

std::string render_chart_svg(const Chart& chart) {
  // points is the length of the longest series. highest skips NaN and starts at 0, so negative
  // values never raise the scale.
  std::size_t points = 0;
  double highest = 0;
  for (const auto& series : chart.series) {
    points = std::max(points, series.values.size());
    for (double value : series.values) {
      if (!std::isnan(value)) highest = std::max(highest, value);
    }
  }
  double scale_top = round_up(highest);
  double plot_width = width - left - right;
  double plot_height = height - top - bottom;
  // Indices spread evenly over the plot width, and a single point sits at the left edge. With 60
  // points, index 59 lands at 56 + 576 = 632.
  auto x_of = [&](std::size_t index) {
    return left +
           (points <= 1 ? 0 : plot_width * static_cast<double>(index) / static_cast<double>(points - 1));
  };
  // A value of zero maps to the plot's bottom edge and the scale top maps to its top edge; the
  // scale top is never below the highest value.
  auto y_of = [&](double value) { return top + plot_height * (1 - value / scale_top); };

  std::string svg = svg_open(chart.title, height);
  // Grid lines are drawn at zero, half and full scale, each labelled at the left with its value
  // and the unit.
  for (double fraction : {0.0, 0.5, 1.0}) {
    double y = y_of(scale_top * fraction);
    svg += "<line x1=\"" + number(left) + "\" x2=\"" + number(width - right) + "\" y1=\"" + number(y) +
           "\" y2=\"" + number(y) + "\" stroke=\"#ddd\"/>";
    svg += "<text x=\"" + number(left - 4) + "\" y=\"" + number(y + 4) +
           "\" font-size=\"10\" text-anchor=\"end\" fill=\"#555\">" + number(scale_top * fraction) + ' ' +
           escape_html(chart.unit) + "</text>";
  }
  svg += "<text x=\"" + number(left) + "\" y=\"" + number(height - 6) + "\" font-size=\"10\" fill=\"#555\">" +
         escape_html(chart.first_label) + "</text>";
  svg += "<text x=\"" + number(width - right) + "\" y=\"" + number(height - 6) +
         "\" font-size=\"10\" text-anchor=\"end\" fill=\"#555\">" + escape_html(chart.last_label) + "</text>";

  // Bar charts draw only the first series. Each bar fills one slot of plot_width / n, less one
  // unit on each side, and is never narrower than 1.
  if (chart.kind == Chart::Kind::bars && !chart.series.empty()) {
    const auto& series = chart.series.front();
    double slot = plot_width / static_cast<double>(std::max<std::size_t>(series.values.size(), 1));
    for (std::size_t i = 0; i < series.values.size(); ++i) {
      double value = series.values[i];
      // A zero or negative value leaves its slot empty.
      if (value <= 0) continue;
      double y = y_of(value);
      svg += "<rect x=\"" + number(left + slot * static_cast<double>(i) + 1) + "\" y=\"" + number(y) +
             "\" width=\"" + number(std::max(slot - 2, 1.0)) + "\" height=\"" +
             number(top + plot_height - y) + "\" fill=\"" + escape_html(series.colour) + "\"><title>" +
             number(value) + ' ' + escape_html(chart.unit) + "</title></rect>";
    }
  } else {
    double legend_x = width - right;
    // Series are walked in reverse, so the first series is painted last and lies on top. The
    // legend fills leftward from the right edge, which puts the names in series order from left to
    // right.
    for (auto series = chart.series.rbegin(); series != chart.series.rend(); ++series) {
      // A point without a value (NaN) breaks the line; a lone point is a dot.
      std::string points_text;
      std::size_t run = 0;
      // A run of one point becomes a dot: its x and y are read back out of the "x,y " text, and
      // the trailing space is dropped. Longer runs become a polyline. Clearing the state starts
      // the next run.
      auto end_run = [&] {
        if (run == 1) {
          auto comma = points_text.find(',');
          svg += "<circle r=\"2\" cx=\"" + points_text.substr(0, comma) + "\" cy=\"" +
                 points_text.substr(comma + 1, points_text.size() - comma - 2) + "\" fill=\"" +
                 escape_html(series->colour) + "\"/>";
        } else if (run > 1) {
          svg += "<polyline fill=\"none\" stroke-width=\"1.5\" stroke=\"" + escape_html(series->colour) +
                 "\" points=\"" + points_text + "\"/>";
        }
        points_text.clear();
        run = 0;
      };
      for (std::size_t i = 0; i < series->values.size(); ++i) {
        if (std::isnan(series->values[i])) {
          end_run();
          continue;
        }
        points_text += number(x_of(i)) + ',' + number(y_of(series->values[i])) + ' ';
        ++run;
      }
      end_run();
      svg += "<text x=\"" + number(legend_x) + "\" y=\"14\" font-size=\"11\" text-anchor=\"end\" fill=\"" +
             escape_html(series->colour) + "\">" + escape_html(series->name) + "</text>";
      // Each legend name takes an estimated 8 units per character plus a gap of 16.
      legend_x -= 8.0 * static_cast<double>(series->name.size()) + 16;
    }
  }
  return svg + "</svg>";
}

std::string render_count_bars_svg(const std::string& title,
                                  const std::vector<std::pair<std::string, double>>& counts) {
  constexpr double row = 20;
  // The height is the top margin plus 20 per row plus 4.
  double svg_height = top + row * static_cast<double>(counts.size()) + 4;
  double highest = 0;
  for (const auto& [label, count] : counts) highest = std::max(highest, count);
  // 60 units are kept free to the right of the longest bar for its count text, leaving 516 for the
  // bars.
  double plot_width = width - left - right - 60;
  std::string svg = svg_open(title, svg_height);
  double y = top;
  for (const auto& [label, count] : counts) {
    // The largest count fills the bar width, so counts 5 and 10 give 258 and 516. When every count
    // is zero, the bars have zero width and nothing is divided.
    double bar = highest > 0 ? plot_width * count / highest : 0;
    svg += "<text x=\"" + number(left - 4) + "\" y=\"" + number(y + 13) +
           "\" font-size=\"11\" text-anchor=\"end\" fill=\"#333\">" + escape_html(label) + "</text>";
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(y + 3) + "\" width=\"" + number(bar) +
           "\" height=\"14\" fill=\"#4a7bd0\"/>";
    svg += "<text x=\"" + number(left + bar + 4) + "\" y=\"" + number(y + 14) +
           "\" font-size=\"11\" fill=\"#333\">" + number(count) + "</text>";
    y += row;
  }
  return svg + "</svg>";
}

}  // namespace rirederud::devservice
