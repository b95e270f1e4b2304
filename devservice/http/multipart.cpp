/*
 * Extracts one named field from a multipart/form-data body held whole in memory. The boundary
 * comes from the Content-Type parameters; delimiters are "CRLF--boundary" occurrences followed by
 * blanks and a line end, or by "--" when they close the body. Every part between delimiters is
 * parsed, even after the wanted one is found, so a malformed later part or a missing closing
 * delimiter fails the whole call; only the first part with the name is copied out.
 */
#include "devservice/http/multipart.h"

#include <vector>

#include "core/ascii_text.h"

namespace rirederud::devservice {

namespace {

constexpr std::string_view line_end = "\r\n";
// The longest boundary a sender may choose.
constexpr std::size_t longest_boundary = 70;

// Only spaces and tabs are trimmed, not CR or LF.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A header value such as `form-data; name="file"; filename="a.zip"`: its
// leading value and its parameters, quoted values unquoted.
struct ParameterizedValue {
  std::string_view value;
  std::vector<std::pair<std::string, std::string>> parameters;

  // The first parameter whose name matches, ignoring case, wins; later duplicates are ignored.
  std::optional<std::string> parameter(std::string_view name) const {
    for (const auto& [key, parameter_value] : parameters) {
      if (equal_ignoring_ascii_case(key, name)) return parameter_value;
    }
    return std::nullopt;
  }
};

// For example `form-data; name="file"; filename="a.zip"` gives value "form-data" and the
// parameters name=file and filename=a.zip.
Result<ParameterizedValue> parse_parameterized(std::string_view text) {
  ParameterizedValue parsed;
  auto semicolon = text.find(';');
  parsed.value = trimmed(text.substr(0, semicolon));
  std::size_t at = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
  while (at < text.size()) {
    auto name_end = text.find_first_of("=;", at);
    std::string name(trimmed(text.substr(at, name_end - at)));
    // A parameter with no '=', as in "; flag;", is skipped.
    if (name_end == std::string_view::npos || text[name_end] == ';') {
      at = name_end == std::string_view::npos ? text.size() : name_end + 1;
      continue;
    }
    at = name_end + 1;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::string value;
    if (at < text.size() && text[at] == '"') {
      ++at;
      bool closed = false;
      while (at < text.size()) {
        char next = text[at++];
        if (next == '"') {
          closed = true;
          break;
        }
        // A backslash inside quotes takes the next character literally, so \" does not end the
        // value.
        if (next == '\\' && at < text.size()) next = text[at++];
        value += next;
      }
      if (!closed) return make_error("a quoted parameter is not closed");
      auto rest = text.find(';', at);
      // Text after the closing quote, as in name="a"x, is an error.
      if (!trimmed(text.substr(at, rest - at)).empty()) return make_error("text follows a quoted parameter");
      at = rest == std::string_view::npos ? text.size() : rest + 1;
    } else {
      auto value_end = text.find(';', at);
      value = trimmed(text.substr(at, value_end - at));
      at = value_end == std::string_view::npos ? text.size() : value_end + 1;
    }
    parsed.parameters.emplace_back(std::move(name), std::move(value));
  }
  return parsed;
}

Result<std::string> boundary_of(std::string_view content_type) {
  auto parsed = parse_parameterized(content_type);
  if (!parsed) return with_context("malformed content type", parsed.error());
  if (!equal_ignoring_ascii_case(parsed->value, "multipart/form-data"))
    return make_error("not a multipart form");
  auto boundary = parsed->parameter("boundary");
  // An empty boundary would make the delimiter just "--", so it is refused.
  if (!boundary || boundary->empty()) return make_error("the multipart form names no boundary");
  if (boundary->size() > longest_boundary) return make_error("the multipart boundary is too long");
  return *boundary;
}

// Where the line after a delimiter's text begins: a delimiter is followed by
// blanks and a line end, or by "--" when it closes the body. Anything else
// means the text only looked like a delimiter.
struct DelimiterLine {
  bool closes = false;
  std::size_t next = 0;
};

std::optional<DelimiterLine> delimiter_line_at(std::string_view body, std::size_t after_delimiter) {
  std::string_view rest = body.substr(after_delimiter);
  // A closing "--" is checked first; whatever follows it is not looked at.
  if (rest.starts_with("--")) return DelimiterLine{true, after_delimiter + 2};
  std::size_t blanks = 0;
  while (blanks < rest.size() && (rest[blanks] == ' ' || rest[blanks] == '\t')) ++blanks;
  // Only blanks may sit between the delimiter and its line end; for example "--B  \r\n" gives next
  // just past the CRLF.
  if (!rest.substr(blanks).starts_with(line_end)) return std::nullopt;
  return DelimiterLine{false, after_delimiter + blanks + line_end.size()};
}

// The next "CRLF--boundary" at or after `from` that is a delimiter, or npos.
// Each search starts past the previous find, so the whole scan stays linear
// in the body for a boundary of bounded length.
std::size_t next_delimiter(std::string_view body, std::string_view line_delimiter, std::size_t from) {
  while (true) {
    auto found = body.find(line_delimiter, from);
    if (found == std::string_view::npos) return found;
    if (delimiter_line_at(body, found + line_delimiter.size())) return found;
    // Moving one past the false find lets overlapping occurrences still be found.
    from = found + 1;
  }
}

// A part as read: its content is a view into the body, so only the part
// asked for is copied.
struct PartView {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string_view content;
};

Result<PartView> parse_part(std::string_view part) {
  std::string_view header_block;
  std::string_view content;
  // A part that starts with CRLF has no headers; it then has no name and fails below.
  if (part.starts_with(line_end)) {
    content = part.substr(line_end.size());
  } else {
    // The headers end at the first blank line, so the content may hold further CRLFCRLF freely.
    auto blank = part.find("\r\n\r\n");
    if (blank == std::string_view::npos) return make_error("a part has no blank line after its headers");
    header_block = part.substr(0, blank);
    content = part.substr(blank + 4);
  }
  PartView view;
  view.content = content;
  bool has_disposition = false;
  while (!header_block.empty()) {
    auto end = header_block.find(line_end);
    std::string_view line = header_block.substr(0, end);
    header_block =
        end == std::string_view::npos ? std::string_view{} : header_block.substr(end + line_end.size());
    auto colon = line.find(':');
    if (colon == std::string_view::npos || trimmed(line.substr(0, colon)).empty()) {
      return make_error("a part has a header line without a name");
    }
    std::string_view name = trimmed(line.substr(0, colon));
    std::string_view value = trimmed(line.substr(colon + 1));
    // A later Content-Type overwrites an earlier one, while only the first Content-Disposition is
    // used.
    if (equal_ignoring_ascii_case(name, "Content-Type")) {
      view.content_type = std::string(value);
    } else if (equal_ignoring_ascii_case(name, "Content-Disposition") && !has_disposition) {
      has_disposition = true;
      auto disposition = parse_parameterized(value);
      if (!disposition) return with_context("malformed part disposition", disposition.error());
      if (!equal_ignoring_ascii_case(disposition->value, "form-data"))
        return make_error("a part is not form data");
      view.name = disposition->parameter("name").value_or("");
      view.filename = disposition->parameter("filename").value_or("");
    }
  }
  // An unnamed part fails the whole call, not just that part.
  if (view.name.empty()) return make_error("a part has no name");
  return view;
}

}  // namespace

Result<std::optional<FormPart>> multipart_form_part(std::string_view content_type, std::string_view body,
                                                    std::string_view name) {
  auto boundary = boundary_of(content_type);
  if (!boundary) return boundary.error();
  // For boundary "XyZ" this gives "\r\n--XyZ", and the view below is "--XyZ" inside the same
  // string, so it lives only as long as line_delimiter.
  const std::string line_delimiter = std::string(line_end) + "--" + *boundary;
  const std::string_view delimiter = std::string_view(line_delimiter).substr(line_end.size());

  // The first delimiter opens the body or follows a preamble's line end.
  std::size_t delimiter_end = 0;
  // A body may begin directly with the delimiter and no CRLF; otherwise any preamble before the
  // first CRLF-led delimiter is skipped.
  if (body.starts_with(delimiter) && delimiter_line_at(body, delimiter.size())) {
    delimiter_end = delimiter.size();
  } else {
    auto found = next_delimiter(body, line_delimiter, 0);
    if (found == std::string_view::npos) return make_error("the body has no multipart delimiter");
    delimiter_end = found + line_delimiter.size();
  }

  std::optional<FormPart> wanted;
  while (true) {
    // Dereferencing holds because every delimiter_end comes from a position already checked by
    // delimiter_line_at, at the start or in next_delimiter.
    DelimiterLine line = *delimiter_line_at(body, delimiter_end);
    // Reaching the closing delimiter returns the first matching part, or none when no part had the
    // name.
    if (line.closes) return wanted;
    auto found = next_delimiter(body, line_delimiter, line.next);
    if (found == std::string_view::npos) return make_error("the body has no closing delimiter");
    // The part runs up to the CRLF that begins the next delimiter, so that CRLF is not part of the
    // content.
    auto part = parse_part(body.substr(line.next, found - line.next));
    if (!part) return part.error();
    // Only the first part with the name is copied; later parts are still parsed, and their errors
    // still fail the call.
    if (!wanted && part->name == name) {
      wanted = FormPart{std::move(part->name), std::move(part->filename), std::move(part->content_type),
                        std::string(part->content)};
    }
    delimiter_end = found + line_delimiter.size();
  }
}

}  // namespace rirederud::devservice
