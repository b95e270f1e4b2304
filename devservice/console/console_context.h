#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "devservice/console/sessions.h"
#include "devservice/http/message.h"
#include "devservice/platform/function_activity.h"
#include "devservice/platform/gateway.h"
#include "devservice/state/store.h"

namespace rirederud::devservice {

// What the console's pages read.
struct ConsoleContext {
  Store& store;
  Gateway& gateway;
  const FunctionActivity& activity;
  ConsoleSessions& sessions;
  std::function<std::chrono::system_clock::time_point()> clock;
  // The service's own address ("http://127.0.0.1:PORT"), known once it listens.
  std::function<std::string()> service_url;
};

// One request of a signed-in browser.
struct ConsoleRequest {
  const Request& request;
  ConsoleSession session;
  // The value of a form field of the request's body; empty when missing.
  std::string field(const std::string& name) const;
};

}  // namespace rirederud::devservice
