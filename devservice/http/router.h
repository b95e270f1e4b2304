#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/http/exchange.h"
#include "devservice/http/route.h"

namespace rirederud::devservice {

// Finds the route of a request: stream routes by the undecoded path whatever
// the method, then the other routes by method and decoded path in their order.
// HEAD finds the GET routes.
class Router {
 public:
  Router(std::vector<Route> routes, std::vector<StreamRoute> streams);

  struct Found {
    const Route* route = nullptr;
    const StreamRoute* stream = nullptr;
    std::vector<std::string> matches;
  };
  Found find(std::string_view method, const std::string& raw_path, const std::string& decoded_path) const;

 private:
  std::vector<Route> routes_;
  std::vector<std::regex> route_patterns_;
  std::vector<StreamRoute> streams_;
  std::vector<std::regex> stream_patterns_;
};

// The path of a request target, without its query.
std::string_view path_of_target(std::string_view target);
// %XX sequences decoded; anything else, malformed sequences included, kept.
std::string percent_decoded(std::string_view text);

}  // namespace rirederud::devservice
