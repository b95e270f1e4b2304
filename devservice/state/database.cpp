/*
 * Wraps the SQLite C API in two move-only owners: Database holds the connection and hands out
 * Statement objects prepared on it. Each Statement keeps a raw pointer to the connection, used by
 * step for error messages, so it must not outlive the Database that prepared it.
 */
#include "devservice/state/database.h"

#include <utility>

namespace rirederud::devservice {

Result<Database> Database::open(const std::string& path) {
  sqlite3* handle = nullptr;
  // FULLMUTEX opens the connection in serialized threading mode.
  int status = sqlite3_open_v2(path.c_str(), &handle,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (status != SQLITE_OK) {
    // A failed open may still return a handle that holds the message; closing a null handle does
    // nothing.
    std::string message = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(status);
    sqlite3_close(handle);
    return make_error("cannot open database " + path + ": " + message);
  }
  // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(handle, 5000);
  return Database(handle);
}

// The source is left null, so its destructor's close does nothing.
Database::Database(Database&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // Closes the connection held so far before taking the other's.
    sqlite3_close(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Database::~Database() { sqlite3_close(handle_); }

Status Database::execute(std::string_view sql) {
  char* message = nullptr;
  // Copied to get the terminating NUL that sqlite3_exec needs; exec runs every statement in the
  // text.
  std::string text(sql);
  if (sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    Error error{message != nullptr ? message : "database error"};
    sqlite3_free(message);
    return error;
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* handle = nullptr;
  // The explicit length removes the need for a NUL; only the first statement in sql is compiled.
  if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &handle, nullptr) != SQLITE_OK) {
    return make_error(std::string("cannot prepare statement: ") + sqlite3_errmsg(handle_));
  }
  return Statement(handle_, handle);
}

std::int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(handle_); }

Statement::Statement(Statement&& other) noexcept
    : database_(other.database_),
      handle_(std::exchange(other.handle_, nullptr)),
      error_(std::move(other.error_)) {}

Statement::~Statement() { sqlite3_finalize(handle_); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
  sqlite3_bind_text(handle_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
  sqlite3_bind_int64(handle_, index, number);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(handle_, index);
  return *this;
}

bool Statement::step() {
  int status = sqlite3_step(handle_);
  if (status == SQLITE_ROW) return true;
  // Any result other than a row or done is kept in error_, with the connection's current message.
  if (status != SQLITE_DONE) error_ = Error{sqlite3_errmsg(database_)};
  return false;
}

Status Statement::run() {
  // Steps until done, discarding any rows.
  while (step()) {
  }
  if (error_) return *error_;
  return {};
}

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(handle_, column);
  // A NULL column reads as an empty string; is_null tells the two apart.
  if (bytes == nullptr) return {};
  // The byte count keeps embedded NUL characters.
  return std::string(reinterpret_cast<const char*>(bytes),
                     static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(handle_, column); }

bool Statement::is_null(int column) const { return sqlite3_column_type(handle_, column) == SQLITE_NULL; }

}  // namespace rirederud::devservice
