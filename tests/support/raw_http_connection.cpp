/*
 * Drives raw HTTP/1.1 exchanges over a loopback TCP socket: requests are built as plain bytes by
 * raw_request and chunked_pieces and sent unchanged, and answers are parsed out of buffer_, which
 * fill grows from the socket. Each read works against one deadline fixed at entry and waits
 * through poll, so a silent server ends the read with nothing instead of a hang. read_response
 * consumes exactly one answer, leaving bytes of any following answer buffered for the next call.
 */
#include "support/raw_http_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include "core/ascii_text.h"

namespace rirederud::testing {
namespace {

// A passed deadline becomes 0 because a negative poll timeout would wait without limit; 0 makes
// poll a mere readiness check.
int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool wait_for(int socket, short events, Clock::time_point deadline) {
  pollfd watched{socket, events, 0};
  int ready;
  // A signal interrupting poll retries it with only the time still left.
  do {
    ready = ::poll(&watched, 1, milliseconds_until(deadline));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Parses a chunk-size line, dropping any extension after ';' and a trailing CR: "1a;x=y" gives 26,
// while an empty, non-hex or partly hex size gives nothing.
std::optional<std::size_t> hex_number(std::string_view text) {
  auto end = text.find_first_of(";\r");
  text = text.substr(0, end);
  std::size_t value = 0;
  auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc{} || stop != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// HEAD answers and 1xx, 204 and 304 statuses carry no body whatever their headers say, so no body
// read is attempted.
bool has_no_body(int status, bool head) {
  return head || status / 100 == 1 || status == 204 || status == 304;
}

}  // namespace

std::optional<std::string> RawResponse::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (equal_ignoring_ascii_case(field, name)) return value;
  }
  return std::nullopt;
}

// Counts every header of that name, which shows a header sent twice where header returns only the
// first.
std::size_t RawResponse::count(std::string_view name) const {
  std::size_t found = 0;
  for (const auto& header : headers) found += equal_ignoring_ascii_case(header.first, name) ? 1 : 0;
  return found;
}

RawHttpConnection RawHttpConnection::open(int port, std::chrono::milliseconds limit) {
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return {};
  // Owned from here, so each early return of an empty connection closes the socket in this
  // object's destructor.
  RawHttpConnection connection(socket);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The socket is non-blocking, so EINPROGRESS means setup is still going on; writability within
    // the limit ends it, and SO_ERROR then tells success from refusal.
    if (errno != EINPROGRESS || !wait_for(socket, POLLOUT, Clock::now() + limit)) return {};
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) return {};
  }
  // Sends block from here on; reads are bounded by poll.
  ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK);
  return connection;
}

RawHttpConnection::~RawHttpConnection() { close(); }

RawHttpConnection::RawHttpConnection(RawHttpConnection&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)), buffer_(std::move(other.buffer_)) {}

