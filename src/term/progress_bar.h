#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/context.h"

namespace rirederud::term {

// A progress bar is drawn only for a person watching: standard error is a
// terminal that understands cursor movement, and neither NO_COLOR nor CI asks
// for plain output.
bool progress_bar_wanted(const Context& context);

// "1023 B", "4.2 KiB", "10.0 MiB", "1.5 GiB".
std::string byte_count_text(std::uint64_t bytes);

// One line of the bar, at most `width` columns:
// "Uploading  42% [=======>          ] 4.2 MiB / 10.0 MiB  1.3 MiB/s".
// The bar itself is left out when the line would not fit; the rate is shown
// once one is known.
std::string progress_line(const std::string& label, std::uint64_t sent, std::uint64_t total,
                          std::optional<double> bytes_per_second, int width);

// A bar redrawn in place on standard error while bytes go out. Does nothing
// at all when progress_bar_wanted says no, so callers need not ask.
class ProgressBar {
 public:
  ProgressBar(Context& context, std::string label);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(std::uint64_t sent, std::uint64_t total);
  // Ends the bar's line so that later output starts on a fresh one.
  void finish();

 private:
  void draw(std::uint64_t sent, std::uint64_t total, std::chrono::system_clock::time_point now);

  Context& context_;
  std::string label_;
  bool enabled_ = false;
  bool drawn_ = false;
  bool finished_ = false;
  std::chrono::system_clock::time_point started_;
  std::chrono::system_clock::time_point last_drawn_;
  std::uint64_t last_sent_ = 0;
};

}  // namespace rirederud::term
