#pragma once

#include <string>
#include <tuple>

#include "json/record.h"

namespace rirederud::service {

// Reply of the token check; the expiry is shown as received.
struct TokenResponse {
  std::string token;
  std::string expiry;

  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("token", &TokenResponse::token), field("expiry", &TokenResponse::expiry)};
  }
};

}  // namespace rirederud::service
