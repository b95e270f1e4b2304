#include "credentials/yaml_emitter.h"

#include <cstdio>
#include <optional>
#include <regex>
#include <vector>

#include "core/utf8.h"

namespace rirederud::credentials {
namespace {

// Code points of the text, or nothing when it is not valid UTF-8.
std::optional<std::vector<char32_t>> code_points(std::string_view text) {
  std::vector<char32_t> points;
  while (!text.empty()) {
    const Utf8Sequence sequence = decode_utf8(text);
    if (sequence.length == 0) return std::nullopt;
    points.push_back(sequence.code_point);
    text.remove_prefix(sequence.length);
  }
  return points;
}

// Characters YAML lets stand in a document as they are (line breaks and tabs
// excepted here: a key is one line, and a tab is safer escaped).
bool is_printable(char32_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF && c != 0x2028 && c != 0x2029) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Whether a plain scalar of this text would be read as something other than a
// string under the YAML type rules readers commonly apply.
bool resolves_to_other_type(const std::string& text) {
  static const std::regex other_type(
      // null and boolean words
      "|~|null|Null|NULL|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      // merge key
      "|<<|="
      // integers: binary, octal, decimal, hexadecimal, sexagesimal
      "|[-+]?0b[01_]+|[-+]?0o?[0-7_]+|[-+]?(0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|[-+]?[1-9][0-9_]*(:[0-5]?[0-"
      "9])+"
      // floats, including sexagesimal ones and the special values
      "|[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*([eE][-+]?[0-9]+)"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
      // dates and timestamps
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}"
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\\.[0-9]*)?"
      "([ \\t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?");
  static const std::regex has_digit("[^.]*[0-9].*");
  if (!std::regex_match(text, other_type)) return false;
  // "." and "+." hold no number; only a pattern that carries a digit or a
  // word counts.
  return text.find('.') == std::string::npos || std::regex_match(text, has_digit) ||
         text.find_first_of("iInN") != std::string::npos;
}

enum class Style { plain, single_quoted, double_quoted };

bool is_blank_or_end(const std::vector<char32_t>& points, std::size_t index) {
  return index >= points.size() || points[index] == ' ';
}

Style choose_style(const std::string& text, const std::vector<char32_t>& points) {
  if (resolves_to_other_type(text)) return Style::double_quoted;
  bool plain = true;
  for (std::size_t i = 0; i < points.size(); ++i) {
    char32_t c = points[i];
    if (!is_printable(c)) return Style::double_quoted;
    if (i == 0) {
      if (std::u32string_view(U"#,[]{}&*!|>'\"%@`").find(c) != std::u32string_view::npos) plain = false;
      if ((c == '-' || c == '?' || c == ':') && is_blank_or_end(points, 1)) plain = false;
    }
    if (c == ':' && is_blank_or_end(points, i + 1)) plain = false;
    if (c == '#' && i > 0 && points[i - 1] == ' ') plain = false;
  }
  if (text.starts_with("---") || text.starts_with("...")) plain = false;
  if (points.front() == ' ' || points.back() == ' ') plain = false;
  return plain ? Style::plain : Style::single_quoted;
}

std::string double_quoted(const std::vector<char32_t>& points) {
  std::string out = "\"";
  for (char32_t c : points) {
    switch (c) {
      case 0x00:
        out += "\\0";
        continue;
      case 0x07:
        out += "\\a";
        continue;
      case 0x08:
        out += "\\b";
        continue;
      case 0x09:
        out += "\\t";
        continue;
      case 0x0A:
        out += "\\n";
        continue;
      case 0x0B:
        out += "\\v";
        continue;
      case 0x0C:
        out += "\\f";
        continue;
      case 0x0D:
        out += "\\r";
        continue;
      case 0x1B:
        out += "\\e";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (is_printable(c)) {
      append_utf8(out, c);
      continue;
    }
    char escape[12];
    // Only ASCII takes the \x form: some readers turn \x80 and above into a raw byte.
    if (c <= 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
    } else if (c <= 0xFFFF) {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    } else {
      std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(c));
    }
    out += escape;
  }
  return out + "\"";
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Whether the key file reader gives back exactly the text from "apikey: <scalar>".
bool reads_back_as(const std::string& scalar, std::string_view text) {
  auto config = decode_key_file("apikey: " + scalar + "\n");
  return config && config->api_key == text;
}

}  // namespace

Result<std::string> yaml_scalar(std::string_view text) {
  auto points = code_points(text);
  if (!points) return make_error("the text is not valid UTF-8");
  const std::string owned(text);
  Style style = points->empty() ? Style::double_quoted : choose_style(owned, *points);
  std::string scalar = style == Style::plain           ? owned
                       : style == Style::single_quoted ? single_quoted(text)
                                                       : double_quoted(*points);
  // Double quotes with escapes carry any text; fall back to them whenever the
  // lighter form does not survive a reading.
  if (style != Style::double_quoted && !reads_back_as(scalar, text)) scalar = double_quoted(*points);
  return scalar;
}

Result<std::string> encode_key_file(const Config& config) {
  auto key = yaml_scalar(config.api_key);
  if (!key) return with_context("the key cannot be stored", key.error());
  auto env = yaml_scalar(config.env);
  if (!env) return with_context("the env value cannot be stored", env.error());
  return "apikey: " + *key + "\nenv: " + *env + "\n";
}

}  // namespace rirederud::credentials
