#include "term/markdown/styled_text.h"

#include "term/text_width.h"

namespace rirederud::term::markdown {
namespace {

void append(Line& line, const TextStyle& style, std::string_view text) {
  if (text.empty()) return;
  if (!line.empty() && line.back().style == style) {
    line.back().text += text;
    return;
  }
  line.push_back(Span{std::string(text), style});
}

struct Piece {
  const TextStyle* style;
  std::string text;
};

class Wrapper {
 public:
  explicit Wrapper(int width) : width_(width < 1 ? 1 : width) {}

  void add_character(const TextStyle& style, std::string_view bytes, int width) {
    if (word_.empty() || word_.back().style != &style) word_.push_back(Piece{&style, {}});
    word_.back().text += bytes;
    word_width_ += width;
  }
  void add_space(const TextStyle& style) {
    end_word();
    if (line_width_ == 0) return;
    spaces_.push_back(Piece{&style, " "});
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
        append(line_, *piece.style, std::string_view(piece.text).substr(at, step.length));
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

}  // namespace

std::vector<Line> wrap_spans(const std::vector<Span>& spans, int width) {
  Wrapper wrapper(width);
  for (const auto& span : spans) {
    std::size_t at = 0;
    while (at < span.text.size()) {
      char byte = span.text[at];
      if (byte == '\n') {
        wrapper.force_break();
        ++at;
      } else if (byte == ' ') {
        wrapper.add_space(span.style);
        ++at;
      } else {
        auto step = next_code_point(span.text, at);
        wrapper.add_character(span.style, std::string_view(span.text).substr(at, step.length),
                              code_point_width(step.code_point));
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
  for (const auto& [known, parameters] : known_) {
    if (known == style) return parameters;
  }
  known_.emplace_back(style, style.sgr_parameters());
  return known_.back().second;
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

std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    auto step = next_code_point(text, at);
    int code_point = step.code_point;
    if (code_point == '\t') {
      out += "    ";
    } else if (code_point == '\n') {
      out += '\n';
    } else if (code_point < 0) {
      out += "\xef\xbf\xbd";
    } else if (code_point >= 0x20 && code_point != 0x7f && !(code_point >= 0x80 && code_point < 0xa0)) {
      out.append(text.substr(at, step.length));
    }
    at += step.length;
  }
  return out;
}

}  // namespace rirederud::term::markdown
