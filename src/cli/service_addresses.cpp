/*
 * Overrides the build's service addresses from environment variables. addresses_for_run walks the
 * address_variables table; for each variable that is set, check_address validates the value by its
 * kind, and the value is then written through the table's member pointer into a copy of the build
 * settings. Web addresses go through check_web_address; repository addresses also accept local
 * paths.
 */
#include "cli/service_addresses.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "service/http_client.h"

namespace rirederud::cli {
namespace {

enum class AddressKind { web, repository };

struct AddressVariable {
  const char* name;
  // Member pointer into BuildSettings, so one loop can write any of the three addresses.
  std::string BuildSettings::*field;
  AddressKind kind;
};

constexpr std::array<AddressVariable, 3> address_variables{{
    {"RIREDERUD_API_URL", &BuildSettings::api_base_url, AddressKind::web},
    {"RIREDERUD_CONSOLE_URL", &BuildSettings::console_base_url, AddressKind::web},
    {"RIREDERUD_TEMPLATES_URL", &BuildSettings::templates_repo_url, AddressKind::repository},
}};

bool is_loopback_host(std::string host) {
  // Host names compare without case; the C library's locale plays no part.
  std::ranges::transform(host, host.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8: a dotted quad whose first part is 127.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

Status check_web_address(const char* variable, const std::string& address) {
  auto parts = service::split_address(address);
  if (!parts) return parts.error();
  const std::string& scheme = parts->scheme;
  if (scheme != "https" && scheme != "http") {
    return make_error(std::string(variable) + " is not an https:// address");
  }
  if (!parts->query.empty() || !parts->fragment.empty()) {
    return make_error(std::string(variable) + " must not hold a query or fragment (\"?\" or \"#\")");
  }
  const std::string& host = parts->host;
  if (scheme == "http" && !is_loopback_host(host)) {
    return make_error(std::string(variable) +
                      ": plain http:// is only allowed for a loopback host (localhost, " +
                      "127.0.0.1, [::1]), not for " + host + "; use https://");
  }
  return {};
}

Status check_address(const AddressVariable& variable, const std::string& address) {
  if (variable.kind == AddressKind::repository &&
      (address.starts_with("/") || address.starts_with("file://"))) {
    return {};
  }
  auto checked = check_web_address(variable.name, address);
  if (!checked && variable.kind == AddressKind::repository && !address.starts_with("http")) {
    return make_error(std::string(variable.name) +
                      " is neither an https:// address, a file:// address nor an absolute path");
  }
  return checked;
}

}  // namespace

Result<BuildSettings> addresses_for_run(const BuildSettings& build, const Environment& environment) {
  BuildSettings addresses = build;
  for (const auto& variable : address_variables) {
    std::string address = environment.value_or_empty(variable.name);
    // An empty value counts as unset and keeps the build's address; the first invalid value fails
    // the whole call.
    if (address.empty()) continue;
    auto checked = check_address(variable, address);
    if (!checked) return checked.error();
    if (variable.kind == AddressKind::web) {
      while (address.ends_with('/')) address.pop_back();
    }
    addresses.*variable.field = std::move(address);
  }
  return addresses;
}

}  // namespace rirederud::cli
