/*
 * Serves scripted HTTP replies on loopback for tests. One handler, registered for six methods on
 * any path on an IPv4 and an IPv6 server, turns each request into a RecordedRequest. answer()
 * stores it and picks the script for its method and path, else the fallback, else a 404. The
 * handler then writes the ScriptedReply: gzip if asked, filler streamed by send_with_filler, or
 * otherwise a fixed-length content provider. Scripts, fallback and recorded requests are shared
 * between the server threads and the test thread under one mutex.
 */
#include "support/fake_service.h"

#include <httplib.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/ascii_text.h"

namespace rirederud::testing {
namespace {

// Splits at the first '?': "/a/b?x=1" gives path "/a/b" and query "x=1". With no '?', the query
// stays empty. An empty target falls back to request.path.
RecordedRequest record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  std::string target = request.target.empty() ? request.path : request.target;
  auto question = target.find('?');
  recorded.path = target.substr(0, question);
  if (question != std::string::npos) recorded.query = target.substr(question + 1);
  for (const auto& [name, value] : request.headers) {
    // Headers httplib adds for its own bookkeeping never came over the wire.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
      continue;
    recorded.headers.emplace_back(name, value);
  }
  recorded.body = request.body;
  return recorded;
}

// Writes the body, then spaces up to the filler count, in pieces of at most
// `length` bytes from `offset` on; false once the time is up.
bool write_with_filler(const std::string& body, std::uint64_t total,
                       std::chrono::steady_clock::time_point deadline, std::uint64_t offset,
                       std::uint64_t length, httplib::DataSink& sink) {
  // A single 64 KiB block of spaces serves every filler write, so filler is never allocated per
  // reply.
  static const std::string spaces(64 * 1024, ' ');
  // Returning false makes httplib abandon the reply, which caps how long filler is sent.
  if (std::chrono::steady_clock::now() > deadline) return false;
  // total is body size plus filler_bytes, so length never runs past the end.
  length = std::min<std::uint64_t>(length, total - offset);
  // A piece never crosses from body into filler. With a 10-byte body, offset 4 and length 100, it
  // writes bytes 4 to 9 only, and filler starts at offset 10.
  if (offset < body.size()) {
    auto piece = std::min<std::uint64_t>(length, body.size() - offset);
    return sink.write(body.data() + offset, piece);
  }
  // Filler goes out at most 64 KiB per call, whatever length asks for.
  return sink.write(spaces.data(), std::min<std::uint64_t>(length, spaces.size()));
}

void send_with_filler(httplib::Response& response, std::string body, const ScriptedReply& reply) {
  // Held by shared_ptr because httplib keeps the provider lambdas after this function returns.
  auto shared = std::make_shared<std::string>(std::move(body));
  const std::uint64_t total = shared->size() + reply.filler_bytes;
  // Fixed when the reply starts, so kFillerTimeLimit bounds the whole transfer.
  const auto deadline = std::chrono::steady_clock::now() + kFillerTimeLimit;
  if (reply.announce_length) {
    response.set_content_provider(
        total, reply.content_type,
        [shared, total, deadline](size_t offset, size_t length, httplib::DataSink& sink) {
          return write_with_filler(*shared, total, deadline, offset, length, sink);
        });
    return;
  }
  // The chunked provider is given no length, so the bytes already handed out are counted here
  // across calls.
  auto sent = std::make_shared<std::uint64_t>(0);
  response.set_chunked_content_provider(
      reply.content_type, [shared, total, deadline, sent](size_t, httplib::DataSink& sink) {
        if (*sent >= total) {
          sink.done();
          return true;
        }
        // Next chunk size: the rest of the body while inside it, then 65536 of filler, clamped to
        // what is left. A 5-byte body with 100000 filler gives chunks of 5, 65536 and 34464.
        const std::uint64_t before = *sent;
        *sent += std::min<std::uint64_t>(total - before,
                                         before < shared->size() ? shared->size() - before : 65536);
        return write_with_filler(*shared, total, deadline, before, *sent - before, sink);
      });
}

}  // namespace

// Linear scan that returns the first match, compared case-insensitively.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

