/*
 * Text helpers for the console pages: escaping text for HTML elements and quoted attributes,
 * percent-encoding a path segment, and formatting a time point as UTC text.
 */
#include "devservice/console/html.h"

#include <ctime>

namespace rirederud::devservice {

// Each of these five characters is replaced, so caller text can neither open a tag nor end a
// quoted attribute.
std::string escape_html(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string encode_path_segment(std::string_view text) {
  static constexpr std::string_view hex = "0123456789ABCDEF";
  std::string encoded;
  // Reading bytes as unsigned char keeps values of 0x80 and above valid as indexes into the hex
  // table, e.g. a space gives "%20" and byte 0xC3 gives "%C3".
  for (unsigned char c : text) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return encoded;
}

std::string display_time(std::chrono::system_clock::time_point when) {
  // A time point at the epoch is treated as unset and shows "never".
  if (when.time_since_epoch().count() == 0) return "never";
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

}  // namespace rirederud::devservice
