#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rirederud::term::markdown {

// A terminal colour: a palette number (0-255) or a 24-bit value.
struct Color {
  enum class Kind { palette, rgb };
  Kind kind = Kind::palette;
  std::uint32_t value = 0;

  static constexpr Color palette(std::uint32_t number) { return {Kind::palette, number}; }
  static constexpr Color rgb(std::uint32_t red_green_blue) { return {Kind::rgb, red_green_blue}; }
  friend bool operator==(const Color&, const Color&) = default;
};

struct TextStyle {
  std::optional<Color> foreground;
  std::optional<Color> background;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool crossed_out = false;

  // This style with `over` laid on top: set colours replace, attributes add up.
  TextStyle overlaid(const TextStyle& over) const;
  // The SGR parameter list ("38;5;252;1"), empty when the style is plain.
  std::string sgr_parameters() const;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Everything that makes one look of rendered Markdown.
struct StyleSheet {
  TextStyle document;
  int margin = 2;
  TextStyle heading;
  TextStyle first_heading;
  TextStyle inline_code;
  TextStyle code_block;
  int code_block_margin = 2;
  TextStyle link_address;
  TextStyle link_text;
  TextStyle image_address;
  TextStyle image_text;
  TextStyle horizontal_rule;
  TextStyle block_quote;
  TextStyle list_marker;
  TextStyle table_rule;
  TextStyle table_header;
  TextStyle definition_term;
  TextStyle emphasis;
  TextStyle strong;
  TextStyle strikethrough;
  std::string block_quote_prefix;
  std::string bullets[3];
  std::string task_done;
  std::string task_open;
  std::string horizontal_rule_text;
  std::string image_arrow;
  std::string definition_prefix;
  std::string table_column_separator;
  std::string table_header_rule;
  std::string table_header_crossing;
};

const StyleSheet& dark_style();
const StyleSheet& light_style();
// The same layout and glyphs with no colour or attribute: for a run that
// asked for no colour at all.
const StyleSheet& plain_style();

}  // namespace rirederud::term::markdown