ScriptedReply ScriptedReply::json(int status, std::string body) {
  ScriptedReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// The body stays empty. Only the status and the Location header matter.
ScriptedReply ScriptedReply::redirect(int status, std::string location) {
  ScriptedReply reply;
  reply.status = status;
  reply.content_type = "text/plain";
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

// One deflate call with Z_FINISH: the output is sized by deflateBound plus slack, so it can finish
// at once. Window bits 15+16 ask zlib for a gzip wrapper.
std::string gzip_compress(const std::string& bytes) {
  z_stream stream{};
  constexpr int gzip_window_bits = 15 + 16;
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, gzip_window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  // Trimmed to the bytes deflate produced, before the result is checked.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// Both servers and their listening threads, owned through servers_ and hidden from the header.
struct FakeService::Servers {
  httplib::Server ipv4;
  httplib::Server ipv6;
  bool ipv6_bound = false;
  std::thread ipv4_thread;
  std::thread ipv6_thread;
};

FakeService::FakeService(int port) : servers_(std::make_unique<Servers>()) {
  auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded = record(request);
    // answer() records the request before choosing the reply, so it is recorded even when the
    // script throws.
    ScriptedReply reply = answer(recorded);
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    std::string body = reply.body;
    if (reply.gzip) {
      body = gzip_compress(body);
      response.set_header("Content-Encoding", "gzip");
    }
    if (reply.filler_bytes > 0) {
      send_with_filler(response, std::move(body), reply);
      return;
    }
    // A content provider of known length keeps httplib from compressing on
    // its own, so the bytes on the wire are exactly the scripted ones.
    if (body.empty()) {
      // An empty body goes out through set_content, because the provider path below needs bytes to
      // write.
      response.set_content("", reply.content_type.c_str());
      return;
    }
    auto shared = std::make_shared<std::string>(std::move(body));
    response.set_content_provider(
        shared->size(), reply.content_type, [shared](size_t offset, size_t length, httplib::DataSink& sink) {
          // Writes what httplib asks for, clamped to the end of the body.
          sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
          return true;
        });
  };
  for (httplib::Server* server : {&servers_->ipv4, &servers_->ipv6}) {
    // The fixed test port must bind while connections of an earlier test,
    // closed by the server side, still wait out their TIME_WAIT.
    server->set_socket_options([](socket_t socket) {
      int yes = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    });
    // The ".*" pattern matches every path, so routing by path happens in answer(), not in httplib.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Patch(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);
  }
  // With port 0, bind_to_any_port returns the chosen port. A failed fixed bind gives -1.
  if (port == 0) {
    port_ = servers_->ipv4.bind_to_any_port("127.0.0.1");
  } else {
    port_ = servers_->ipv4.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) throw std::runtime_error("fake service cannot bind 127.0.0.1:" + std::to_string(port));
  // Optional: without ::1 the service runs on IPv4 only.
  servers_->ipv6_bound = servers_->ipv6.bind_to_port("::1", port_);
  // listen_after_bind blocks serving until stop(), so each server runs on its own thread.
  servers_->ipv4_thread = std::thread([this] { servers_->ipv4.listen_after_bind(); });
  if (servers_->ipv6_bound)
    servers_->ipv6_thread = std::thread([this] { servers_->ipv6.listen_after_bind(); });
  // Waits until each bound server is running, so a test can connect as soon as the constructor
  // returns.
  auto running = [this] {
    return servers_->ipv4.is_running() && (!servers_->ipv6_bound || servers_->ipv6.is_running());
  };
  while (!running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Both servers stop before either join, so neither join waits on a server that still serves. Only
// started threads are joined.
FakeService::~FakeService() {
  servers_->ipv4.stop();
  servers_->ipv6.stop();
  if (servers_->ipv4_thread.joinable()) servers_->ipv4_thread.join();
  if (servers_->ipv6_thread.joinable()) servers_->ipv6_thread.join();
}

std::string FakeService::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeService::on(const std::string& method, const std::string& path, ScriptedReply reply) {
  // Each call returns a fresh copy of the captured reply.
  on(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeService::on(const std::string& method, const std::string& path, ReplyScript script) {
  std::lock_guard lock(mutex_);
  // Keyed by exact method and path strings.
  scripts_[{method, path}] = std::move(script);
}

void FakeService::otherwise(ReplyScript script) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(script);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  // A copy taken under the lock, so callers get a snapshot.
  return requests_;
}

void FakeService::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// The script is copied out under the lock and run after releasing it. A script may therefore call
// on(), requests() or other locked members without deadlocking on the non-recursive mutex.
ScriptedReply FakeService::answer(const RecordedRequest& request) {
  ReplyScript script;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    auto found = scripts_.find({request.method, request.path});
    if (found != scripts_.end()) {
      script = found->second;
    } else {
      script = fallback_;
    }
  }
  // No match and no fallback: a JSON 404.
  if (!script) return ScriptedReply::json(404, R"({"error":"not found"})");
  return script(request);
}

}  // namespace rirederud::testing
