#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rirederud::testing {

using Clock = std::chrono::steady_clock;

// One HTTP/1.1 answer as it came over the wire.
struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body with any chunked framing removed; empty when it was discarded.
  std::string body;
  std::size_t body_bytes = 0;
  // When the status line, the first byte of the body and the end arrived.
  Clock::time_point head_arrived;
  Clock::time_point first_body_byte;
  Clock::time_point finished;

  // The first header of that name, compared without regard to letter case.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t count(std::string_view name) const;
};

// A blocking TCP connection to a loopback port that sends exactly the bytes it
// is given, so a test can write requests no client library would send, and
// reads answers with a time limit, so no test waits on a server for ever.
class RawHttpConnection {
 public:
  // An unconnected connection when the port did not accept within `limit`.
  static RawHttpConnection open(int port, std::chrono::milliseconds limit = std::chrono::seconds(2));
  RawHttpConnection() = default;
  ~RawHttpConnection();
  RawHttpConnection(RawHttpConnection&& other) noexcept;
  RawHttpConnection& operator=(RawHttpConnection&& other) noexcept;
  RawHttpConnection(const RawHttpConnection&) = delete;
  RawHttpConnection& operator=(const RawHttpConnection&) = delete;

  bool connected() const { return socket_ >= 0; }
  // False once the server has closed or reset the connection.
  bool send(std::string_view bytes);
  // Sends the pieces in turn until all are sent, the server hangs up, or an
  // answer starts to arrive; returns how many pieces were sent.
  std::size_t send_until_answered(const std::vector<std::string>& pieces);
  // Whether an answer (or the end of the connection) is waiting to be read.
  bool readable_within(std::chrono::milliseconds limit);
  // The next answer, or nothing when it did not arrive whole within `limit`
  // or the connection ended first. A HEAD answer has no body; with
  // `keep_body` false the body is only counted.
  std::optional<RawResponse> read_response(std::chrono::milliseconds limit, bool head = false,
                                           bool keep_body = true);
  // Whether the server closed (or reset) the connection within `limit`;
  // anything it still sends is read and dropped.
  bool closed_within(std::chrono::milliseconds limit);
  void close();

 private:
  explicit RawHttpConnection(int socket) : socket_(socket) {}
  // Reads more into the buffer; false on the end of the connection or the deadline.
  bool fill(Clock::time_point deadline);
  // Reads until the buffer holds `text`; its position, or nothing.
  std::optional<std::size_t> fill_until(std::string_view text, Clock::time_point deadline);
  bool read_exactly(std::size_t length, Clock::time_point deadline, RawResponse& response, bool keep_body);

  int socket_ = -1;
  std::string buffer_;
};

// "METHOD TARGET HTTP/1.1" with a Host header, the given header lines (each
// without its CRLF), and the body after the blank line.
std::string raw_request(std::string_view method, std::string_view target,
                        const std::vector<std::string>& header_lines = {}, std::string_view body = "");

// The pieces of a chunked body of `total` bytes sent in chunks of `chunk`
// bytes, the last piece being the terminating empty chunk.
std::vector<std::string> chunked_pieces(std::size_t total, std::size_t chunk);

}  // namespace rirederud::testing
