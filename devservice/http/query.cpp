/*
 * Extracts one named parameter from the query of a request target, and leaves the decoding and
 * name matching to form_value.
 */
#include "devservice/http/query.h"

#include "devservice/http/form.h"

namespace rirederud::devservice {

std::optional<std::string> query_value(std::string_view target, std::string_view name) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  // A fragment ends the query, so "/p?a=1#x" reads a as "1".
  if (auto fragment = query.find('#'); fragment != std::string_view::npos) query = query.substr(0, fragment);
  return form_value(query, name);
}

}  // namespace rirederud::devservice
