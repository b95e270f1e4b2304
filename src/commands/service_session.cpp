#include "commands/service_session.h"

#include "commands/key_access.h"
#include "commands/report.h"
#include "term/escaped_text.h"

namespace rirederud::commands {

std::string key_refusal_hint(const Context& context, long status) {
  if (status != 401 && status != 403) return {};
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

void report_unused_reply(Context& context, long status, const std::string& description) {
  report_error(context, term::escape_controls(description) + key_refusal_hint(context, status));
}

ServiceSession::ServiceSession(Context& context) : context_(context) {
  auto config = load_key_file(context);
  if (!config) return;
  access_ = service::ServiceAccess{context.build.api_base_url, std::move(config->api_key)};
  client_.emplace(context.env);
  // The key as sent, and as it would look once escaped for printing.
  const std::vector<std::string> forms{access_->api_key, term::escape_controls(access_->api_key)};
  redacted_out_.emplace(context.out, forms);
  redacted_err_.emplace(context.err, forms);
}

void ServiceSession::print_call_failure(const Error& error) {
  context_.out << "\tError calling out to service " << term::escape_controls(error.message) << "\n";
  report_detail(context_, error);
}

}  // namespace rirederud::commands
