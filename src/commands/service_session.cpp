#include "commands/service_session.h"

#include "commands/key_access.h"
#include "commands/report.h"
#include "term/escaped_text.h"

namespace rirederud::commands {
namespace {

std::string refused_key_hint(const Context& context, long status) {
  const bool from_environment = key_comes_from_environment(context);
  const std::string source = from_environment ? std::string(api_key_variable) : "the key file";
  if (status == 403) {
    return "; the service refused the API key from " + source +
           " for this request: it may be revoked or lack the permission";
  }
  if (from_environment)
    return "; the service did not accept the API key from " + source + ": set a valid one";
  return "; the service did not accept the API key from " + source + ": store a valid one with `" +
         context.program_name + " secret`";
}

}  // namespace

void report_unused_reply(Context& context, long status, const std::string& description) {
  std::string line = term::escape_controls(description);
  if (status == 401 || status == 403) line += refused_key_hint(context, status);
  report_error(context, line);
}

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
