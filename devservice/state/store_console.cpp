/*
 * Produces the console's read-only views of one account: its functions, one function, a function's
 * builds and the account row. Each public method takes the lock, then runs its query.
 * account_functions and account_function share functions_where, which extends one query that gives
 * a row per function, with the latest version's sizes packed into text that split_sizes unpacks. A
 * version with no builds row reads as 'ready' in every query here.
 */
#include "devservice/state/store.h"

namespace rirederud::devservice {

namespace {

// One row per function: its latest version and that version's build, the
// newest version that built, and the latest version's sizes as "size:id,...".
constexpr const char* function_columns = R"(
  SELECT i.name, i.function_id, i.description, v.version, v.release_date,
         COALESCE(b.state, 'ready'),
         COALESCE((SELECT MAX(ok.version) FROM versions ok LEFT JOIN builds okb ON okb.version_id = ok.id
                   WHERE ok.item_id = i.id AND COALESCE(okb.state, 'ready') = 'ready'), 0),
         COALESCE((SELECT group_concat(s.size || ':' || s.function_id, ',') FROM sizes s
                   WHERE s.version_id = v.id), '')
  FROM items i
  JOIN versions v ON v.item_id = i.id AND v.version = (SELECT MAX(version) FROM versions WHERE item_id = i.id)
  LEFT JOIN builds b ON b.version_id = v.id
  WHERE i.account_id = ?)";

// Unpacks "size:id,size:id". For example, "small:f1,large:f2" gives {small, f1} and {large, f2}.
// An entry without a colon is dropped, only the first colon splits, and empty text gives no sizes.
std::vector<SizeRow> split_sizes(const std::string& text) {
  std::vector<SizeRow> sizes;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    auto entry = text.substr(start, end - start);
    auto colon = entry.find(':');
    if (colon != std::string::npos) sizes.push_back({entry.substr(0, colon), entry.substr(colon + 1)});
    // Steps past the comma. After the last entry, start passes the end and the loop stops, so a
    // trailing comma adds no empty entry.
    start = end + 1;
  }
  return sizes;
}

}  // namespace

// The condition is pasted after "WHERE i.account_id = ?", so it must begin with " AND" and may use
// ?2. The account binds as 1, and the value binds only when a condition is given, so an empty
// condition lists every function. The caller holds the lock.
Result<std::vector<FunctionSummary>> Store::functions_where(AccountId account, const std::string& condition,
                                                            const std::string& value) {
  auto statement = database_.prepare(std::string(function_columns) + condition + " ORDER BY i.name");
  if (!statement) return statement.error();
  statement->bind(1, account);
  if (!condition.empty()) statement->bind(2, value);
  std::vector<FunctionSummary> functions;
  while (statement->step()) {
    functions.push_back({statement->text(0), statement->text(1), statement->text(2), statement->integer(3),
                         statement->text(4), statement->text(5), statement->integer(6),
                         split_sizes(statement->text(7))});
  }
  // step returns false both at the end and on failure, so the error is checked only after the
  // loop.
  if (statement->error()) return *statement->error();
  return functions;
}

Result<std::vector<FunctionSummary>> Store::account_functions(AccountId account) {
  std::lock_guard guard(*lock_);
  return functions_where(account, "", "");
}

Result<std::optional<FunctionSummary>> Store::account_function(AccountId account,
                                                               const std::string& name_or_id) {
  std::lock_guard guard(*lock_);
  // Both ?2 take the one bound value. A name matching one function and an id matching another give
  // two rows, and the first by name wins.
  auto found = functions_where(account, " AND (i.name = ?2 OR i.function_id = ?2)", name_or_id);
  if (!found) return found.error();
  // No match is an empty optional, not an error.
  if (found->empty()) return std::optional<FunctionSummary>{};
  return std::optional<FunctionSummary>{std::move(found->front())};
}

// Filtering by account too means another account's function id gives an empty list. Every version
// appears, newest first, with empty id and output when it has no builds row.
Result<std::vector<BuildRow>> Store::builds_of(AccountId account, const std::string& function_id) {
  std::lock_guard guard(*lock_);
  auto statement = database_.prepare(
      "SELECT v.version, v.release_date, COALESCE(b.state, 'ready'), COALESCE(b.bad_build_id, ''), "
      "COALESCE(b.error_output, '') FROM items i JOIN versions v ON v.item_id = i.id "
      "LEFT JOIN builds b ON b.version_id = v.id WHERE i.account_id = ? AND i.function_id = ? "
      "ORDER BY v.version DESC");
  if (!statement) return statement.error();
  statement->bind(1, account).bind(2, function_id);
  std::vector<BuildRow> builds;
  while (statement->step()) {
    builds.push_back({statement->integer(0), statement->text(1), statement->text(2), statement->text(3),
                      statement->text(4)});
  }
  if (statement->error()) return *statement->error();
  return builds;
}

Result<AccountRow> Store::account(AccountId account) {
  std::lock_guard guard(*lock_);
  auto statement = database_.prepare("SELECT name, api_key FROM accounts WHERE id = ?");
  if (!statement) return statement.error();
  statement->bind(1, account);
  // No row and no error means the id is unknown, reported as an error rather than an empty row.
  if (!statement->step()) {
    if (statement->error()) return *statement->error();
    return make_error("no such account");
  }
  return AccountRow{statement->text(0), statement->text(1)};
}

}  // namespace rirederud::devservice
