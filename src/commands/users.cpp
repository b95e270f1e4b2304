/*
 * User commands built on a service session. Creating a user posts a JSON request and shows the
 * password from the reply. Listing streams each user from the reply straight into a table, which
 * is printed once the call succeeds. Deleting is refused outright, with no call made. Text from
 * the reply is escaped before display, but tabs and line breaks are kept inside table cells.
 */
#include "commands/users.h"

#include "commands/report.h"
#include "commands/service_session.h"
#include "service/records/users.h"
#include "term/dates.h"
#include "term/escaped_text.h"
#include "term/table.h"

namespace rirederud::commands {
namespace {

// Table cells keep the tabs and line breaks the table lays out.
constexpr std::string_view kCellLayout = "\t\r\n";

// An empty time gives an empty timestamp cell. Text that does not parse as RFC 3339 is shown as
// escaped text rather than dropped.
term::TableCell time_cell(const json::DateTime& time) {
  if (time.text.empty()) return term::Timestamp{};
  auto parsed = term::parse_rfc3339(time.text);
  if (!parsed) return term::escape_controls(time.text, kCellLayout);
  return *parsed;
}

// The user listing, each user going into the table as it is read.
struct UserRows {
  json::Streamed<service::UserDetails> entities;

  static constexpr auto json_fields() { return std::tuple{json::field("entities", &UserRows::entities)}; }
};

}  // namespace

ExitStatus create_user(Context& context, const CreateUserOptions& options) {
  ServiceSession session(context);
  if (!session) return ExitStatus::failed;
  const service::UserRequest request{"user", options.name, options.email};
  // Flushed so the line appears before the request is sent.
  context.out << "Creating user: " << options.email << "\n" << std::flush;
  service::UserResponse created;
  if (!session.fetch({"POST", api::users_path, {}, service::json_body(json::encode(request))}, 201,
                     "\tAn error happened when attempting to create a user!\n", created)) {
    return ExitStatus::failed;
  }
  context.out << "\tUser created, password set too: " << term::escape_controls(created.password)
              << "\n\tYou cannot get this password again, please note it down.\n";
  return ExitStatus::ok;
}

ExitStatus list_users(Context& context) {
  ServiceSession session(context);
  if (!session) return ExitStatus::failed;
  term::Table table({"Name", "Email", "Created At", "Updated At"});
  // The callback runs once per user as the reply is decoded, so rows are added during fetch
  // itself; returning a success Status lets decoding continue.
  UserRows listing{{[&](service::UserDetails&& user) {
    table.add_row({term::escape_controls(user.name, kCellLayout),
                   term::escape_controls(user.email, kCellLayout), time_cell(user.created_at),
                   time_cell(user.updated_at)});
    return Status{};
  }}};
  if (!session.fetch({"GET", api::users_path}, 200, "\tAn error happened when attempting to list users!\n",
                     listing)) {
    return ExitStatus::failed;
  }
  // Reached only after fetch succeeds; when a call fails, any rows already added are never
  // printed.
  table.print(context.out, context.color_allowed);
  return ExitStatus::ok;
}

ExitStatus delete_user(Context& context, const DeleteUserOptions& options) {
  context.out << "Deleting user: " << options.email << " \n";
  report_error(context, "deleting users is not supported by this client; nothing was deleted");
  return ExitStatus::failed;
}

}  // namespace rirederud::commands
