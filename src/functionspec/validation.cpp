/*
 * Checks a spec against the platform's rules and normalises some fields in place. Small scanners
 * take a string_view by reference, consume from its front and return false on malformed text.
 * is_semantic_version chains them to read a 'v'-prefixed version. validate covers the top-level
 * fields and the runtime list, and validate_params covers the requirements. Both return the first
 * failure as an error.
 */
#include "functionspec/validation.h"

#include <algorithm>
#include <cctype>
#include <span>

namespace rirederud::functionspec {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The character set of short names and of version identifiers: ASCII letters, digits and '-'.
bool is_identifier_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-'; }

// Takes a number without a leading zero (0 alone is fine) from the front.
bool take_number(std::string_view& text) {
  std::size_t length = 0;
  while (length < text.size() && is_ascii_digit(text[length])) ++length;
  // Rejects "01" and an empty run but allows "0". What follows the digits is left for the caller.
  if (length == 0 || (length > 1 && text[0] == '0')) return false;
  text.remove_prefix(length);
  return true;
}

// Takes dot-separated identifiers up to the first character that cannot be
// part of one; pre-release identifiers made only of digits have no leading zero.
bool take_identifiers(std::string_view& text, bool numeric_without_leading_zero) {
  while (true) {
    std::size_t length = 0;
    while (length < text.size() && is_identifier_char(text[length])) ++length;
    // An empty identifier fails, so "1..2" and a trailing "." are rejected.
    if (length == 0) return false;
    const std::string_view identifier = text.substr(0, length);
    // Leading zeros are refused only in all-digit pre-release identifiers: "01" fails there, while
    // "0a", and "01" in a build part, pass.
    if (numeric_without_leading_zero && identifier.size() > 1 && identifier[0] == '0' &&
        std::all_of(identifier.begin(), identifier.end(), is_ascii_digit)) {
      return false;
    }
    text.remove_prefix(length);
    // A dot must be followed by another identifier. Any other character ends the run and stays in
    // `text`.
    if (text.empty() || text[0] != '.') return true;
    text.remove_prefix(1);
  }
}

std::string upper_case(std::string text) {
  // The unsigned char cast keeps std::toupper defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

}  // namespace

const std::array<std::string_view, 35>& all_runtimes() {
  // Filled once, on the first call, by concatenating the seven lists: 8+6+9+3+4+3+2 = 35 entries,
  // matching the array size.
  static const std::array<std::string_view, 35> runtimes = [] {
    std::array<std::string_view, 35> result{};
    auto out = result.begin();
    for (std::span<const std::string_view> list :
         {std::span<const std::string_view>(node_runtimes),
          std::span<const std::string_view>(python_runtimes), std::span<const std::string_view>(go_runtimes),
          std::span<const std::string_view>(java_runtimes), std::span<const std::string_view>(ruby_runtimes),
          std::span<const std::string_view>(php_runtimes),
          std::span<const std::string_view>(dotnet_runtimes)}) {
      out = std::copy(list.begin(), list.end(), out);
    }
    return result;
  }();
  return runtimes;
}

bool is_semantic_version(std::string_view text) {
  // Only a lower-case 'v' prefix is accepted: "V1.0.0" and "1.0.0" fail.
  if (text.empty() || text[0] != 'v') return false;
  text.remove_prefix(1);
  if (!take_number(text)) return false;
  // Reads minor and patch. Text may end after major or minor, so "v1" and "v1.2" pass, but
  // "v1.2-rc" fails because a suffix needs all three numbers.
  for (int part = 0; part < 2; ++part) {
    if (text.empty()) return true;
    if (text[0] != '.') return false;
    text.remove_prefix(1);
    if (!take_number(text)) return false;
  }
  // The pre-release part must come before the build part. In "v1.0.0+b-rc" the "-" is part of the
  // build identifier, so it passes.
  if (!text.empty() && text[0] == '-') {
    text.remove_prefix(1);
    if (!take_identifiers(text, true)) return false;
  }
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!take_identifiers(text, false)) return false;
  }
  return text.empty();
}

Status validate(QuelmSpec& spec) {
  // Defaulting comes first, so an empty version never fails the check below.
  if (spec.quelmspec_version.empty()) spec.quelmspec_version = "v1.0.0";
  if (!is_semantic_version(spec.quelmspec_version)) {
    return make_error("version must be set, using semver formatting: vMajor.Minor.Patch, for example v1.0.0");
  }
  if (spec.short_name.empty() || spec.runtime.empty() || spec.entry_point.empty() || spec.name.empty() ||
      spec.description.empty()) {
    return make_error("all fields must be set");
  }
  if (spec.short_name.size() < 5 || spec.short_name.size() > 25) {
    return make_error("shortname must be between 5 and 25 characters");
  }
  if (!std::all_of(spec.short_name.begin(), spec.short_name.end(), is_identifier_char)) {
    return make_error("shortname can only have letters and numbers, along with -");
  }
  const auto& runtimes = all_runtimes();
  if (std::find(runtimes.begin(), runtimes.end(), spec.runtime) == runtimes.end()) {
    return make_error("runtime is not valid");
  }
  return {};
}

Status validate_params(QuelmSpec& spec) {
  // An absent requirements object fails with the same message as an empty request type.
  if (!spec.requirements || spec.requirements->request_type.empty()) {
    return make_error("RequestType must be set, for all requirements");
  }
  FunctionRequirement& requirements = *spec.requirements;
  // Upper-casing happens before the checks and stays even when a later check fails. "post"
  // therefore passes as POST.
  requirements.request_type = upper_case(requirements.request_type);
  if (requirements.input_type) requirements.input_type = upper_case(*requirements.input_type);
  if (requirements.output_type) requirements.output_type = upper_case(*requirements.output_type);

  if (!is_one_of(requirements.request_type, {"GET", "POST", "PUT", "DELETE"})) {
    return make_error("RequestType must be one of GET, POST, PUT, DELETE");
  }
  if (requirements.input_type && !is_one_of(*requirements.input_type, {"JSON", "FILE", "NONE"})) {
    return make_error("InputType must be one of JSON, FILE, NONE");
  }
  if (requirements.output_type && !is_one_of(*requirements.output_type, {"JSON", "FILE", "NONE"})) {
    return make_error("OutputType must be one of JSON, FILE, NONE");
  }
  // The first absent or unnamed parameter fails, and parameters before it have already had their
  // defaults filled.
  for (auto& param : requirements.query_params) {
    if (!param || param->name.empty()) return make_error("QueryParam name must be set");
    if (param->description.empty()) param->description = "NO_DESC";
    if (param->example_data.empty()) param->example_data = "NO_DESC";
  }
  return {};
}

}  // namespace rirederud::functionspec
