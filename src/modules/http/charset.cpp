/*
 * Finds the charset a Content-Type value declares and converts a reply body from it to UTF-8 with
 * iconv. declared_charset walks the semicolon-separated parameters using trimmed and lower_case.
 * convert_to_utf8 opens a Converter, which closes its iconv handle when it goes out of scope, and
 * keeps growing its output buffer until iconv has taken in all the input.
 */
#include "modules/http/charset.h"

#include <iconv.h>

#include <cerrno>

namespace rirederud::service {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  // ASCII only: charset names are ASCII, and the C library's locale has no say.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

class Converter {
 public:
  // iconv_open takes the target first, so this converts from charset into UTF-8; on failure it
  // returns (iconv_t)-1, which valid() checks.
  explicit Converter(const std::string& charset) : handle_(iconv_open("UTF-8", charset.c_str())) {}
  ~Converter() {
    if (valid()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

std::string declared_charset(std::string_view content_type) {
  std::size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = content_type.substr(at + 1);
    std::size_t end = rest.find(';');
    std::string_view parameter = trimmed(rest.substr(0, end));
    std::size_t equals = parameter.find('=');
    // For "text/html; Charset=\"ISO-8859-1\"" the name matches whatever its case, and the value
    // comes back as iso-8859-1.
    if (equals != std::string_view::npos && lower_case(trimmed(parameter.substr(0, equals))) == "charset") {
      std::string_view value = trimmed(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      return lower_case(value);
    }
    // end is counted from rest, so the next semicolon of content_type is at at + 1 + end; npos
    // ends the loop.
    at = end == std::string_view::npos ? end : at + 1 + end;
  }
  return {};
}

bool is_utf8_charset(std::string_view charset) {
  return charset.empty() || charset == "utf-8" || charset == "utf8";
}

Result<std::string> convert_to_utf8(std::string_view text, const std::string& charset) {
  Converter converter(charset);
  if (!converter.valid()) return make_error("unsupported charset \"" + charset + "\"");
  std::string out;
  // Starts with one and a half times the input plus 16 bytes, so 10 input bytes give 31.
  out.resize(text.size() + text.size() / 2 + 16);
  // iconv advances in_next and in_left, so after the buffer grows the next round resumes where the
  // last one stopped.
  char* in_next = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  std::size_t written = 0;
  while (in_left > 0) {
    char* out_next = out.data() + written;
    std::size_t out_left = out.size() - written;
    std::size_t converted = iconv(converter.get(), &in_next, &in_left, &out_next, &out_left);
    // Counted before the error check, so bytes converted in a round that ran out of room are kept.
    written = out.size() - out_left;
    if (converted != static_cast<std::size_t>(-1)) break;
    if (errno != E2BIG) return make_error("the reply is not valid " + charset + " text");
    out.resize(out.size() * 2);
  }
  out.resize(written);
  return out;
}

}  // namespace rirederud::service
