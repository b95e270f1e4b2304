/*
 * Answers the token, user creation and user listing calls. Each handler either writes a JSON body
 * through send_json or writes an error reply. Failures of the store or of the random source become
 * 500 replies through send_internal_error.
 */
#include "core/random.h"
#include "core/timestamps.h"
#include "devservice/api/handlers.h"
#include "devservice/api/wire.h"
#include "devservice/http/replies.h"

namespace rirederud::devservice {

namespace {

constexpr auto token_lifetime = std::chrono::hours(1);

}  // namespace

std::string ApiContext::now_text() const { return rfc3339_utc(clock()); }

void send_internal_error(Response& response, const Error& error) {
  send_error(response, 500, "internal error: " + error.message);
}

void answer_token(const ApiContext& api, const ApiCall&, Response& response) {
  // A token is 20 random units rendered as hex, prefixed with "dev.", and expires one hour after
  // the service clock's current time.
  auto token = random_hex(20);
  if (!token) return send_internal_error(response, token.error());
  send_json(response, 200, token_body("dev." + *token, rfc3339_utc(api.clock() + token_lifetime)));
}

void create_user(const ApiContext& api, const ApiCall& call, Response& response) {
  auto user = decode_user_request(call.request.body);
  if (!user) return send_error(response, 400, "malformed user request: " + user.error().message);
  // The checks run in order: type, then that both fields are non-empty, then that the email
  // contains an '@'. The first failure decides the 400 message.
  if (user->type != "user") return send_error(response, 400, "type must be \"user\"");
  if (user->name.empty() || user->email.empty())
    return send_error(response, 400, "name and email must be set");
  if (user->email.find('@') == std::string::npos)
    return send_error(response, 400, "email is not an e-mail address");
  auto password = api.store.create_user(call.account, user->name, user->email, api.now_text());
  if (!password) return send_internal_error(response, password.error());
  // The store's result has two layers: an outer failure means the store broke, and an empty inner
  // value means the email is already taken. Otherwise the new password goes back in the 201 body.
  if (!*password) return send_error(response, 409, "a user with this email already exists");
  send_json(response, 201, user_created_body(**password));
}

void list_users(const ApiContext& api, const ApiCall& call, Response& response) {
  auto users = api.store.users(call.account);
  if (!users) return send_internal_error(response, users.error());
  send_json(response, 200, users_body(*users));
}

}  // namespace rirederud::devservice
