#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_service.h"

namespace rirederud::testing {

// A loopback HTTP/1.1 endpoint that keeps every request body exactly as it came
// over the wire (the shared fake service parses form bodies, losing their
// bytes). One request per connection; bodies must carry Content-Length.
class WireRecorder {
 public:
  using Script = std::function<rirederud::testing::ScriptedReply(const rirederud::testing::RecordedRequest&)>;

  explicit WireRecorder(Script script);
  ~WireRecorder();
  WireRecorder(const WireRecorder&) = delete;
  WireRecorder& operator=(const WireRecorder&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<rirederud::testing::RecordedRequest> requests() const;

 private:
  void serve();
  void handle(int connection);

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<rirederud::testing::RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace rirederud::testing
