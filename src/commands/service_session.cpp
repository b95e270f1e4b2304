/*
 * Builds a service session by loading the key file first. Only when that succeeds are the service
 * access and the HTTP client created, so a session without a key holds neither.
 */
#include "commands/service_session.h"

#include "commands/key_access.h"
#include "commands/report.h"
#include "term/escaped_text.h"

namespace rirederud::commands {

ServiceSession::ServiceSession(Context& context) : context_(context) {
  auto config = load_key_file(context);
  if (!config) return;
  access_ = service::ServiceAccess{context.build.api_base_url, std::move(config->api_key)};
  client_.emplace(context.env);
}

void ServiceSession::print_call_failure(const Error& error) {
  context_.out << "\tError calling out to service " << term::escape_controls(error.message) << "\n";
  report_detail(context_, error);
}

}  // namespace rirederud::commands