RawHttpConnection& RawHttpConnection::operator=(RawHttpConnection&& other) noexcept {
  if (this != &other) {
    close();
    socket_ = std::exchange(other.socket_, -1);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

void RawHttpConnection::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool RawHttpConnection::send(std::string_view bytes) {
  while (!bytes.empty() && socket_ >= 0) {
    // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process; partial sends loop on the rest.
    auto sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return bytes.empty();
}

std::size_t RawHttpConnection::send_until_answered(const std::vector<std::string>& pieces) {
  std::size_t sent = 0;
  for (const auto& piece : pieces) {
    // The check comes before each piece, so a server that answers or hangs up early stops the
    // sending, and the count shows how far the request got.
    if (readable_within(std::chrono::milliseconds(0)) || !send(piece)) break;
    ++sent;
  }
  return sent;
}

bool RawHttpConnection::readable_within(std::chrono::milliseconds limit) {
  return !buffer_.empty() || (socket_ >= 0 && wait_for(socket_, POLLIN, Clock::now() + limit));
}

bool RawHttpConnection::fill(Clock::time_point deadline) {
  if (socket_ < 0 || !wait_for(socket_, POLLIN, deadline)) return false;
  char block[64 * 1024];
  auto received = ::recv(socket_, block, sizeof block, 0);
  if (received <= 0) return false;
  buffer_.append(block, static_cast<std::size_t>(received));
  return true;
}

std::optional<std::size_t> RawHttpConnection::fill_until(std::string_view text, Clock::time_point deadline) {
  for (;;) {
    if (auto found = buffer_.find(text); found != std::string::npos) return found;
    if (!fill(deadline)) return std::nullopt;
  }
}

bool RawHttpConnection::read_exactly(std::size_t length, Clock::time_point deadline, RawResponse& response,
                                     bool keep_body) {
  while (length > 0) {
    if (buffer_.empty() && !fill(deadline)) return false;
    // Stamped when the first body bytes are taken from the buffer, possibly after fill waited for
    // them.
    if (response.body_bytes == 0) response.first_body_byte = Clock::now();
    auto piece = std::min(length, buffer_.size());
    if (keep_body) response.body.append(buffer_, 0, piece);
    response.body_bytes += piece;
    buffer_.erase(0, piece);
    length -= piece;
  }
  return true;
}

std::optional<RawResponse> RawHttpConnection::read_response(std::chrono::milliseconds limit, bool head,
                                                            bool keep_body) {
  const auto deadline = Clock::now() + limit;
  RawResponse response;
  auto head_end = fill_until("\r\n\r\n", deadline);
  if (!head_end) return std::nullopt;
  response.head_arrived = Clock::now();
  std::string_view head_text(buffer_.data(), *head_end);
  auto line_end = head_text.find("\r\n");
  std::string_view status_line = head_text.substr(0, line_end);
  // The three status digits sit at positions 9 to 11, as in "HTTP/1.1 200 OK"; a line shorter than
  // 12 characters is rejected.
  if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12) return std::nullopt;
  std::from_chars(status_line.data() + 9, status_line.data() + 12, response.status);
  // head_text ends before the blank line, so the last header line has no CRLF: next becomes npos,
  // substr takes the rest, and the loop ends; lines without a colon are skipped.
  while (line_end != std::string_view::npos && line_end < head_text.size()) {
    auto next = head_text.find("\r\n", line_end + 2);
    auto line = head_text.substr(line_end + 2, next == std::string_view::npos ? next : next - line_end - 2);
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      auto value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    line_end = next;
  }
  buffer_.erase(0, *head_end + 4);

  if (!has_no_body(response.status, head)) {
    auto encoding = response.header("Transfer-Encoding");
    auto length = response.header("Content-Length");
    // Chunked framing is checked first, so it wins over a Content-Length sent alongside it.
    if (encoding && equal_ignoring_ascii_case(*encoding, "chunked")) {
      for (;;) {
        auto size_end = fill_until("\r\n", deadline);
        if (!size_end) return std::nullopt;
        auto size = hex_number(std::string_view(buffer_).substr(0, *size_end));
        if (!size) return std::nullopt;
        buffer_.erase(0, *size_end + 2);
        // The zero-size chunk is followed by trailer lines, dropped one by one, until an empty
        // line, found at position 0.
        if (*size == 0) {
          auto trailer_end = fill_until("\r\n", deadline);
          while (trailer_end && *trailer_end != 0) {
            buffer_.erase(0, *trailer_end + 2);
            trailer_end = fill_until("\r\n", deadline);
          }
          if (!trailer_end) return std::nullopt;
          buffer_.erase(0, 2);
          break;
        }
        if (!read_exactly(*size, deadline, response, keep_body) || !fill_until("\r\n", deadline)) {
          return std::nullopt;
        }
        buffer_.erase(0, 2);
      }
    } else if (length) {
      std::size_t expected = 0;
      // A Content-Length that does not parse leaves expected at 0, so no body is read.
      std::from_chars(length->data(), length->data() + length->size(), expected);
      if (!read_exactly(expected, deadline, response, keep_body)) return std::nullopt;
    } else {
      while (fill(deadline)) read_exactly(buffer_.size(), deadline, response, keep_body);
      read_exactly(buffer_.size(), deadline, response, keep_body);
      if (Clock::now() >= deadline) return std::nullopt;
    }
  }
  response.finished = Clock::now();
  return response;
}

bool RawHttpConnection::closed_within(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  buffer_.clear();
  while (socket_ >= 0 && wait_for(socket_, POLLIN, deadline)) {
    char block[64 * 1024];
    auto received = ::recv(socket_, block, sizeof block, 0);
    // 0 is a close and a negative result a reset or error, both counting as closed; received data
    // is dropped and the wait goes on.
    if (received <= 0) return true;
  }
  return false;
}

std::string raw_request(std::string_view method, std::string_view target,
                        const std::vector<std::string>& header_lines, std::string_view body) {
  // raw_request("GET", "/x") gives the request line, the Host line and the blank line; header
  // lines are added unchecked.
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& line : header_lines) request += line + "\r\n";
  request += "\r\n";
  request += body;
  return request;
}

std::vector<std::string> chunked_pieces(std::size_t total, std::size_t chunk) {
  std::vector<std::string> pieces;
  char size[32];
  // With total 10 and chunk 4 the pieces carry sizes 4, 4 and 2 in hex, each followed by that many
  // 'x' bytes, then the terminator; total 0 gives only the terminator.
  for (std::size_t sent = 0; sent < total; sent += chunk) {
    auto length = std::min(chunk, total - sent);
    auto written = std::to_chars(size, size + sizeof size, length, 16).ptr;
    pieces.push_back(std::string(size, written) + "\r\n" + std::string(length, 'x') + "\r\n");
  }
  pieces.emplace_back("0\r\n\r\n");
  return pieces;
}

}  // namespace rirederud::testing
