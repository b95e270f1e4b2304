/*
 * Reads, checks and applies the browser origins that a function's requirement allows.
 * origins_in_spec validates the list in a spec, with_origins splices it into requirement JSON, and
 * of_requirement reads it back from that JSON. answer_pre_check and add_answer_headers then give
 * CORS headers only to an origin equal to a listed one.
 */
#include "devservice/platform/browser_access.h"

#include <algorithm>

#include "core/ascii_text.h"
#include "json/record.h"
#include "json/value.h"

namespace rirederud::devservice {

namespace {

// This JSON shape is shared by decoding a requirement and by encoding the spliced list as
// {"browserOrigins":[...]}.
struct BrowserOrigins {
  std::optional<std::vector<std::string>> origins;

  static constexpr auto json_fields() {
    return std::tuple{json::field("browserOrigins", &BrowserOrigins::origins)};
  }
};

bool is_origin(std::string_view origin) {
  std::string_view rest;
  if (origin.starts_with("http://")) {
    rest = origin.substr(7);
  } else if (origin.starts_with("https://")) {
    rest = origin.substr(8);
  } else {
    return false;
  }
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == ':' || c == '[' || c == ']';
  });
}

constexpr std::string_view any_method = "GET, POST, PUT, PATCH, DELETE";

// Limits the echoed request header names to plain token characters, so nothing else reaches a
// reply header.
bool is_token_list(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ',' || c == ' ';
  });
}

}  // namespace

BrowserAccess BrowserAccess::of_requirement(std::string_view requirement_json) {
  BrowserAccess access;
  if (requirement_json.empty()) return access;
  auto decoded = json::decode<BrowserOrigins>(requirement_json);
  // A requirement that does not decode, or lacks the field, leaves the list empty, so no origin is
  // allowed.
  if (decoded && decoded->origins) access.origins_ = std::move(*decoded->origins);
  return access;
}

Result<std::vector<std::string>> BrowserAccess::origins_in_spec(std::string_view spec_text) {
  const std::string wrong_shape = "browserOrigins must be a list of origins such as http://localhost:5173";
  auto spec = json::parse(spec_text);
  // An unparseable spec yields no origins rather than an error.
  if (!spec) return std::vector<std::string>{};
  const json::Value* requirements = spec->find("requirements");
  const json::Value* listed = requirements ? requirements->find("browserOrigins") : nullptr;
  if (!listed || listed->kind == json::Value::Kind::null) return std::vector<std::string>{};
  if (listed->kind != json::Value::Kind::array) return make_error(wrong_shape);
  std::vector<std::string> origins;
  for (const auto& origin : listed->elements) {
    if (origin.kind != json::Value::Kind::string) return make_error(wrong_shape);
    if (!is_origin(origin.text)) {
      return make_error("browserOrigins: \"" + origin.text +
                        "\" is not an origin such as http://localhost:5173");
    }
    origins.push_back(origin.text);
  }
  return origins;
}

std::string BrowserAccess::with_origins(std::string requirement_json,
                                        const std::vector<std::string>& origins) {
  // When there is nothing to add, or the text cannot be an object ending in "}", it is returned
  // unchanged.
  if (origins.empty() || requirement_json.size() < 2 || requirement_json.back() != '}')
    return requirement_json;
  std::string listed = json::encode(BrowserOrigins{origins});
  requirement_json.pop_back();
  bool empty_object = requirement_json.find_first_not_of(" \t\n\r{") == std::string::npos;
  // For example, {"a":1} loses its "}", gains a comma, then gets the encoded list without its "{",
  // giving {"a":1,"browserOrigins":[...]}. For {} the comma is left out.
  return requirement_json + (empty_object ? "" : ",") + listed.substr(1);
}

bool BrowserAccess::allows(std::string_view origin) const {
  // An empty origin is refused even if the stored list held an empty entry.
  return !origin.empty() && std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

std::optional<Response> BrowserAccess::answer_pre_check(const Request& request,
                                                        std::string_view request_type) const {
  auto origin = request.header("Origin");
  auto method = request.header("Access-Control-Request-Method");
  // Anything that is not a complete pre-check from a listed origin falls through to ordinary
  // handling.
  if (request.method != "OPTIONS" || method.empty() || !allows(origin)) return std::nullopt;
  // A function with a single method answers only pre-checks asking for that method, compared
  // ignoring case.
  if (!request_type.empty() && !equal_ignoring_ascii_case(request_type, method)) return std::nullopt;
  Response response;
  response.status = 204;
  response.set_header("Access-Control-Allow-Origin", origin);
  response.set_header("Access-Control-Allow-Methods",
                      request_type.empty() ? std::string(any_method) : std::string(request_type));
  auto asked_headers = request.header("Access-Control-Request-Headers");
  if (!asked_headers.empty() && is_token_list(asked_headers)) {
    response.set_header("Access-Control-Allow-Headers", asked_headers);
  }
  // Browsers may reuse this answer for 600 seconds, and Vary: Origin keeps caches from serving it
  // to another origin.
  response.set_header("Access-Control-Max-Age", "600");
  response.set_header("Vary", "Origin");
  return response;
}

void BrowserAccess::add_answer_headers(const Request& request, Headers& headers) const {
  auto origin = request.header("Origin");
  if (!allows(origin)) return;
  headers.set("Access-Control-Allow-Origin", origin);
  headers.set("Vary", "Origin");
}

}  // namespace rirederud::devservice
