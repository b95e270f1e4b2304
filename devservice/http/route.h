#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "devservice/http/message.h"

namespace rirederud::devservice {

// Answers a request whose body has been read whole. Runs on a thread of its
// own, so it may wait on the store or a build.
using RequestHandler = std::function<void(const Request&, Response&)>;
// Looks at a request before its body is read (its body is still empty); a
// reply turns the request away without reading the body.
using RequestAdmission = std::function<std::optional<Response>(const Request&)>;

struct Route {
  std::string method;
  // A regular expression the whole percent-decoded path must match; its
  // groups become the request's matches.
  std::string pattern;
  RequestHandler handler;
  // A larger body is refused with 413 while it is read.
  std::size_t body_limit = 1024 * 1024;
  RequestAdmission admit;
};

}  // namespace rirederud::devservice
