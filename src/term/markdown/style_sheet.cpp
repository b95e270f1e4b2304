/*
 * Builds the three looks of rendered Markdown and turns a TextStyle into the parameters of a
 * terminal SGR sequence. The dark sheet is the base: the light sheet copies it and changes only
 * colours, and the plain sheet copies it and clears every style, so glyphs and margins stay the
 * same in all three. Each sheet is built once, inside the accessor that returns it. The renderer
 * combines styles with overlaid and then asks sgr_parameters for the escape text.
 */
#include "term/markdown/style_sheet.h"

namespace rirederud::term::markdown {
namespace {

constexpr Color p(std::uint32_t number) { return Color::palette(number); }

TextStyle fg(std::uint32_t foreground) {
  TextStyle style;
  style.foreground = p(foreground);
  return style;
}
TextStyle fg_on(std::uint32_t foreground, std::uint32_t background) {
  TextStyle style = fg(foreground);
  style.background = p(background);
  return style;
}
TextStyle bold(TextStyle style) {
  style.bold = true;
  return style;
}
TextStyle underlined(TextStyle style) {
  style.underline = true;
  return style;
}
TextStyle italic(TextStyle style) {
  style.italic = true;
  return style;
}
TextStyle crossed_out(TextStyle style) {
  style.crossed_out = true;
  return style;
}

// Palette numbers 0 to 7 and 8 to 15 use the short codes: foreground 9 gives "91" and background 3
// gives "43". Higher numbers use the 256-colour form, so 252 gives "38;5;252". An rgb value is
// split into its three bytes, so 0x102030 gives "38;2;16;32;48".
std::string color_parameters(const Color& color, bool background) {
  if (color.kind == Color::Kind::rgb) {
    return std::string(background ? "48;2;" : "38;2;") + std::to_string((color.value >> 16) & 0xff) + ";" +
           std::to_string((color.value >> 8) & 0xff) + ";" + std::to_string(color.value & 0xff);
  }
  if (color.value < 8) return std::to_string((background ? 40 : 30) + color.value);
  if (color.value < 16) return std::to_string((background ? 100 : 90) + color.value - 8);
  return std::string(background ? "48;5;" : "38;5;") + std::to_string(color.value);
}

// The look for dark backgrounds. The sheets are built on first use, not at
// start-up: most runs render no Markdown.
StyleSheet make_dark() {
  // Designated initializers must follow the declaration order of the StyleSheet fields, so a field
  // added to StyleSheet must be placed here in the same order.
  return {
      .document = fg(252),
      .margin = 2,
      .heading = bold(fg(39)),
      .first_heading = bold(fg_on(228, 63)),
      .inline_code = fg_on(203, 236),
      .code_block = fg(244),
      .code_block_margin = 2,
      .link_address = underlined(fg(30)),
      .link_text = bold(fg(35)),
      .image_address = underlined(fg(212)),
      .image_text = fg(243),
      .horizontal_rule = fg(240),
      .block_quote = fg(246),
      .list_marker = fg(246),
      .table_rule = fg(240),
      .table_header = bold(TextStyle{}),
      .definition_term = bold(TextStyle{}),
      .emphasis = italic(TextStyle{}),
      .strong = bold(TextStyle{}),
      .strikethrough = crossed_out(TextStyle{}),
      .block_quote_prefix = "│ ",
      .bullets = {"• ", "◦ ", "▪ "},
      .task_done = "[✓] ",
      .task_open = "[ ] ",
      .horizontal_rule_text = "────────",
      .image_arrow = " → ",
      .definition_prefix = "  ",
      .table_column_separator = " │ ",
      .table_header_rule = "─",
      .table_header_crossing = "─┼─",
  };
}

// The look for light backgrounds: the dark look's glyphs and layout, with
// colours that read on a light ground.
StyleSheet make_light() {
  // Fields not set again here keep the dark values, among them first_heading, image_text and every
  // glyph and margin.
  StyleSheet sheet = make_dark();
  sheet.document = fg(234);
  sheet.heading = bold(fg(27));
  sheet.inline_code = fg_on(203, 254);
  sheet.code_block = fg(242);
  sheet.link_address = underlined(fg(36));
  sheet.link_text = bold(fg(29));
  sheet.image_address = underlined(fg(205));
  sheet.horizontal_rule = fg(249);
  sheet.block_quote = fg(240);
  sheet.list_marker = fg(240);
  sheet.table_rule = fg(249);
  return sheet;
}

StyleSheet make_plain() {
  StyleSheet sheet = make_dark();
  // The list names all 18 TextStyle fields of StyleSheet. A TextStyle field added later must be
  // added here too, or the plain sheet would keep the dark colour for it.
  for (TextStyle* style :
       {&sheet.document, &sheet.heading, &sheet.first_heading, &sheet.inline_code, &sheet.code_block,
        &sheet.link_address, &sheet.link_text, &sheet.image_address, &sheet.image_text,
        &sheet.horizontal_rule, &sheet.block_quote, &sheet.list_marker, &sheet.table_rule,
        &sheet.table_header, &sheet.definition_term, &sheet.emphasis, &sheet.strong, &sheet.strikethrough}) {
    *style = TextStyle{};
  }
  return sheet;
}

}  // namespace

// An overlay cannot switch an attribute off, because flags only combine with OR. For example,
// fg(252) overlaid with bold(TextStyle{}) keeps colour 252 and becomes bold.
TextStyle TextStyle::overlaid(const TextStyle& over) const {
  TextStyle result = *this;
  if (over.foreground) result.foreground = over.foreground;
  if (over.background) result.background = over.background;
  result.bold = bold || over.bold;
  result.italic = italic || over.italic;
  result.underline = underline || over.underline;
  result.crossed_out = crossed_out || over.crossed_out;
  return result;
}

// The parameters come in a fixed order: foreground, background, then the flags. For example,
// bold(fg(39)) gives "38;5;39;1".
std::string TextStyle::sgr_parameters() const {
  std::string out;
  auto add = [&out](const std::string& parameters) {
    if (!out.empty()) out += ';';
    out += parameters;
  };
  if (foreground) add(color_parameters(*foreground, false));
  if (background) add(color_parameters(*background, true));
  if (bold) add("1");
  if (italic) add("3");
  if (underline) add("4");
  if (crossed_out) add("9");
  return out;
}

// A function-local static is built on the first call and only once, even across threads. The
// reference it returns stays valid for the rest of the run.
const StyleSheet& dark_style() {
  static const StyleSheet sheet = make_dark();
  return sheet;
}
const StyleSheet& light_style() {
  static const StyleSheet sheet = make_light();
  return sheet;
}
const StyleSheet& plain_style() {
  static const StyleSheet sheet = make_plain();
  return sheet;
}

}  // namespace rirederud::term::markdown
