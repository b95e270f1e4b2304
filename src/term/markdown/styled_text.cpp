#include "term/markdown/styled_text.h"

#include "term/escaped_text.h"
#include "term/text_width.h"

namespace rirederud::term::markdown {
namespace {

// Whether `next` starts right where `text` ends, in the same piece of text.
bool continues(std::string_view text, std::string_view next) {
  return text.data() + text.size() == next.data();
}

std::string_view joined(std::string_view text, std::string_view next) {
  return {text.data(), text.size() + next.size()};
}

// Puts the text at the end of the line. Text that continues the last span in
// the same style widens that span instead of adding one; spans of one style
// that do not touch stay apart, which append_ansi prints the same way.
void append(Line& line, const TextStyle& style, std::string_view text) {
  if (text.empty()) return;
  if (!line.empty() && continues(line.back().text, text) && line.back().style == style) {
    line.back().text = joined(line.back().text, text);
    return;
  }
  line.push_back(Span{text, style});
}

// A piece of a word or a space, in the text of the span it came from.
struct Piece {
  const TextStyle* style;
  std::string_view text;
};

// Printable ASCII other than the space, one column per byte.
bool is_plain_ascii(char byte) { return byte > ' ' && byte < '\x7f'; }

class Wrapper {
 public:
  explicit Wrapper(int width) : width_(width < 1 ? 1 : width) {}

  // Adds bytes that follow the word's last bytes in the same span, or that
  // start a new piece of it.
  void add_to_word(const TextStyle& style, std::string_view bytes, int width) {
    if (!word_.empty() && word_.back().style == &style && continues(word_.back().text, bytes)) {
      word_.back().text = joined(word_.back().text, bytes);
    } else {
      word_.push_back(Piece{&style, bytes});
    }
    word_width_ += width;
  }
  void add_space(const TextStyle& style, std::string_view space) {
    end_word();
    if (line_width_ == 0) return;
    spaces_.push_back(Piece{&style, space});
  }
  void force_break() {
    end_word();
    push_line();
  }
  std::vector<Line> finish() {
    end_word();
    if (line_width_ > 0 || lines_.empty()) push_line();
    return std::move(lines_);
  }

 private:
  void end_word() {
    if (word_.empty()) return;
    int spaces = static_cast<int>(spaces_.size());
    if (line_width_ > 0 && line_width_ + spaces + word_width_ > width_) push_line();
    if (word_width_ > width_ - line_width_) {
      place_in_pieces();
    } else {
      if (line_width_ > 0) {
        for (auto& space : spaces_) append(line_, *space.style, space.text);
        line_width_ += spaces;
      }
      for (auto& piece : word_) append(line_, *piece.style, piece.text);
      line_width_ += word_width_;
    }
    spaces_.clear();
    word_.clear();
    word_width_ = 0;
  }

  // A word longer than a whole line goes in character by character.
  void place_in_pieces() {
    for (auto& piece : word_) {
      std::size_t at = 0;
      while (at < piece.text.size()) {
        auto step = next_code_point(piece.text, at);
        int width = code_point_width(step.code_point);
        if (line_width_ > 0 && line_width_ + width > width_) push_line();
        append(line_, *piece.style, piece.text.substr(at, step.length));
        line_width_ += width;
        at += step.length;
      }
    }
  }

  void push_line() {
    lines_.push_back(std::move(line_));
    line_ = {};
    line_width_ = 0;
    spaces_.clear();
  }

