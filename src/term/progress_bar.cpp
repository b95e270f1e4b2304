#include "term/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace rirederud::term {
namespace {

// Often enough to look alive, rarely enough not to flood a slow terminal.
constexpr std::chrono::milliseconds redraw_interval{100};
constexpr int widest_useful_bar = 40;
constexpr int narrowest_useful_bar = 10;

}  // namespace

bool progress_bar_wanted(const Context& context) {
  if (!context.terminal.stderr_is_terminal) return false;
  if (!context.env.value_or_empty("NO_COLOR").empty()) return false;
  if (!context.env.value_or_empty("CI").empty()) return false;
  return context.env.get("TERM") != "dumb";
}

std::string byte_count_text(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string progress_line(const std::string& label, std::uint64_t sent, std::uint64_t total,
                          std::optional<double> bytes_per_second, int width) {
  sent = std::min(sent, total);
  // Long double keeps the percentage exact for sizes beyond 2^53 bytes.
  int percent =
      total == 0 ? 100
                 : static_cast<int>(static_cast<long double>(sent) * 100 / static_cast<long double>(total));
  char percent_text[8];
  std::snprintf(percent_text, sizeof percent_text, "%3d%%", percent);

  std::string counts = byte_count_text(sent) + " / " + byte_count_text(total);
  if (bytes_per_second && *bytes_per_second >= 0) {
    counts += "  " + byte_count_text(static_cast<std::uint64_t>(*bytes_per_second)) + "/s";
  }
  std::string head = label + " " + percent_text;
  // Room for the widest counts this upload can show, so that the bar keeps
  // its width while the counts grow and the rate comes and goes.
  auto total_text = byte_count_text(total);
  std::size_t widest_counts =
      std::max(counts.size(), 2 * total_text.size() + std::size(" / ") - 1 + std::size("  1023.9 KiB/s") - 1);
  int room = width - static_cast<int>(head.size() + widest_counts) - 4;  // blanks and brackets
  if (room < narrowest_useful_bar) {
    std::string line = head + " " + counts;
    auto limit = static_cast<std::size_t>(std::max(width, 0));
    return line.size() <= limit ? line : head.substr(0, limit);
  }
  int bar_width = std::min(room, widest_useful_bar);
  int filled =
      total == 0
          ? bar_width
          : static_cast<int>(static_cast<long double>(sent) * bar_width / static_cast<long double>(total));
  std::string bar(static_cast<std::size_t>(filled), '=');
  if (filled < bar_width) {
    if (filled > 0) bar.back() = '>';
    bar.append(static_cast<std::size_t>(bar_width - filled), ' ');
  }
  return head + " [" + bar + "] " + counts;
}

ProgressBar::ProgressBar(Context& context, std::string label)
    : context_(context), label_(std::move(label)), enabled_(progress_bar_wanted(context)) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(std::uint64_t sent, std::uint64_t total) {
  if (!enabled_ || finished_) return;
  auto now = context_.now();
  if (!drawn_) started_ = now;
  bool complete = total > 0 && sent >= total;
  // Nothing is redrawn while no byte moves, so that the rate shown is that of
  // the transfer, not of the wait for the reply.
  bool moved = sent != last_sent_;
  bool due = !drawn_ || (moved && (complete || now - last_drawn_ >= redraw_interval));
  if (due) draw(sent, total, now);
}

void ProgressBar::draw(std::uint64_t sent, std::uint64_t total, std::chrono::system_clock::time_point now) {
  if (!drawn_) {
    // What the program printed before must come first on the shared terminal.
    context_.out.flush();
  }
  std::optional<double> rate;
  auto elapsed = std::chrono::duration<double>(now - started_).count();
  if (elapsed > 0) rate = static_cast<double>(sent) / elapsed;
  // Leaves the last column free so that the terminal never wraps the line.
  context_.err << '\r' << progress_line(label_, sent, total, rate, context_.terminal.width - 1) << "\x1b[K";
  context_.err.flush();
  drawn_ = true;
  last_drawn_ = now;
  last_sent_ = sent;
}

void ProgressBar::finish() {
  if (finished_) return;
  finished_ = true;
  if (!drawn_) return;
  context_.err << '\n';
  context_.err.flush();
}

}  // namespace rirederud::term
