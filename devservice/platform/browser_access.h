#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "devservice/http/message.h"

namespace rirederud::devservice {

// Which web pages may call a function from a browser: the exact origins its
// requirement lists under "browserOrigins" ("http://localhost:5173"). No
// wildcard: a function is opened to each page by name.
class BrowserAccess {
 public:
  static BrowserAccess of_requirement(std::string_view requirement_json);
  // The origins a spec's requirements list, checked: each must be
  // "http://" or "https://" and a host, with an optional port and nothing else.
  static Result<std::vector<std::string>> origins_in_spec(std::string_view spec_text);
  // The requirement's JSON object with the origins added to it.
  static std::string with_origins(std::string requirement_json, const std::vector<std::string>& origins);

  bool allows(std::string_view origin) const;
  // The answer to a browser's pre-check (OPTIONS with Origin and
  // Access-Control-Request-Method), or none when it is not allowed and the
  // call goes on as any other. `request_type` is the function's one method,
  // or "" when it takes any.
  std::optional<Response> answer_pre_check(const Request& request, std::string_view request_type) const;
  // The headers that let the page read the answer.
  void add_answer_headers(const Request& request, Headers& headers) const;

 private:
  std::vector<std::string> origins_;
};

}  // namespace rirederud::devservice
