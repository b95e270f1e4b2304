/*
 * Fetches a token through a service session and prints its value and expiry, escaping control
 * characters because they come from the reply. A missing key, a failed call or a status other than
 * 200 returns failed.
 */
#include "commands/token.h"

#include "commands/service_session.h"
#include "service/records/token.h"
#include "term/escaped_text.h"

namespace rirederud::commands {

ExitStatus get_token(Context& context) {
  ServiceSession session(context);
  if (!session) return ExitStatus::failed;
  service::TokenResponse token;
  if (!session.fetch({"GET", api::token_path}, 200, "\tAn error happened when attempting to get token!\n",
                     token)) {
    return ExitStatus::failed;
  }
  context.out << "Token details:\n\n"
              << "Token:\n"
              << term::escape_controls(token.token) << "\n\n"
              << "Expiry: " << term::escape_controls(token.expiry) << "\n";
  return ExitStatus::ok;
}

}  // namespace rirederud::commands
