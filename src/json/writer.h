#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rirederud::json {

// Writes JSON text token by token. Compact by default; with an indent of N
// each member and element goes on its own line, N spaces per level, and empty
// containers stay {} and []. Texts are escaped for safe embedding: <, > and &
// become \u003c, \u003e and \u0026, U+2028 and U+2029 are escaped, and each
// invalid UTF-8 byte becomes \ufffd.
class Writer {
 public:
  explicit Writer(int indent = 0) : indent_(indent) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the current object.
  void key(std::string_view name);

  void string(std::string_view text);
  // `text` must be a valid JSON number; it is written as it stands.
  void number(std::string_view text);
  void integer(std::int64_t value);
  void boolean(bool value);
  void null();
  // Writes an already valid JSON text as a value, keeping its key order and
  // number texts but re-indenting and re-escaping it to fit this document.
  void raw(std::string_view json_text);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void new_line();

  struct Level {
    bool has_items = false;
  };

  int indent_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// The shortest decimal text that reads back as `value`: plain digits for
// magnitudes from 1e-6 up to 1e21, exponent form (1e+21, 1e-7) outside.
std::string shortest_number_text(double value);

// Appends `text` as a quoted, escaped JSON string.
void append_quoted(std::string& out, std::string_view text);

}  // namespace rirederud::json
