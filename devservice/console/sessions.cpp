/*
 * Keeps the console's sessions in a map from cookie value to session, guarded by one mutex. Idle
 * expiry is checked only when the map is used: open sweeps out every expired session, and find
 * drops just the one it looks up.
 */
#include "devservice/console/sessions.h"

#include <algorithm>

#include "core/random.h"

namespace rirederud::devservice {

Result<std::string> ConsoleSessions::open(AccountId account, std::chrono::steady_clock::time_point now) {
  // Both random values are drawn before the lock is taken, and a failure in either opens no
  // session.
  auto cookie = random_hex(32);
  auto csrf_token = random_hex(32);
  if (!cookie) return cookie.error();
  if (!csrf_token) return csrf_token.error();
  std::lock_guard guard(lock_);
  std::erase_if(sessions_, [now](const auto& entry) { return now - entry.second.last_used > idle_limit; });
  // At the limit the least recently used session is dropped, so the map never holds more than
  // most_sessions entries.
  if (sessions_.size() >= most_sessions) {
    auto oldest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& left, const auto& right) { return left.second.last_used < right.second.last_used; });
    sessions_.erase(oldest);
  }
  sessions_[*cookie] = {account, *csrf_token, now};
  return *cookie;
}

std::optional<ConsoleSession> ConsoleSessions::find(const std::string& cookie,
                                                    std::chrono::steady_clock::time_point now) {
  std::lock_guard guard(lock_);
  auto found = sessions_.find(cookie);
  if (found == sessions_.end()) return std::nullopt;
  if (now - found->second.last_used > idle_limit) {
    sessions_.erase(found);
    return std::nullopt;
  }
  // Each successful lookup restarts the idle window and returns a copy of the session.
  found->second.last_used = now;
  return found->second;
}

void ConsoleSessions::close(const std::string& cookie) {
  std::lock_guard guard(lock_);
  sessions_.erase(cookie);
}

bool same_secret(const std::string& left, const std::string& right) {
  if (left.size() != right.size()) return false;
  unsigned char difference = 0;
  // Every byte pair is XORed into one accumulator with no early exit; "ab" against "ac" leaves 1,
  // so they differ.
  for (std::size_t i = 0; i < left.size(); ++i) {
    difference |= static_cast<unsigned char>(left[i] ^ right[i]);
  }
  return difference == 0;
}

}  // namespace rirederud::devservice
