/*
 * Implements the HTTP client over a module loaded at run time through the capability registry. The
 * constructor reads the trusted certificates, loads the module and opens a connection; if either
 * step fails it records the cause, so construction itself never fails and each send reports that
 * cause. Also provides header lookup on replies, address splitting through the same module, and
 * percent-encoding of path segments and query strings.
 */
#include "service/http_client.h"

#include <algorithm>
#include <cctype>

#include "capability/capability.h"
#include "core/ascii_text.h"
#include "core/trusted_certificates.h"

namespace rirederud::service {

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& header : headers) {
    // The first match wins; a later header of the same name is never returned.
    if (equal_ignoring_ascii_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

namespace {

Result<const HttpModule*> http_module() {
  auto module = capability::provide(capability::Capability::http);
  if (!module) return module.error();
  // The cast depends on the registry giving an HttpModule for the http capability.
  return static_cast<const HttpModule*>(*module);
}

}  // namespace

HttpClient::HttpClient(const Environment& environment, HttpClientSettings settings) {
  auto trusted = trusted_certificates_from(environment);
  if (!trusted) {
    // connection_ stays empty, so every send fails with this stored cause.
    unavailable_ = trusted.error();
    return;
  }
  auto module = http_module();
  if (!module) {
    unavailable_ = module.error();
    return;
  }
  connection_ = (*module)->open(environment, settings, *trusted);
}

HttpClient::~HttpClient() = default;

Result<Response> HttpClient::send(const Request& request) {
  if (!connection_) {
    // A POST that cannot be made fails as `Post "<url>": <cause>`, the same form the client
    // promises for other failures.
    return make_error(method_as_word(request.method) + " \"" + request.url + "\": " + unavailable_.message);
  }
  return connection_->send(request);
}

Result<AddressParts> split_address(const std::string& address) {
  auto module = http_module();
  if (!module) return module.error();
  return (*module)->split_address(address);
}

namespace {

bool is_unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

void append_percent(std::string& out, unsigned char c) {
  constexpr const char* digits = "0123456789ABCDEF";
  out += '%';
  // The high four bits come first, then the low four: a space (0x20) gives "%20", '/' gives "%2F".
  out += digits[c >> 4];
  out += digits[c & 0x0F];
}

}  // namespace

std::string encode_path_segment(std::string_view segment) {
  std::string out;
  for (unsigned char c : segment) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

std::string encode_query(std::vector<std::pair<std::string, std::string>> parameters) {
  // A stable sort keeps the values of a repeated name in their given order; the parameters are
  // taken by value, so the caller's vector is untouched.
  std::stable_sort(parameters.begin(), parameters.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  auto encode = [](std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
      if (is_unreserved(c)) {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        // Only query values turn a space into '+'; a path segment encodes it as "%20".
        out += '+';
      } else {
        append_percent(out, c);
      }
    }
    return out;
  };
  std::string query;
  for (const auto& [name, value] : parameters) {
    // Pairs are joined by '&'; an empty list gives an empty string.
    if (!query.empty()) query += '&';
    query += encode(name) + "=" + encode(value);
  }
  return query;
}

}  // namespace rirederud::service
