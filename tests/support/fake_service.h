#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rirederud::testing {

struct RecordedRequest {
  std::string method;
  // As the request line gave it, without the query; a request sent through a
  // proxy carries the absolute address here.
  std::string path;
  // The raw query text after "?", still encoded; empty when there was none.
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name, compared without regard to letter case.
  std::optional<std::string> header(const std::string& name) const;
};

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Sends the body gzip-compressed with Content-Encoding: gzip.
  bool gzip = false;
  // Spaces sent after the body, made as they go so that a huge reply costs the
  // test nothing. Sending stops when the client hangs up and after at most
  // kFillerTimeLimit, so a client that keeps reading cannot hold a test.
  std::uint64_t filler_bytes = 0;
  // Without a length the reply is sent in chunks and ends only with its bytes.
  bool announce_length = true;

  static ScriptedReply json(int status, std::string body);
  static ScriptedReply redirect(int status, std::string location);
};

inline constexpr std::chrono::seconds kFillerTimeLimit{30};

using ReplyScript = std::function<ScriptedReply(const RecordedRequest&)>;

// A small HTTP/1.1 service on loopback for tests: it records every request and
// answers with the reply scripted for its method and path (404 otherwise).
// Bound to 127.0.0.1 and, when the machine has it, to [::1] on the same port,
// since "localhost" may resolve to either.
class FakeService {
 public:
  // Port 0 picks a free port.
  explicit FakeService(int port = 0);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  // http://127.0.0.1:<port>
  std::string base_url() const;

  // The path is matched without the query. A later script for the same method
  // and path replaces the earlier one.
  void on(const std::string& method, const std::string& path, ScriptedReply reply);
  void on(const std::string& method, const std::string& path, ReplyScript script);
  // Answers every request that no script matches.
  void otherwise(ReplyScript script);

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

 private:
  struct Servers;
  ScriptedReply answer(const RecordedRequest& request);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, ReplyScript> scripts_;
  ReplyScript fallback_;
  std::vector<RecordedRequest> requests_;
  int port_ = 0;
  std::unique_ptr<Servers> servers_;
};

// Compresses bytes into the gzip format.
std::string gzip_compress(const std::string& bytes);

}  // namespace rirederud::testing
