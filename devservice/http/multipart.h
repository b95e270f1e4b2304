#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace rirederud::devservice {

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  // Empty when the part is not a file.
  std::string filename;
  // Empty when the part names none.
  std::string content_type;
  std::string content;
};

// The first part called `name` of a multipart/form-data body sent with the
// Content-Type `content_type`, or an empty optional when no part has that
// name. An error when the Content-Type is not a multipart form with a
// boundary or when the body is not well formed.
Result<std::optional<FormPart>> multipart_form_part(std::string_view content_type, std::string_view body,
                                                    std::string_view name);

}  // namespace rirederud::devservice
