#pragma once

#include <optional>
#include <string>

#include "devservice/http/message.h"

namespace rirederud::devservice {

// Why a message's header fields cannot be passed on safely: a value with CR,
// LF or NUL in it, more than one Content-Length, or a Content-Length beside a
// Transfer-Encoding. None when they are sound.
std::optional<std::string> framing_problem(const Headers& headers);

}  // namespace rirederud::devservice
