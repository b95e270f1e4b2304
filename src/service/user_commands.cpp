/*
 * Carries out the user commands against the service's entity endpoint. Each command loads the API
 * key file, sends one request through call_service, prints the result and returns an exit status.
 * A failure of the call itself is reported by print_call_failure. An unexpected HTTP status gets a
 * fixed message instead.
 */
#include "service/user_commands.h"

#include "credentials/key_access.h"
#include "service/records/users.h"
#include "service/service_call.h"
#include "term/dates.h"
#include "term/table.h"

namespace rirederud::service {
namespace {

constexpr const char* entity_path = "/core-service/v1/entity";

// An empty time becomes the zero Timestamp, which stands for a missing time. Text that is not RFC
// 3339 is shown as it came, so one bad field does not fail the whole listing.
term::TableCell time_cell(const json::DateTime& time) {
  if (time.text.empty()) return term::Timestamp{};
  auto parsed = term::parse_rfc3339(time.text);
  if (!parsed) return time.text;
  return *parsed;
}

}  // namespace

ExitStatus create_user(Context& context, const CreateUserOptions& options) {
  auto config = credentials::load_key_file(context);
  if (!config) return ExitStatus::failed;

  const UserRequest request{"user", options.name, options.email};
  // Flushed so that this line appears before the request is sent.
  context.out << "Creating user: " << options.email << "\n" << std::flush;

  HttpClient client(context.env);
  UserResponse created;
  auto status = call_service(client, context, config->api_key,
                             {"POST", entity_path, {}, json::encode(request)}, created);
  if (!status) {
    print_call_failure(context, status.error());
    return ExitStatus::failed;
  }
  // Only 201 counts as created; any other status, even another 2xx, is reported as a failure.
  if (*status != 201) {
    context.out << "\tAn error happened when attempting to create a user!\n";
    return ExitStatus::failed;
  }
  // The password comes from the creation response and is only printed here; nothing in this
  // function stores it.
  context.out << "\tUser created, password set too: " << created.password
              << "\n\tYou cannot get this password again, please note it down.\n";
  return ExitStatus::ok;
}

ExitStatus list_users(Context& context) {
  auto config = credentials::load_key_file(context);
  if (!config) return ExitStatus::failed;

  HttpClient client(context.env);
  Entity listing;
  auto status = call_service(client, context, config->api_key, {"GET", entity_path}, listing);
  if (!status) {
    print_call_failure(context, status.error());
    return ExitStatus::failed;
  }
  if (*status != 200) {
    context.out << "\tAn error happened when attempting to list users!\n";
    return ExitStatus::failed;
  }
  std::vector<term::TableRow> rows;
  rows.reserve(listing.entities.size());
  // Name and email are moved out of each entity, so the list holds moved-from strings afterwards
  // and is cleared rather than reused.
  for (auto& user : listing.entities) {
    rows.push_back({std::move(user.name), std::move(user.email), time_cell(user.created_at),
                    time_cell(user.updated_at)});
  }
  listing.entities.clear();
  listing.entities.shrink_to_fit();
  term::render_table(context.out, {"Name", "Email", "Created At", "Updated At"}, rows);
  return ExitStatus::ok;
}

// Makes no request: it prints the target, reports on standard error that deletion is not
// supported, and always returns failed.
ExitStatus delete_user(Context& context, const DeleteUserOptions& options) {
  context.out << "Deleting user: " << options.email << " \n";
  context.err << context.program_name
              << ": deleting users is not supported by this client; nothing was deleted\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::service
