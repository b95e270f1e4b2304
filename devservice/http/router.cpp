/*
 * Picks the route for a request using patterns compiled once, and percent-decodes paths. Stream
 * routes are tried first against the raw path, so they win over any ordinary route. Ordinary
 * routes are then tried by method and decoded path. The first match in list order wins, and its
 * regex groups come back as strings.
 */
#include "devservice/http/router.h"

namespace rirederud::devservice {

namespace {

// Group 0, the whole match, comes first, so the first group in the pattern is element 1.
std::vector<std::string> captures_of(const std::smatch& match) {
  std::vector<std::string> captures;
  captures.reserve(match.size());
  for (const auto& group : match) captures.push_back(group.str());
  return captures;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Router::Router(std::vector<Route> routes, std::vector<StreamRoute> streams)
    : routes_(std::move(routes)), streams_(std::move(streams)) {
  // Each compiled pattern sits at the same index as its route, and a malformed pattern throws
  // std::regex_error here.
  for (const auto& route : routes_) route_patterns_.emplace_back(route.pattern);
  for (const auto& stream : streams_) stream_patterns_.emplace_back(stream.pattern);
}

Router::Found Router::find(std::string_view method, const std::string& raw_path,
                           const std::string& decoded_path) const {
  std::smatch match;
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    if (std::regex_match(raw_path, match, stream_patterns_[i])) {
      return {nullptr, &streams_[i], captures_of(match)};
    }
  }
  std::string_view wanted = method == "HEAD" ? "GET" : method;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    if (routes_[i].method == wanted && std::regex_match(decoded_path, match, route_patterns_[i])) {
      return {&routes_[i], nullptr, captures_of(match)};
    }
  }
  return {};
}

std::string_view path_of_target(std::string_view target) { return target.substr(0, target.find('?')); }

std::string percent_decoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The decoder needs two characters after "%": "%41" becomes "A", while "%4" or "%zz" stays as
    // written.
    if (text[at] == '%' && at + 2 < text.size()) {
      int high = hex_digit(text[at + 1]);
      int low = hex_digit(text[at + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        at += 2;
        continue;
      }
    }
    decoded += text[at];
  }
  return decoded;
}

}  // namespace rirederud::devservice
