#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "core/context.h"

namespace rirederud::term::markdown {

enum class Background { dark, light };

// Lightness (HSL) below one half counts as dark.
Background background_of(double red, double green, double blue);

// Reads "rgb:RRRR/GGGG/BBBB" (one to four hex digits per channel) from an OSC 11
// reply.
std::optional<Background> background_from_osc_reply(std::string_view reply);

// The last semicolon-separated field of COLORFGBG as a basic colour number.
std::optional<Background> background_from_colorfgbg(std::string_view value);

// Finds the terminal's background: asks the terminal on context.stdout_fd when
// that is a foreground terminal outside CI and outside screen or tmux, then
// falls back to COLORFGBG, then to dark. The terminal's settings are restored
// before returning, and no single reply byte is waited for longer than
// `byte_limit`.
Background detect_background(const Context& context,
                             std::chrono::milliseconds byte_limit = std::chrono::seconds(5));

}  // namespace rirederud::term::markdown
