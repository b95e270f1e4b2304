#pragma once

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/fields.hpp>
#include <string>

#include "devservice/http/message.h"

namespace rirederud::devservice {

inline std::string text_of(boost::beast::string_view view) { return {view.data(), view.size()}; }

// The fields of a parsed head, in the order they came.
inline Headers headers_of(const boost::beast::http::fields& fields) {
  Headers headers;
  for (const auto& field : fields) headers.add(text_of(field.name_string()), text_of(field.value()));
  return headers;
}

}  // namespace rirederud::devservice
