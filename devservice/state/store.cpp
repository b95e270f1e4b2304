/*
 * Keeps the service's state in an SQL database: accounts, users, library items with their versions
 * and sizes, builds, failed builds and usage counts. Each public `Store` method takes the lock
 * behind `lock_`. The helpers `versions_of`, `fill_usage` and the `_locked` variants expect the
 * caller to hold it already. Data flows through `open`, which applies the schema, and then
 * `seed_library` for the shared items with no account. Next, `release` adds an item or a version
 * along with a build in the building state and one size per deployment size. After that,
 * `poll_operation` reports on that build, and `finish_build` marks it ready or failed. Finally,
 * `serving_versions` picks each item's newest ready version. Multi-statement writes run inside
 * `Transaction`.
 */
#include "devservice/state/store.h"

#include <array>
#include <ctime>
#include <sstream>

#include "core/random.h"
#include "devservice/state/schema.h"

namespace rirederud::devservice {

namespace {

// The text values stored in builds.state. `poll_operation` reads any other value, or a missing
// build, as ready.
constexpr const char* state_building = "building";
constexpr const char* state_ready = "ready";
constexpr const char* state_failed = "failed";

// Tags are kept one per line; a tag never holds a line feed.
std::string join_tags(const std::vector<std::string>& tags) {
  std::string joined;
  for (const auto& tag : tags) {
    if (!joined.empty()) joined += '\n';
    joined += tag;
  }
  return joined;
}

// Empty lines are skipped, so an empty tag does not survive a join and split, and an empty string
// gives no tags.
std::vector<std::string> split_tags(const std::string& joined) {
  std::vector<std::string> tags;
  std::istringstream lines(joined);
  for (std::string tag; std::getline(lines, tag);) {
    if (!tag.empty()) tags.push_back(tag);
  }
  return tags;
}

// A password of 16 letters and digits that cannot be mistaken for each other.
Result<std::string> random_password() {
  // With 57 characters, usable is 256 / 57 * 57 = 228. Byte 230 is therefore dropped, while byte
  // 60 gives 60 % 57 = 3, which is 'D'. If a batch of 32 bytes yields fewer than 16 usable
  // characters, the loop draws another batch.
  static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  // Bytes beyond the last whole multiple of the alphabet are drawn again, so
  // every character is equally likely.
  constexpr unsigned usable = 256 / alphabet.size() * alphabet.size();
  std::string password;
  while (password.size() < 16) {
    std::array<unsigned char, 32> bytes{};
    if (auto filled = fill_random(bytes); !filled) return filled.error();
    for (unsigned char byte : bytes) {
      if (byte < usable && password.size() < 16) password += alphabet[byte % alphabet.size()];
    }
  }
  return password;
}

// An identifier: the prefix and 16 random hexadecimal digits.
Result<std::string> new_id(std::string_view prefix) {
  auto digits = random_hex(8);
  if (!digits) return digits.error();
  return std::string(prefix) + *digits;
}

// `read_item` reads these columns by position, so their order must stay in step with it. Column 8
// counts the versions, 9 is the latest release date, 16 is the README of the highest version
// number, and 17 is the owning account, which is null for shared items.
constexpr const char* item_columns =
    "i.id, i.created_at, i.updated_at, i.name, i.description, i.owner, i.owner_description, i.function_id, "
    "(SELECT COUNT(*) FROM versions v WHERE v.item_id = i.id), "
    "(SELECT MAX(v.release_date) FROM versions v WHERE v.item_id = i.id), "
    "i.active, i.published, i.avg_rating, i.rating_count, i.tags, i.ai, "
    "(SELECT v.readme FROM versions v WHERE v.item_id = i.id ORDER BY v.version DESC LIMIT 1), "
    "i.account_id";

// If an item has no versions, MAX gives NULL and last_release falls back to created_at. `usage` is
// made non-empty only for items owned by an account, which marks them for `fill_usage`.
LibraryRow read_item(const Statement& row) {
  LibraryRow item;
  item.created_at = row.text(1);
  item.updated_at = row.text(2);
  item.name = row.text(3);
  item.description = row.text(4);
  item.owner = row.text(5);
  item.owner_description = row.text(6);
  item.function_id = row.text(7);
  item.version_count = row.integer(8);
  item.last_release = row.is_null(9) ? item.created_at : row.text(9);
  item.active = row.integer(10) != 0;
  item.published = row.integer(11) != 0;
  item.avg_rating = row.integer(12);
  item.rating_count = row.integer(13);
  item.tags = split_tags(row.text(14));
  item.ai = row.integer(15) != 0;
  item.readme = row.text(16);
  if (!row.is_null(17)) item.usage.emplace();
  return item;
}

// A missing account is stored as NULL, which makes the item a shared one that every account can
// list. Booleans are stored as 0 or 1. The result is the new row id.
Result<std::int64_t> insert_item(Database& database, std::optional<AccountId> account,
                                 const LibraryRow& item) {
  auto statement = database.prepare(
      "INSERT INTO items (account_id, function_id, name, description, owner, owner_description, created_at, "
      "updated_at, active, published, avg_rating, rating_count, tags, ai) VALUES "
      "(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  if (!statement) return statement.error();
  if (account) {
    statement->bind(1, *account);
  } else {
    statement->bind_null(1);
  }
  statement->bind(2, item.function_id).bind(3, item.name).bind(4, item.description).bind(5, item.owner);
  statement->bind(6, item.owner_description).bind(7, item.created_at).bind(8, item.updated_at);
  statement->bind(9, std::int64_t{item.active}).bind(10, std::int64_t{item.published});
  statement->bind(11, item.avg_rating).bind(12, item.rating_count).bind(13, join_tags(item.tags));
  statement->bind(14, std::int64_t{item.ai});
  if (auto ran = statement->run(); !ran) return ran.error();
  return database.last_insert_id();
}

Result<std::int64_t> insert_version(Database& database, std::int64_t item_id, const VersionRow& version,
                                    std::int64_t archive_size) {
  auto statement = database.prepare(
      "INSERT INTO versions (item_id, version, release_date, runtime, entry_point, description, "
      "requirements, "
      "readme, changelog, archive_size) VALUES (?,?,?,?,?,?,?,?,?,?)");
  if (!statement) return statement.error();
  statement->bind(1, item_id).bind(2, version.version).bind(3, version.release_date).bind(4, version.runtime);
  statement->bind(5, version.entry_point).bind(6, version.description).bind(7, version.requirements_json);
  statement->bind(8, version.readme).bind(9, version.changelog).bind(10, archive_size);
  if (auto ran = statement->run(); !ran) return ran.error();
  return database.last_insert_id();
}

// An empty opid is stored as NULL, as seeded sizes have no operation. Sizes added by `release`
// carry the opid that `poll_operation` later looks up.
Status insert_size(Database& database, std::int64_t version_id, const SizeRow& size,
                   const std::string& opid) {
  auto statement =
      database.prepare("INSERT INTO sizes (version_id, size, function_id, opid) VALUES (?,?,?,?)");
  if (!statement) return statement.error();
  statement->bind(1, version_id).bind(2, size.size).bind(3, size.function_id);
  if (opid.empty()) {
    statement->bind_null(4);
  } else {
    statement->bind(4, opid);
  }
  return statement->run();
}

// Groups several statements so that a failure in the middle leaves nothing half-written.
class Transaction {
 public:
  // If BEGIN fails, begun_ stays false: the destructor then does nothing, and `commit` returns an
  // error without touching the database. BEGIN IMMEDIATE takes the write lock at the start rather
  // than at the first write.
  explicit Transaction(Database& database) : database_(database) {
    begun_ = database_.execute("BEGIN IMMEDIATE").ok();
  }
  // Any early return before `commit` succeeds rolls back every statement run since BEGIN.
  ~Transaction() {
    if (begun_ && !committed_) (void)database_.execute("ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Status commit() {
    if (!begun_) return make_error("cannot begin transaction");
    auto status = database_.execute("COMMIT");
    committed_ = status.ok();
    return status;
  }

 private:
  Database& database_;
  bool begun_ = false;
  bool committed_ = false;
};

}  // namespace

// Every release creates one size per entry here, in this order.
const std::vector<std::string>& Store::deployment_sizes() {
  static const std::vector<std::string> sizes{"small", "large"};
  return sizes;
}

// The schema statements run on every open, so they must accept a database that already holds the
// tables.
Result<Store> Store::open(const std::string& path, int ready_after_polls) {
  auto database = Database::open(path);
  if (!database) return database.error();
  Store store(std::move(*database), ready_after_polls);
  if (auto created = store.create_schema(); !created)
    return with_context("cannot create schema", created.error());
  return store;
}

// Write-ahead logging and foreign-key checks are set before the tables are created.
Status Store::create_schema() {
  if (auto mode = database_.execute("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;"); !mode)
    return mode;
  return database_.execute(schema_sql());
}

// With INSERT OR IGNORE, a row that would break a table constraint is skipped and still reported
// as success.
Status Store::add_account(const std::string& api_key, const std::string& name) {
  std::lock_guard guard(*lock_);
  auto statement = database_.prepare("INSERT OR IGNORE INTO accounts (api_key, name) VALUES (?, ?)");
  if (!statement) return statement.error();
  statement->bind(1, api_key).bind(2, name);
  return statement->run();
}

// A failed prepare and an unknown key both give nullopt, so callers cannot tell them apart.
std::optional<AccountId> Store::account_for_key(const std::string& api_key) {
  std::lock_guard guard(*lock_);
  auto statement = database_.prepare("SELECT id FROM accounts WHERE api_key = ?");
  if (!statement) return std::nullopt;
  statement->bind(1, api_key);
  if (!statement->step()) return std::nullopt;
  return statement->integer(0);
}

// Items whose name already exists are skipped, so repeated seeding adds nothing. The whole batch
// shares one transaction, so a failure anywhere rolls back every seed inserted in this call. Sizes
// are inserted in list order, which keeps their rowid order the same as the seed order.
Status Store::seed_library(const std::vector<SeedItem>& items) {
  std::lock_guard guard(*lock_);
  Transaction transaction(database_);
  for (const auto& seed : items) {
    auto existing = database_.prepare("SELECT 1 FROM items WHERE name = ?");
    if (!existing) return existing.error();
    existing->bind(1, seed.item.name);
    if (existing->step()) continue;
    auto item_id = insert_item(database_, std::nullopt, seed.item);
    if (!item_id) return item_id.error();
    for (const auto& version : seed.versions) {
      auto version_id = insert_version(database_, *item_id, version, 0);
      if (!version_id) return version_id.error();
      for (const auto& size : version.sizes) {
        if (auto inserted = insert_size(database_, *version_id, size, ""); !inserted) return inserted;
      }
    }
  }
  return transaction.commit();
}

// An email already present for this account gives an empty optional and no new row. Otherwise the
// result holds a newly generated 16-character password.
Result<std::optional<std::string>> Store::create_user(AccountId account, const std::string& name,
                                                      const std::string& email, const std::string& now) {
  std::lock_guard guard(*lock_);
  auto existing = database_.prepare("SELECT 1 FROM users WHERE account_id = ? AND email = ?");
  if (!existing) return existing.error();
  existing->bind(1, account).bind(2, email);
  if (existing->step()) return std::optional<std::string>{};
  auto statement = database_.prepare(
      "INSERT INTO users (account_id, name, email, created_at, updated_at) VALUES (?,?,?,?,?)");
  if (!statement) return statement.error();
  statement->bind(1, account).bind(2, name).bind(3, email).bind(4, now).bind(5, now);
  if (auto ran = statement->run(); !ran) return ran.error();
  auto password = random_password();
  if (!password) return password.error();
  return std::optional<std::string>{*password};
}

// `step` returns false both at the end and on failure, so the error is checked after the loop; the
// same pattern recurs below.
Result<std::vector<UserRow>> Store::users(AccountId account) {
  std::lock_guard guard(*lock_);
  auto statement = database_.prepare(
      "SELECT name, email, created_at, updated_at FROM users WHERE account_id = ? ORDER BY id");
  if (!statement) return statement.error();
  statement->bind(1, account);
  std::vector<UserRow> rows;
  while (statement->step()) {
    rows.push_back({statement->text(0), statement->text(1), statement->text(2), statement->text(3)});
  }
  if (statement->error()) return *statement->error();
  return rows;
}

// The list holds the shared items plus this account's own, in insertion order. Usage is filled
// only after the read loop, and only for the account's own items.
Result<std::vector<LibraryRow>> Store::library(AccountId account) {
  std::lock_guard guard(*lock_);
  auto statement =
      database_.prepare(std::string("SELECT ") + item_columns +
                        " FROM items i WHERE i.account_id IS NULL OR i.account_id = ? ORDER BY i.id");
  if (!statement) return statement.error();
  statement->bind(1, account);
  std::vector<LibraryRow> rows;
  while (statement->step()) rows.push_back(read_item(*statement));
  if (statement->error()) return *statement->error();
  for (auto& row : rows) {
    if (auto filled = fill_usage(row); !filled) return filled.error();
  }
  return rows;
}

// Lists each size of the item's highest version, joined to its usage totals. A size never called
// gets zeros through COALESCE. For example, sizes small and large with only small called 3 times
// give small with 3 calls and large with 0.
Status Store::fill_usage(LibraryRow& row) {
  if (!row.usage) return {};
  auto statement = database_.prepare(
      "SELECT s.size, COALESCE(u.invocations, 0), COALESCE(u.total_nanoseconds, 0) FROM items i "
      "JOIN versions v ON v.item_id = i.id JOIN sizes s ON s.version_id = v.id "
      "LEFT JOIN usage u ON u.size_function_id = s.function_id "
      "WHERE i.function_id = ? AND v.version = (SELECT MAX(version) FROM versions WHERE item_id = i.id) "
      "ORDER BY s.rowid");
  if (!statement) return statement.error();
  statement->bind(1, row.function_id);
  while (statement->step()) {
    row.usage->push_back({statement->text(0), statement->integer(1), statement->integer(2)});
  }
  if (statement->error()) return *statement->error();
  return {};
}

// Column 0 is items.id, which is read here to load the versions. The item may be shared or owned
// by this account, but not owned by another account.
Result<std::optional<LibraryItemDetails>> Store::library_item(AccountId account, const std::string& name) {
  std::lock_guard guard(*lock_);
  auto statement =
      database_.prepare(std::string("SELECT ") + item_columns +
                        " FROM items i WHERE i.name = ? AND (i.account_id IS NULL OR i.account_id = ?)");
  if (!statement) return statement.error();
  statement->bind(1, name).bind(2, account);
  if (!statement->step()) {
    if (statement->error()) return *statement->error();
    return std::optional<LibraryItemDetails>{};
  }
  LibraryItemDetails details;
  details.item = read_item(*statement);
  auto versions = versions_of(statement->integer(0));
  if (!versions) return versions.error();
  details.versions = std::move(*versions);
  return std::optional<LibraryItemDetails>{std::move(details)};
}

// The parameter ?1 is used twice, and `latest` is true for the row whose number equals the item's
// maximum. Sizes are listed per version in insertion order.
Result<std::vector<VersionRow>> Store::versions_of(std::int64_t item_id) {
  auto statement = database_.prepare(
      "SELECT id, version, release_date, runtime, entry_point, description, requirements, readme, changelog, "
      "version = (SELECT MAX(version) FROM versions WHERE item_id = ?1) "
      "FROM versions WHERE item_id = ?1 ORDER BY version");
  if (!statement) return statement.error();
  statement->bind(1, item_id);
  std::vector<VersionRow> rows;
  while (statement->step()) {
    VersionRow row;
    row.version = statement->integer(1);
    row.release_date = statement->text(2);
    row.runtime = statement->text(3);
    row.entry_point = statement->text(4);
    row.description = statement->text(5);
    row.requirements_json = statement->text(6);
    row.readme = statement->text(7);
    row.changelog = statement->text(8);
    row.latest = statement->integer(9) != 0;
    auto sizes = database_.prepare("SELECT size, function_id FROM sizes WHERE version_id = ? ORDER BY rowid");
    if (!sizes) return sizes.error();
    sizes->bind(1, statement->integer(0));
    while (sizes->step()) row.sizes.push_back({sizes->text(0), sizes->text(1)});
    if (sizes->error()) return *sizes->error();
    rows.push_back(std::move(row));
  }
  if (statement->error()) return *statement->error();
  return rows;
}

// Names are checked across all accounts and the shared library, so they form one global namespace.
Result<bool> Store::function_exists(const std::string& name) {
  std::lock_guard guard(*lock_);
  auto statement = database_.prepare("SELECT 1 FROM items WHERE name = ?");
  if (!statement) return statement.error();
  statement->bind(1, name);
  bool found = statement->step();
  if (statement->error()) return *statement->error();
  return found;
}

Result<std::vector<BadBuildRow>> Store::bad_builds(AccountId account) {
  std::lock_guard guard(*lock_);
  return bad_builds_locked(account);
}

Result<std::vector<BadBuildRow>> Store::bad_builds_locked(AccountId account) {
  auto statement = database_.prepare(
      "SELECT created_at, build_id, name, function_id, error_message FROM bad_builds WHERE account_id = ? "
      "ORDER BY id");
  if (!statement) return statement.error();
  statement->bind(1, account);
  std::vector<BadBuildRow> rows;
  while (statement->step()) {
    rows.push_back(
        {statement->text(0), statement->text(1), statement->text(2), statement->text(3), statement->text(4)});
  }
  if (statement->error()) return *statement->error();
  return rows;
}

Result<BadBuildRow> Store::add_bad_build(AccountId account, const std::string& name,
                                         const std::string& message, const std::string& now) {
  std::lock_guard guard(*lock_);
  return add_bad_build_locked(account, name, message, now);
}

// Expects `lock_` to be held. The failed build reuses the function id of an existing item with
// this name, or gets a new "fn-" id if there is none.
Result<BadBuildRow> Store::add_bad_build_locked(AccountId account, const std::string& name,
                                                const std::string& message, const std::string& now) {
  auto build_id = new_id("bb-");
  if (!build_id) return build_id.error();
  BadBuildRow row{now, *build_id, name, "", message};
  auto existing = database_.prepare("SELECT function_id FROM items WHERE name = ?");
  if (!existing) return existing.error();
  existing->bind(1, name);
  if (existing->step()) {
    row.function_id = existing->text(0);
  } else {
    auto function_id = new_id("fn-");
    if (!function_id) return function_id.error();
    row.function_id = *function_id;
  }
  auto statement = database_.prepare(
      "INSERT INTO bad_builds (account_id, build_id, name, function_id, error_message, created_at) VALUES "
      "(?,?,?,?,?,?)");
  if (!statement) return statement.error();
  statement->bind(1, account).bind(2, row.build_id).bind(3, row.name).bind(4, row.function_id);
  statement->bind(5, row.error_message).bind(6, row.created_at);
  if (auto ran = statement->run(); !ran) return ran.error();
  return row;
}

// The row is read before it is deleted so it can be returned. A build id that belongs to another
// account counts as not found.
Result<std::optional<BadBuildRow>> Store::remove_bad_build(AccountId account, const std::string& build_id) {
  std::lock_guard guard(*lock_);
  auto found = database_.prepare(
      "SELECT created_at, build_id, name, function_id, error_message FROM bad_builds WHERE account_id = ? "
      "AND "
      "build_id = ?");
  if (!found) return found.error();
  found->bind(1, account).bind(2, build_id);
  if (!found->step()) {
    if (found->error()) return *found->error();
    return std::optional<BadBuildRow>{};
  }
  BadBuildRow row{found->text(0), found->text(1), found->text(2), found->text(3), found->text(4)};
  auto removal = database_.prepare("DELETE FROM bad_builds WHERE account_id = ? AND build_id = ?");
  if (!removal) return removal.error();
  removal->bind(1, account).bind(2, build_id);
  if (auto ran = removal->run(); !ran) return ran.error();
  return std::optional<BadBuildRow>{std::move(row)};
}

// A name owned by another account, or by the shared library, gives name_taken. A name whose item
// still has a build in progress gives upgrade_in_progress. In both cases nothing is written and
// the returned deployment should not be used. The checks run under `lock_` before the transaction
// begins, so no other `Store` call can slip in between.
Result<Deployment> Store::release(AccountId account, const FunctionRelease& release, const std::string& now,
                                  ReleaseRefusal& refusal) {
  std::lock_guard guard(*lock_);
  refusal = ReleaseRefusal::none;
  Deployment deployment;
  auto existing = database_.prepare(
      "SELECT id, account_id, function_id, (SELECT MAX(version) FROM versions WHERE item_id = items.id) FROM "
      "items "
      "WHERE name = ?");
  if (!existing) return existing.error();
  existing->bind(1, release.name);
  std::optional<std::int64_t> item_id;
  if (existing->step()) {
    if (existing->is_null(1) || existing->integer(1) != account) {
      refusal = ReleaseRefusal::name_taken;
      return deployment;
    }
    item_id = existing->integer(0);
    deployment.function_id = existing->text(2);
    deployment.current_version = existing->integer(3);
    auto pending = database_.prepare(
        "SELECT 1 FROM builds b JOIN versions v ON b.version_id = v.id WHERE v.item_id = ? AND b.state = ?");
    if (!pending) return pending.error();
    pending->bind(1, *item_id).bind(2, state_building);
    if (pending->step()) {
      refusal = ReleaseRefusal::upgrade_in_progress;
      return deployment;
    }
  }

  Transaction transaction(database_);
  if (!item_id) {
    LibraryRow item;
    item.created_at = item.updated_at = now;
    item.name = release.name;
    item.description = release.description;
    item.owner = "you";
    item.owner_description = "Functions deployed with this account";
    auto function_id = new_id("fn-");
    if (!function_id) return function_id.error();
    item.function_id = *function_id;
    item.active = true;
    item.tags = release.tags;
    item.ai = release.ai;
    auto inserted = insert_item(database_, account, item);
    if (!inserted) return inserted.error();
    item_id = *inserted;
    deployment.function_id = item.function_id;
    deployment.is_new = true;
  } else {
    auto touched = database_.prepare("UPDATE items SET updated_at = ?, description = ? WHERE id = ?");
    if (!touched) return touched.error();
    touched->bind(1, now).bind(2, release.description).bind(3, *item_id);
    if (auto ran = touched->run(); !ran) return ran.error();
  }
  // An item whose highest version is 3 deploys version 4.
  deployment.deploying_version = deployment.current_version + 1;

  VersionRow version;
  version.version = deployment.deploying_version;
  version.release_date = now;
  version.runtime = release.runtime;
  version.entry_point = release.entry_point;
  version.description = release.description;
  version.requirements_json = release.requirements_json;
  version.readme = release.readme;
  auto version_id = insert_version(database_, *item_id, version, release.archive_size);
  if (!version_id) return version_id.error();
  deployment.version_id = *version_id;
  auto build = database_.prepare("INSERT INTO builds (version_id, state) VALUES (?, ?)");
  if (!build) return build.error();
  build->bind(1, *version_id).bind(2, state_building);
  if (auto ran = build->run(); !ran) return ran.error();
  // Release size ids have no version part (function_id + "-" + size). The same id therefore recurs
  // across an item's versions, so usage keyed on it builds up across them.
  for (const auto& size : deployment_sizes()) {
    auto opid = new_id("op-");
    if (!opid) return opid.error();
    OperationRow operation{size, *opid, deployment.function_id + "-" + size};
    if (auto inserted =
            insert_size(database_, *version_id, {size, operation.size_function_id}, operation.opid);
        !inserted) {
      return inserted.error();
    }
    deployment.operations.push_back(std::move(operation));
  }
  if (auto committed = transaction.commit(); !committed) return committed.error();
  return deployment;
}

// Only operations on this account's own items match. A version with no build row counts as ready.
// When count is true, the stored polls go up by one, for example from 2 to 3, and that number is
// returned. When it is false, the stored number is returned unchanged.
Result<std::optional<OperationState>> Store::poll_operation(AccountId account, const std::string& opid,
                                                            const std::string& function_id, bool count) {
  std::lock_guard guard(*lock_);
  auto found = database_.prepare(
      "SELECT s.rowid, s.polls, v.id, COALESCE(b.state, 'ready'), COALESCE(b.bad_build_id, ''), "
      "COALESCE(b.error_output, '') FROM sizes s JOIN versions v ON s.version_id = v.id "
      "JOIN items i ON v.item_id = i.id LEFT JOIN builds b ON b.version_id = v.id "
      "WHERE s.opid = ? AND i.function_id = ? AND i.account_id = ?");
  if (!found) return found.error();
  found->bind(1, opid).bind(2, function_id).bind(3, account);
  if (!found->step()) {
    if (found->error()) return *found->error();
    return std::optional<OperationState>{};
  }
  OperationState state;
  state.polls = found->integer(1) + (count ? 1 : 0);
  state.version_id = found->integer(2);
  const std::string build = found->text(3);
  state.build = build == state_building ? BuildState::building
                : build == state_failed ? BuildState::failed
                                        : BuildState::ready;
  state.bad_build_id = found->text(4);
  state.build_error = found->text(5);
  if (count) {
    auto counted = database_.prepare("UPDATE sizes SET polls = ? WHERE rowid = ?");
    if (!counted) return counted.error();
    counted->bind(1, state.polls).bind(2, found->integer(0));
    if (auto ran = counted->run(); !ran) return ran.error();
  }
  return std::optional<OperationState>{std::move(state)};
}

// On failure, a failed-build record is added for the owning account, and its id is linked from the
// build row. On success, bad_build_id is stored as an empty string. Both writes share one
// transaction.
Status Store::finish_build(std::int64_t version_id, bool succeeded, const std::string& log,
                           const std::string& now) {
  std::lock_guard guard(*lock_);
  Transaction transaction(database_);
  std::string bad_build_id;
  if (!succeeded) {
    auto owner = database_.prepare(
        "SELECT i.account_id, i.name FROM versions v JOIN items i ON v.item_id = i.id WHERE v.id = ?");
    if (!owner) return owner.error();
    owner->bind(1, version_id);
    if (!owner->step()) return make_error("no version with this id");
    auto recorded = add_bad_build_locked(owner->integer(0), owner->text(1), log, now);
    if (!recorded) return recorded.error();
    bad_build_id = recorded->build_id;
  }
  auto update = database_.prepare(
      "UPDATE builds SET state = ?, bad_build_id = ?, error_output = ? WHERE version_id = ?");
  if (!update) return update.error();
  update->bind(1, succeeded ? state_ready : state_failed).bind(2, bad_build_id).bind(3, log);
  update->bind(4, version_id);
  if (auto ran = update->run(); !ran) return ran;
  return transaction.commit();
}

// The list is collected in its own scope so the lock is released before each `finish_build` takes
// it again. Each build fails in its own transaction, so a stop partway leaves the earlier ones
// already failed.
Status Store::fail_unfinished_builds(const std::string& now) {
  std::vector<std::int64_t> unfinished;
  {
    std::lock_guard guard(*lock_);
    auto statement = database_.prepare("SELECT version_id FROM builds WHERE state = ?");
    if (!statement) return statement.error();
    statement->bind(1, state_building);
    while (statement->step()) unfinished.push_back(statement->integer(0));
    if (statement->error()) return *statement->error();
  }
  for (auto version_id : unfinished) {
    if (auto failed = finish_build(version_id, false, "the service stopped before the build ended", now);
        !failed) {
      return failed;
    }
  }
  return {};
}

namespace {

// The trailing space lets a WHERE clause be appended directly.
constexpr const char* servable_columns =
    "SELECT v.id, i.name, i.function_id, v.version, v.runtime, v.entry_point, v.requirements FROM versions v "
    "JOIN items i ON v.item_id = i.id ";

}  // namespace

// True when the version that owns this size id has a build still in the building state. Seeded
// versions have no build row and never match.
Result<bool> Store::first_version_building(const std::string& size_function_id,
                                           const std::string& function_id) {
  std::lock_guard guard(*lock_);
  auto statement = database_.prepare(
      "SELECT 1 FROM sizes s JOIN builds b ON b.version_id = s.version_id "
      "JOIN versions v ON v.id = s.version_id JOIN items i ON i.id = v.item_id "
      "WHERE s.function_id = ? AND i.function_id = ? AND b.state = ? LIMIT 1");
  if (!statement) return statement.error();
  statement->bind(1, size_function_id).bind(2, function_id).bind(3, state_building);
  const bool building = statement->step();
  if (statement->error()) return *statement->error();
  return building;
}

// The fields are filled in column order, and the sizes are appended afterwards in insertion order.
Result<ServableVersion> Store::servable_version(std::int64_t version_id) {
  std::lock_guard guard(*lock_);
  auto statement = database_.prepare(std::string(servable_columns) + "WHERE v.id = ?");
  if (!statement) return statement.error();
  statement->bind(1, version_id);
  if (!statement->step()) return make_error("no version with this id");
  ServableVersion version{
      statement->integer(0), statement->text(1), statement->text(2), statement->integer(3),
      statement->text(4),    statement->text(5), statement->text(6), {}};
  auto sizes = database_.prepare("SELECT size, function_id FROM sizes WHERE version_id = ? ORDER BY rowid");
  if (!sizes) return sizes.error();
  sizes->bind(1, version_id);
  while (sizes->step()) version.sizes.push_back({sizes->text(0), sizes->text(1)});
  if (sizes->error()) return *sizes->error();
  return version;
}

// For each item, picks the highest version id among versions whose build is ready. The inner join
// leaves out seeded versions, which have no build. The lock is released before the loop because
// `servable_version` takes it.
Result<std::vector<ServableVersion>> Store::serving_versions() {
  std::vector<std::int64_t> ids;
  {
    std::lock_guard guard(*lock_);
    auto statement = database_.prepare(
        "SELECT MAX(v.id) FROM versions v JOIN builds b ON b.version_id = v.id WHERE b.state = ? "
        "GROUP BY v.item_id");
    if (!statement) return statement.error();
    statement->bind(1, state_ready);
    while (statement->step()) ids.push_back(statement->integer(0));
    if (statement->error()) return *statement->error();
  }
  std::vector<ServableVersion> versions;
  for (auto id : ids) {
    auto version = servable_version(id);
    if (!version) return version.error();
    versions.push_back(std::move(*version));
  }
  return versions;
}

// Each entry upserts a running total: an existing count of 5 plus a call adding 2 gives 7.
// Repeated ids in one batch add up, and the batch commits as one transaction. An empty batch
// returns without taking the lock.
Status Store::add_usage(const std::vector<std::pair<std::string, SizeUsage>>& calls) {
  if (calls.empty()) return {};
  std::lock_guard guard(*lock_);
  Transaction transaction(database_);
  for (const auto& [size_function_id, usage] : calls) {
    auto statement = database_.prepare(
        "INSERT INTO usage (size_function_id, invocations, total_nanoseconds) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (size_function_id) DO UPDATE SET invocations = invocations + ?2, "
        "total_nanoseconds = total_nanoseconds + ?3");
    if (!statement) return statement.error();
    statement->bind(1, size_function_id).bind(2, usage.invocations).bind(3, usage.total_nanoseconds);
    if (auto ran = statement->run(); !ran) return ran;
  }
  return transaction.commit();
}

}  // namespace rirederud::devservice
