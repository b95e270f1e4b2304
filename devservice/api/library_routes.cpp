/*
 * Answers the library calls: the listing, one item, the name check and the bad-build listing and
 * removal. Each handler asks the store for the caller's account and encodes the result, mapping
 * store failures to 500 and absent items to 404.
 */
#include "devservice/api/handlers.h"
#include "devservice/api/wire.h"
#include "devservice/http/query.h"
#include "devservice/http/replies.h"

namespace rirederud::devservice {

void list_library(const ApiContext& api, const ApiCall& call, Response& response) {
  (void)api.flush_usage();
  auto items = api.store.library(call.account);
  if (!items) return send_internal_error(response, items.error());
  auto bad_builds = api.store.bad_builds(call.account);
  if (!bad_builds) return send_internal_error(response, bad_builds.error());
  send_json(response, 200, library_body(*items, *bad_builds));
}

void show_library_item(const ApiContext& api, const ApiCall& call, Response& response) {
  const std::string name = call.request.matches[1];
  auto details = api.store.library_item(call.account, name);
  if (!details) return send_internal_error(response, details.error());
  if (!*details) return send_error(response, 404, "no library item named " + name);
  send_json(response, 200, library_item_body(**details));
}

void check_function_exists(const ApiContext& api, const ApiCall& call, Response& response) {
  // A missing parameter and an empty one both get the 400 reply.
  auto name = query_value(call.request.target, "name");
  if (!name || name->empty()) return send_error(response, 400, "the query parameter name is required");
  // This check is not scoped to the caller's account, so names held by any account count.
  auto exists = api.store.function_exists(*name);
  if (!exists) return send_internal_error(response, exists.error());
  send_json(response, 200, exists_body(*name, *exists));
}

void list_bad_builds(const ApiContext& api, const ApiCall& call, Response& response) {
  auto bad_builds = api.store.bad_builds(call.account);
  if (!bad_builds) return send_internal_error(response, bad_builds.error());
  send_json(response, 200, bad_builds_body(*bad_builds));
}

void remove_bad_build(const ApiContext& api, const ApiCall& call, Response& response) {
  auto id = query_value(call.request.target, "id");
  if (!id || id->empty()) return send_error(response, 400, "the query parameter id is required");
  auto removed = api.store.remove_bad_build(call.account, *id);
  if (!removed) return send_internal_error(response, removed.error());
  // An empty inner result means no bad build with this id exists for this account.
  if (!*removed) return send_error(response, 404, "no bad build with this id");
  send_json(response, 200, bad_build_clean_body(**removed));
}

}  // namespace rirederud::devservice
