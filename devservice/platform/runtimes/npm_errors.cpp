/*
 * Extracts a one-line cause from npm's failure output. Lines that carry npm's error prefix, in
 * either spelling, are collected. The last "code" line names the error. The package is taken first
 * from a quoted name@version or a no-matching-version message, and only then from a registry
 * address. with_npm_verdict rebuilds a step's error without npm's log-file line and appends that
 * verdict.
 */
#include "devservice/platform/runtimes/npm_errors.h"

#include <regex>
#include <vector>

namespace rirederud::devservice {

namespace {

std::vector<std::string> npm_lines(std::string_view output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    for (std::string_view prefix : {"npm error ", "npm ERR! "}) {
      // Both the current "npm error " and the older "npm ERR! " prefixes are accepted and
      // stripped.
      if (line.starts_with(prefix)) lines.emplace_back(line.substr(prefix.size()));
    }
  }
  return lines;
}

// "@scope/name" from the last part of a registry address ("@scope%2fname").
std::string package_of_address(std::string address) {
  while (!address.empty() && (address.back() == '/' || address.back() == '.')) address.pop_back();
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole text is kept.
  std::string name = address.substr(address.rfind('/') + 1);
  // Decodes the encoded slash and at sign. For example, "@scope%2fname" becomes "@scope/name".
  for (auto [encoded, plain] : {std::pair{"%2f", "/"}, {"%2F", "/"}, {"%40", "@"}}) {
    for (auto at = name.find(encoded); at != std::string::npos; at = name.find(encoded, at + 1)) {
      name.replace(at, 3, plain);
    }
  }
  return name;
}

std::string package_named_in(const std::vector<std::string>& lines) {
  static const std::regex quoted(R"re('((?:@[^/'\s]+/)?[^@'\s]+@[^'\s]*)')re");
  static const std::regex no_version(R"re(No matching version found for (\S+?)\.?$)re");
  static const std::regex address(R"re((?:GET|request to) (https?://\S+))re");
  std::smatch match;
  for (const auto& line : lines) {
    // Every line is tried for a quoted spec or a missing-version message before any line is tried
    // for an address.
    if (std::regex_search(line, match, quoted) || std::regex_search(line, match, no_version)) return match[1];
  }
  for (const auto& line : lines) {
    if (std::regex_search(line, match, address)) return package_of_address(match[1]);
  }
  return "";
}

}  // namespace

std::string npm_verdict(std::string_view output) {
  auto lines = npm_lines(output);
  std::string code;
  for (const auto& line : lines) {
    // The last code line wins. For example, "code E404" gives E404.
    if (line.starts_with("code ")) code = line.substr(5);
  }
  if (code.empty()) return "";
  std::string package = package_named_in(lines);
  return "npm error " + code + (package.empty() ? "" : " for " + package);
}

Error with_npm_verdict(const Error& failed) {
  std::string text;
  std::size_t start = 0;
  const std::string& message = failed.message;
  while (start < message.size()) {
    std::size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    std::string_view line(message.data() + start, end - start);
    start = end + 1;
    // npm's pointer to its own log file is dropped from the message.
    if (line.find("A complete log of this run can be found in") != std::string_view::npos) continue;
    text.append(line).push_back('\n');
  }
  // Drops the newline appended after the last kept line.
  if (!text.empty()) text.pop_back();
  // The verdict is read from the full original message, including any lines dropped above.
  if (auto verdict = npm_verdict(message); !verdict.empty()) text += "\n" + verdict;
  return Error{text, failed.detail};
}

}  // namespace rirederud::devservice
