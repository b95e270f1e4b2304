/*
 * Works out whether the terminal background is dark or light. When may_ask_terminal allows it,
 * detect_background first asks the terminal: it writes a background-colour query followed by a
 * cursor position request and reads the replies in raw mode, with a time limit on each byte. The
 * colour reply is parsed by background_from_osc_reply. Failing that, it reads the last field of
 * COLORFGBG, and otherwise it assumes dark. Both parsers end in background_of, which compares
 * lightness with one half.
 */
#include "term/markdown/background.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string>

#include "core/file_io.h"
#include "core/terminal_mode.h"

namespace rirederud::term::markdown {
namespace {

// The answers are a few dozen bytes; anything longer is not an answer.
constexpr std::size_t kMaxReplyBytes = 256;

std::optional<char> read_byte(int fd, std::chrono::milliseconds limit) {
  pollfd waiting{fd, POLLIN, 0};
  int ready;
  do {
    // Retried when a signal interrupts the wait; the full limit starts again on each retry.
    ready = poll(&waiting, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  // A timeout, an error and a wakeup without readable data all give no byte.
  if (ready <= 0 || (waiting.revents & POLLIN) == 0) return std::nullopt;
  char byte;
  if (read(fd, &byte, 1) != 1) return std::nullopt;
  return byte;
}

enum class ReplyKind { colour, cursor, broken };

// Reads one escape reply: an OSC reply ending in BEL or ESC \, or a cursor
// position report ending in R.
std::pair<ReplyKind, std::string> read_reply(int fd, std::chrono::milliseconds limit, std::size_t& budget) {
  std::string reply;
  // Every byte read counts against the shared budget and is kept in reply, including the bytes
  // skipped before ESC.
  auto next = [&]() -> std::optional<char> {
    if (budget == 0) return std::nullopt;
    --budget;
    auto byte = read_byte(fd, limit);
    if (byte) reply += *byte;
    return byte;
  };
  auto first = next();
  while (first && *first != '\x1b') first = next();
  if (!first) return {ReplyKind::broken, reply};
  auto kind = next();
  if (kind == '[') {
    while (auto byte = next()) {
      if (*byte == 'R') return {ReplyKind::cursor, reply};
      // A cursor report holds only digits and semicolons before R; any other byte ends it as
      // broken.
      if (!((*byte >= '0' && *byte <= '9') || *byte == ';')) break;
    }
    return {ReplyKind::broken, reply};
  }
  if (kind == ']') {
    while (auto byte = next()) {
      if (*byte == '\a') return {ReplyKind::colour, reply};
      // The string terminator is ESC followed by a backslash, so a backslash ends the reply only
      // when the byte before it is ESC.
      if (*byte == '\\' && reply.size() >= 2 && reply[reply.size() - 2] == '\x1b') {
        return {ReplyKind::colour, reply};
      }
    }
  }
  return {ReplyKind::broken, reply};
}

std::optional<Background> ask_terminal(int fd, std::chrono::milliseconds limit) {
  TerminalModeGuard guard(fd, TCSAFLUSH);
  if (!guard.saved()) return std::nullopt;
  termios raw = guard.saved_settings();
  // Turning echo off keeps the replies off the screen. Turning canonical mode off, with VMIN 1 and
  // VTIME 0, lets each read return a single byte without waiting for a line end.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (!guard.apply(raw)) return std::nullopt;
  // The cursor request follows the colour query. If its report arrives first, the colour query
  // went unanswered, and the function gives up without waiting out the limit.
  if (!write_all(fd, "\x1b]11;?\x1b\\\x1b[6n")) return std::nullopt;
  // One budget covers both replies, so together they read at most kMaxReplyBytes.
  std::size_t budget = kMaxReplyBytes;
  auto [kind, reply] = read_reply(fd, limit, budget);
  if (kind != ReplyKind::colour) return std::nullopt;
  // Take the cursor report that follows, so it does not reach the shell.
  read_reply(fd, limit, budget);
  return background_from_osc_reply(reply);
}

bool may_ask_terminal(const Context& context) {
  if (!context.terminal.stdout_is_terminal) return false;
  if (!context.env.value_or_empty("CI").empty()) return false;
  auto term = context.env.value_or_empty("TERM");
  if (term.starts_with("screen") || term.starts_with("tmux")) return false;
  if (isatty(context.stdout_fd) == 0) return false;
  auto foreground = tcgetpgrp(context.stdout_fd);
  // Only the foreground process group may read the terminal without being stopped, so a background
  // job never sends the query.
  return foreground != -1 && foreground == getpgrp();
}

std::optional<double> hex_channel(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned value = 0;
  auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (parsed.ec != std::errc{} || parsed.ptr != digits.data() + digits.size()) return std::nullopt;
  // A channel is scaled by the largest value of its own width: "ff" gives 255 / 255 = 1.0, and
  // "8000" gives 32768 / 65535, about 0.5.
  double max = static_cast<double>((1u << (4 * digits.size())) - 1);
  return value / max;
}

}  // namespace

Background background_of(double red, double green, double blue) {
  // Lightness is the mean of the largest and smallest channel. White (1, 1, 1) gives 1, light.
  // Pure red (1, 0, 0) gives 0.5, which is also light, since only values below 0.5 count as dark.
  double lightness = (std::max({red, green, blue}) + std::min({red, green, blue})) / 2;
  return lightness < 0.5 ? Background::dark : Background::light;
}

std::optional<Background> background_from_osc_reply(std::string_view reply) {
  auto start = reply.find("rgb:");
  if (start == std::string_view::npos) return std::nullopt;
  auto rest = reply.substr(start + 4);
  auto end = rest.find_first_of("\a\x1b");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  std::array<double, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto slash = rest.find('/');
    // The first two channels must be followed by '/', and the third must not be.
    // "rgb:ffff/ffff/ffff" passes; "rgb:ffff/ffff" fails at its second channel, which has no slash
    // after it.
    if ((i < 2) == (slash == std::string_view::npos)) return std::nullopt;
    auto channel = hex_channel(rest.substr(0, slash));
    if (!channel) return std::nullopt;
    channels[i] = *channel;
    rest = i < 2 ? rest.substr(slash + 1) : std::string_view{};
  }
  return background_of(channels[0], channels[1], channels[2]);
}

std::optional<Background> background_from_colorfgbg(std::string_view value) {
  // The background is the number after the last ';', so "15;0" and "15;7;0" both use 0; a value
  // without ';' gives nothing.
  auto semicolon = value.rfind(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  auto field = value.substr(semicolon + 1);
  unsigned number = 0;
  auto parsed = std::from_chars(field.data(), field.data() + field.size(), number);
  // Only indexes 0 to 15 are accepted, and trailing text after the number, as in "0x", makes the
  // field invalid.
  if (parsed.ec != std::errc{} || parsed.ptr != field.data() + field.size() || number > 15) {
    return std::nullopt;
  }
  // The usual sixteen-colour palette.
  constexpr std::array<std::uint32_t, 16> kBasic = {
      0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
      0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};
  auto rgb = kBasic[number];
  // Each entry holds red, green and blue bytes from high to low, each scaled to 0..1; entry 0
  // gives (0, 0, 0) and so dark.
  return background_of(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

Background detect_background(const Context& context, std::chrono::milliseconds byte_limit) {
  if (may_ask_terminal(context)) {
    if (auto answer = ask_terminal(context.stdout_fd, byte_limit)) return *answer;
  }
  // Reached when the terminal may not be asked or gives no usable answer.
  if (auto fallback = background_from_colorfgbg(context.env.value_or_empty("COLORFGBG"))) return *fallback;
  return Background::dark;
}

}  // namespace rirederud::term::markdown