  int width_;
  std::vector<Line> lines_;
  Line line_;
  int line_width_ = 0;
  std::vector<Piece> spaces_;
  std::vector<Piece> word_;
  int word_width_ = 0;
};

// A colour in 26 bits: whether it is set, its kind, and its value, which is
// a palette number or a 24-bit value.
std::uint64_t packed_color(const std::optional<Color>& color) {
  if (!color) return 0;
  return std::uint64_t{1} << 25 | std::uint64_t{color->kind == Color::Kind::rgb} << 24 |
         (color->value & 0xffffff);
}

// Every field of the style in one number.
std::uint64_t packed(const TextStyle& style) {
  return packed_color(style.foreground) << 30 | packed_color(style.background) << 4 |
         std::uint64_t{style.bold} << 3 | std::uint64_t{style.italic} << 2 |
         std::uint64_t{style.underline} << 1 | std::uint64_t{style.crossed_out};
}

}  // namespace

std::vector<Line> wrap_spans(const std::vector<Span>& spans, int width) {
  Wrapper wrapper(width);
  for (const auto& span : spans) {
    const std::string_view text = span.text;
    std::size_t at = 0;
    while (at < text.size()) {
      char byte = text[at];
      if (byte == '\n') {
        wrapper.force_break();
        ++at;
      } else if (byte == ' ') {
        wrapper.add_space(span.style, text.substr(at, 1));
        ++at;
      } else if (is_plain_ascii(byte)) {
        std::size_t end = at + 1;
        while (end < text.size() && is_plain_ascii(text[end])) ++end;
        wrapper.add_to_word(span.style, text.substr(at, end - at), static_cast<int>(end - at));
        at = end;
      } else {
        auto step = next_code_point(text, at);
        wrapper.add_to_word(span.style, text.substr(at, step.length), code_point_width(step.code_point));
        at += step.length;
      }
    }
  }
  return wrapper.finish();
}

int line_width(const Line& line) {
  int width = 0;
  for (const auto& span : line) width += display_width(span.text);
  return width;
}

const std::string& SgrCache::parameters(const TextStyle& style) {
  const std::uint64_t key = packed(style);
  // Neighbouring spans mostly share a style, so the last one found is tried first.
  if (last_ < keys_.size() && keys_[last_] == key) return parameters_[last_];
  for (last_ = 0; last_ < keys_.size(); ++last_) {
    if (keys_[last_] == key) return parameters_[last_];
  }
  keys_.push_back(key);
  return parameters_.emplace_back(style.sgr_parameters());
}

std::size_t ansi_size(const Line& line, SgrCache& cache) {
  constexpr std::size_t kEscapes = std::string_view("\x1b[m\x1b[0m").size();
  std::size_t size = 0;
  for (const auto& span : line) {
    const auto& parameters = cache.parameters(span.style);
    size += span.text.size() + (parameters.empty() ? 0 : parameters.size() + kEscapes);
  }
  return size;
}

void append_ansi(std::string& out, const Line& line, SgrCache& cache) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto& style = line[i].style;
    const auto& parameters = cache.parameters(style);
    if (!parameters.empty()) out.append("\x1b[").append(parameters).append("m");
    out += line[i].text;
    while (i + 1 < line.size() && line[i + 1].style == style) out += line[++i].text;
    if (!parameters.empty()) out += "\x1b[0m";
  }
}

namespace {

bool is_kept_as_is(int code_point) { return code_point == '\n' || !is_terminal_control(code_point); }

// Where the next byte that is not printable ASCII is, from `at` on.
std::size_t end_of_plain_ascii(std::string_view text, std::size_t at) {
  while (at < text.size() && (is_plain_ascii(text[at]) || text[at] == ' ')) ++at;
  return at;
}

}  // namespace

std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t plain_end = end_of_plain_ascii(text, at);
    out.append(text.substr(at, plain_end - at));
    at = plain_end;
    if (at == text.size()) break;
    auto step = next_code_point(text, at);
    int code_point = step.code_point;
    if (code_point == '\t') {
      out += "    ";
    } else if (code_point < 0) {
      out += "\xef\xbf\xbd";
    } else if (is_kept_as_is(code_point)) {
      out.append(text.substr(at, step.length));
    }
    at += step.length;
  }
  return out;
}

bool is_free_of_controls(std::string_view text) {
  std::size_t at = 0;
  while ((at = end_of_plain_ascii(text, at)) < text.size()) {
    auto step = next_code_point(text, at);
    if (step.code_point < 0 || !is_kept_as_is(step.code_point)) return false;
    at += step.length;
  }
  return true;
}

}  // namespace rirederud::term::markdown
