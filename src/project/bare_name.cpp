/*
 * Rejects a name that is empty, is "." or "..", or contains "/" or NUL, in that order, with a
 * message that starts with `what` and quotes the name.
 */
#include "project/bare_name.h"

#include <string>

namespace rirederud::project {

Status check_bare_name(std::string_view name, std::string_view what) {
  const std::string shown = "\"" + std::string(name) + "\"";
  if (name.empty()) return make_error(std::string(what) + " is empty");
  if (name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return make_error(std::string(what) + " " + shown +
                      " is not a bare name (one without \"/\", other than \".\" and \"..\")");
  }
  if (name.find('\0') != std::string_view::npos)
    return make_error(std::string(what) + " " + shown + " may not contain a NUL character");
  return {};
}

}  // namespace rirederud::project
