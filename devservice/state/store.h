#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "devservice/state/database.h"

namespace rirederud::devservice {

using AccountId = std::int64_t;

struct UserRow {
  std::string name;
  std::string email;
  std::string created_at;
  std::string updated_at;
};

struct SizeRow {
  std::string size;
  std::string function_id;
};

struct VersionRow {
  std::int64_t version = 0;
  bool latest = false;
  std::string release_date;
  std::string runtime;
  std::string entry_point;
  std::string description;
  // The function's request and response contract as JSON text, empty when it has none.
  std::string requirements_json;
  std::string readme;
  std::string changelog;
  std::vector<SizeRow> sizes;
};

// Calls of one deployed size, as counted by the gateway.
struct SizeUsage {
  std::string size;
  std::int64_t invocations = 0;
  std::int64_t total_nanoseconds = 0;
};

struct LibraryRow {
  std::string created_at;
  std::string updated_at;
  std::string name;
  std::string description;
  std::string owner;
  std::string owner_description;
  std::string function_id;
  std::int64_t version_count = 0;
  std::string last_release;
  bool active = false;
  bool published = false;
  std::int64_t avg_rating = 0;
  std::int64_t rating_count = 0;
  std::vector<std::string> tags;
  bool ai = false;
  std::string readme;
  // Only for functions deployed by an account: the usage of each size of
  // the latest version.
  std::optional<std::vector<SizeUsage>> usage;
};

struct LibraryItemDetails {
  LibraryRow item;
  std::vector<VersionRow> versions;
};

struct BadBuildRow {
  std::string created_at;
  std::string build_id;
  std::string name;
  std::string function_id;
  std::string error_message;
};

// What an accepted upload adds to the library.
struct FunctionRelease {
  std::string name;
  std::string description;
  std::string runtime;
  std::string entry_point;
  std::string requirements_json;
  std::string readme;
  std::vector<std::string> tags;
  bool ai = false;
  std::int64_t archive_size = 0;
};

struct OperationRow {
  std::string size;
  std::string opid;
  std::string size_function_id;
};

struct Deployment {
  std::int64_t version_id = 0;
  std::string function_id;
  bool is_new = false;
  std::int64_t current_version = 0;
  std::int64_t deploying_version = 0;
  std::vector<OperationRow> operations;
};

// A seeded library item with all its versions, oldest first.
struct SeedItem {
  LibraryRow item;
  std::vector<VersionRow> versions;
};

// A version whose build has not ended.
enum class BuildState { building, ready, failed };

// One deployment operation as the status call sees it.
struct OperationState {
  std::int64_t version_id = 0;
  std::int64_t polls = 0;
  BuildState build = BuildState::ready;
  // For a failed build: the bad build's id and the build's error output.
  std::string bad_build_id;
  std::string build_error;
};

// A version that can serve calls, for each of its sizes.
struct ServableVersion {
  std::int64_t version_id = 0;
  std::string name;
  std::string function_id;
  std::int64_t version = 0;
  std::string runtime;
  std::string entry_point;
  std::string requirements_json;
  std::vector<SizeRow> sizes;
};

// An account's function as the console lists it, with its latest version.
struct FunctionSummary {
  std::string name;
  std::string function_id;
  std::string description;
  std::int64_t latest_version = 0;
  std::string latest_release;
  // "building", "ready" or "failed": the latest version's build.
  std::string state;
  // The newest version whose build succeeded, 0 when none did.
  std::int64_t serving_version = 0;
  std::vector<SizeRow> sizes;
};

// The build of one version, newest first on the console.
struct BuildRow {
  std::int64_t version = 0;
  std::string release_date;
  std::string state;
  std::string bad_build_id;
  std::string error_output;
};

struct AccountRow {
  std::string name;
  std::string api_key;
};

// Why a release was not stored; the caller turns it into a status.
enum class ReleaseRefusal { none, name_taken, upgrade_in_progress };

// The service's state in one SQLite file. Every public call takes the lock, so
// the HTTP server's worker threads see one consistent state.
class Store {
 public:
  static Result<Store> open(const std::string& path, int ready_after_polls);

  Status add_account(const std::string& api_key, const std::string& name);
  std::optional<AccountId> account_for_key(const std::string& api_key);
  Status seed_library(const std::vector<SeedItem>& items);

  // Empty optional when the account already has a user with that e-mail address.
  Result<std::optional<std::string>> create_user(AccountId account, const std::string& name,
                                                 const std::string& email, const std::string& now);
  Result<std::vector<UserRow>> users(AccountId account);

  Result<std::vector<LibraryRow>> library(AccountId account);
  Result<std::optional<LibraryItemDetails>> library_item(AccountId account, const std::string& name);
  Result<bool> function_exists(const std::string& name);

  Result<std::vector<BadBuildRow>> bad_builds(AccountId account);
  Result<BadBuildRow> add_bad_build(AccountId account, const std::string& name, const std::string& message,
                                    const std::string& now);
  Result<std::optional<BadBuildRow>> remove_bad_build(AccountId account, const std::string& build_id);

  // Stores a new function or a new version of the caller's function, with one
  // deployment operation per size.
  Result<Deployment> release(AccountId account, const FunctionRelease& release, const std::string& now,
                             ReleaseRefusal& refusal);
  // Counts one poll of an operation (when `count` is set) and gives its state;
  // empty when the account has no such operation for that function.
  Result<std::optional<OperationState>> poll_operation(AccountId account, const std::string& opid,
                                                       const std::string& function_id, bool count = true);
  int ready_after_polls() const { return ready_after_polls_; }

  // Ends the build of a version and keeps its log (in the error_output
  // column, which held only failures' words before builds had logs). A
  // failed build is recorded as a bad build of the function carrying the log.
  Status finish_build(std::int64_t version_id, bool succeeded, const std::string& log,
                      const std::string& now);
  // Builds that never ended (the service stopped during them) count as failed.
  Status fail_unfinished_builds(const std::string& now);
  Result<ServableVersion> servable_version(std::int64_t version_id);
  // Whether a version of the function with this size is being built.
  Result<bool> first_version_building(const std::string& size_function_id, const std::string& function_id);
  // The latest version of every function whose build succeeded.
  Result<std::vector<ServableVersion>> serving_versions();
  // Adds calls counted since the last time, per size function id.
  Status add_usage(const std::vector<std::pair<std::string, SizeUsage>>& calls);

  static const std::vector<std::string>& deployment_sizes();

  // What the console reads: the account's own functions, one of them by its
  // name or its id, its builds and the account itself.
  Result<std::vector<FunctionSummary>> account_functions(AccountId account);
  Result<std::optional<FunctionSummary>> account_function(AccountId account, const std::string& name_or_id);
  Result<std::vector<BuildRow>> builds_of(AccountId account, const std::string& function_id);
  Result<AccountRow> account(AccountId account);

 private:
  Store(Database database, int ready_after_polls)
      : database_(std::move(database)), ready_after_polls_(ready_after_polls) {}
  Status create_schema();
  Result<std::vector<VersionRow>> versions_of(std::int64_t item_id);
  Result<std::vector<BadBuildRow>> bad_builds_locked(AccountId account);
  Result<BadBuildRow> add_bad_build_locked(AccountId account, const std::string& name,
                                           const std::string& message, const std::string& now);
  Status fill_usage(LibraryRow& row);
  Result<std::vector<FunctionSummary>> functions_where(AccountId account, const std::string& condition,
                                                       const std::string& value);

  Database database_;
  int ready_after_polls_;
  std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
};


}  // namespace rirederud::devservice
