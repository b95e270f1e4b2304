#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "devservice/state/store.h"

namespace rirederud::devservice {

// A signed-in browser: its account and the token its forms must carry.
struct ConsoleSession {
  AccountId account = 0;
  std::string csrf_token;
  std::chrono::steady_clock::time_point last_used;
};

// The console's sessions, in memory: a restart signs everyone out. A session
// unused for `idle_limit` ends; the oldest go first past `most_sessions`.
class ConsoleSessions {
 public:
  static constexpr auto idle_limit = std::chrono::hours(12);
  static constexpr std::size_t most_sessions = 1000;

  // A new session's cookie value, drawn from the system's random source.
  Result<std::string> open(AccountId account, std::chrono::steady_clock::time_point now);
  std::optional<ConsoleSession> find(const std::string& cookie, std::chrono::steady_clock::time_point now);
  void close(const std::string& cookie);

 private:
  std::mutex lock_;
  std::map<std::string, ConsoleSession> sessions_;
};

// Compares secrets in a time that does not depend on where they differ.
bool same_secret(const std::string& left, const std::string& right);

}  // namespace rirederud::devservice
