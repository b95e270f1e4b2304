/*
 * Relays one call from the gateway to a function's instance over a loopback HTTP/1.1 connection
 * and streams the instance's answer back through the Exchange. relay_call takes the connection the
 * instance kept or opens a new one, writes the call with send_call, reads and checks the answer's
 * head, filters its one-hop headers, then moves the body piece by piece through the connection's
 * fixed `piece` buffer to the caller. The `answered` callback goes through `tell`, so it runs at
 * most once. Every failure becomes a RelayOutcome whose instance_healthy flag tells the caller
 * whether the instance may take another call; only a fully relayed keep-alive answer hands the
 * connection back to the instance.
 */
#include "devservice/platform/call_relay.h"

#include <sys/socket.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <vector>

#include "core/ascii_text.h"
#include "devservice/http/asio_names.h"
#include "devservice/http/beast_fields.h"
#include "devservice/http/header_rules.h"
#include "devservice/http/replies.h"

namespace rirederud::devservice {

namespace {

// Size of each body piece read from the instance and of the room reserved in the read buffer: 64
// KiB per read at most.
constexpr std::size_t answer_piece_bytes = 64 * 1024;
// An answer head over this size fails the parse and reaches the caller as a 502 "malformed"
// answer.
constexpr std::uint32_t max_answer_head_bytes = 64 * 1024;
constexpr auto connect_limit = std::chrono::seconds(2);

// Headers of one hop, which the service sets anew on each side, and the
// worker's own name, which the caller never sees.
constexpr std::array<std::string_view, 10> answer_hop_headers{
    "Connection", "Keep-Alive", "Transfer-Encoding", "Content-Length",     "Upgrade",
    "Trailer",    "TE",         "Proxy-Connection",  "Proxy-Authenticate", "Server"};

// Linear, case-insensitive scan of the ten names.
bool is_answer_hop_header(std::string_view name) {
  for (auto hop : answer_hop_headers) {
    if (equal_ignoring_ascii_case(name, hop)) return true;
  }
  return false;
}

Response error_answer(int status, const std::string& message) {
  Response response;
  send_error(response, status, message);
  return response;
}

// A kept connection the worker has closed meanwhile reads as its end at once.
bool still_open(int descriptor) {
  // Peeks one byte without waiting: only "would block" means the connection is open and idle. A
  // return of 0 (the worker closed it), an unexpected pending byte or any other error all count as
  // not open, and the kept connection is dropped.
  char probe;
  ssize_t got = recv(descriptor, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// A connection to an instance with the room its reads use, both kept with
// the instance between calls.
struct WorkerConnection final : KeptConnection {
  // The piece vector is sized once here and reused for every read of every call on this
  // connection.
  explicit WorkerConnection(const asio::any_io_executor& executor)
      : stream(executor), piece(answer_piece_bytes) {
    // Each read takes what the buffer has room for: room for a whole piece
    // keeps large answers to few reads.
    buffer.reserve(answer_piece_bytes);
  }

  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  // The body bytes of one read land here before they are passed on to the caller.
  std::vector<char> piece;
};

// The static_cast relies on every connection an instance keeps having been made here as a
// WorkerConnection. A kept connection that is no longer open is destroyed when `kept` goes out of
// scope, and a new one is made.
Awaitable<std::unique_ptr<WorkerConnection>> open_connection(Exchange& exchange, WorkerProcess& instance) {
  // Only this file makes the connections an instance keeps.
  std::unique_ptr<WorkerConnection> kept(
      static_cast<WorkerConnection*>(instance.take_connection().release()));
  if (kept && still_open(kept->stream.socket().native_handle())) {
    // Bytes left over from the previous answer would otherwise be parsed as the start of this one.
    kept->buffer.clear();
    co_return kept;
  }
  auto connection = std::make_unique<WorkerConnection>(exchange.executor());
  // Bounds only the connect; send_call and relay_call later replace this with the call's deadline.
  connection->stream.expires_after(connect_limit);
  tcp::endpoint worker(asio::ip::address_v4::loopback(), static_cast<unsigned short>(instance.port()));
  auto [error] = co_await connection->stream.async_connect(worker, as_result);
  // A failed connect returns nullptr, which relay_call reports as 502 with the instance marked
  // unhealthy.
  if (error) co_return nullptr;
  beast::error_code ignored;
  // Disables Nagle so small pieces are not held back; a failure to set it is ignored.
  connection->stream.socket().set_option(tcp::no_delay(true), ignored);
  co_return connection;
}

// A status and message for relay_call to send to the caller.
struct Failure {
  int status;
  std::string message;
};

// Sends the call's head and body to the instance; the failure to tell the
// caller when it could not.
Awaitable<std::optional<Failure>> send_call(Exchange& exchange, beast::tcp_stream& stream,
                                            const RelayedCall& call, bool& caller_body_failed) {
  http::request<http::buffer_body> request;
  request.method_string(call.method);
  request.target(call.target);
  request.version(11);
  for (const auto& field : call.headers) request.insert(field.name, field.value);
  // Streamed only when there is no whole body and the caller sent one; with neither, the request
  // goes out with no body at all.
  bool streamed = !call.whole_body && exchange.has_body();
  if (call.whole_body) {
    request.content_length(call.whole_body->size());
  } else if (streamed) {
    // A length the caller declared is passed on as Content-Length; without one the body is sent
    // chunked.
    if (auto length = exchange.declared_body_length()) {
      request.content_length(*length);
    } else {
      request.chunked(true);
    }
  }
  request.keep_alive(true);
  request.body().data = nullptr;
  request.body().size = 0;
  request.body().more = streamed;
  if (call.whole_body) {
    // Points into call.whole_body without copying, so `call` must outlive the writes below; the
    // const_cast only serves buffer_body's field type.
    request.body().data = const_cast<char*>(call.whole_body->data());
    request.body().size = call.whole_body->size();
    request.body().more = false;
  }
  http::request_serializer<http::buffer_body> serializer(request);
  stream.expires_at(call.deadline);
  if (!streamed) {
    auto [error, written] = co_await http::async_write(stream, serializer, as_result);
    if (error) co_return Failure{502, "the function stopped before it answered"};
    co_return std::nullopt;
  }
  auto [head_error, head_written] = co_await http::async_write_header(stream, serializer, as_result);
  if (head_error) co_return Failure{502, "the function stopped before it answered"};
  for (;;) {
    // An empty piece ends the caller's body; a failed read sets caller_body_failed so relay_call
    // can tell the caller's fault from the instance's.
    auto piece = co_await exchange.read_body(call.body_limit);
    if (!piece) {
      caller_body_failed = true;
      if (piece.error().message == Exchange::body_too_large) co_return Failure{413, "request body too large"};
      co_return Failure{400, piece.error().message};
    }
    // An empty piece sets `more` to false, which makes the serializer finish the message (the last
    // chunk when chunked).
    request.body().data = piece->empty() ? nullptr : const_cast<char*>(piece->data());
    request.body().size = piece->size();
    request.body().more = !piece->empty();
    stream.expires_at(call.deadline);
    auto [error, written] = co_await http::async_write(stream, serializer, as_result);
    // need_buffer is how the buffer_body serializer says it used up this piece and wants the next
    // one, so it is not an error.
    if (error == http::error::need_buffer) error = {};
    if (error) co_return Failure{502, "the function stopped before it answered"};
    if (piece->empty()) co_return std::nullopt;
  }
}

}  // namespace

Awaitable<RelayOutcome> relay_call(Exchange& exchange, WorkerProcess& instance, const RelayedCall& call) {
  // Guards the `answered` callback so it runs once, however many paths below call `tell`.
  bool told = false;
  auto tell = [&told, &call](int status) {
    if (told) return;
    told = true;
    if (call.answered) call.answered(status);
  };
  // Once the head has gone to the caller, an error answer can no longer be sent, so the caller's
  // connection is closed instead.
  auto fail = [&exchange, &tell](int status, const std::string& message,
                                 bool healthy) -> Awaitable<RelayOutcome> {
    tell(status);
    if (exchange.head_sent()) {
      exchange.close_connection();
    } else {
      co_await exchange.send(error_answer(status, message));
    }
    co_return RelayOutcome{status, healthy};
  };
  auto out_of_time = [&call] { return std::chrono::steady_clock::now() >= call.deadline; };
  const std::string timeout_message = "the function did not answer within " + call.time_limit_text;

  auto connection = co_await open_connection(exchange, instance);
  // An unreachable instance is marked unhealthy.
  if (!connection) co_return co_await fail(502, "the function could not be reached", false);
  auto& stream = connection->stream;
  auto& buffer = connection->buffer;
  char* piece = connection->piece.data();
  const std::size_t room = connection->piece.size();
  bool caller_body_failed = false;
  if (auto failure = co_await send_call(exchange, stream, call, caller_body_failed)) {
    // The caller's body was left partly unread, so the caller's connection cannot carry another
    // request; the instance stays healthy.
    if (caller_body_failed) {
      // The caller's fault: the instance only loses this connection.
      exchange.close_connection();
      co_return co_await fail(failure->status, failure->message, true);
    }
    // A send that failed after the deadline passed is reported as a timeout (504) and not as a
    // broken instance.
    if (out_of_time()) co_return co_await fail(504, timeout_message, false);
    co_return co_await fail(failure->status, failure->message, false);
  }

  http::response_parser<http::buffer_body> answer;
  answer.header_limit(max_answer_head_bytes);
  // The parser itself never limits the body; the size is checked against call.max_answer_bytes
  // below, so an oversized answer becomes the service's own 502.
  answer.body_limit(std::numeric_limits<std::uint64_t>::max());
  stream.expires_at(call.deadline);
  auto [head_error, head_read] = co_await http::async_read_header(stream, buffer, answer, as_result);
  if (head_error) {
    // Reaching the deadline while waiting for the head gives 504.
    if (head_error == beast::error::timeout || out_of_time())
      co_return co_await fail(504, timeout_message, false);
    // A connection that ended or reset marks the instance unhealthy; any other parse error is a
    // malformed answer, which costs only the connection.
    bool broke = head_error == http::error::end_of_stream || head_error == asio::error::eof ||
                 head_error == asio::error::connection_reset || head_error == http::error::partial_message;
    // A malformed answer costs only the connection that carried it.
    co_return co_await fail(
        502, broke ? "the function stopped before it answered" : "the function's answer is malformed",
        !broke);
  }
  Headers worker_headers = headers_of(answer.get().base());
  int status = static_cast<int>(answer.get().result_int());
  // Any status below 200 (an interim 1xx or less) counts as malformed, as do framing problems in
  // the headers.
  if (status < 200 || framing_problem(worker_headers)) {
    co_return co_await fail(502, "the function's answer is malformed", true);
  }
  std::optional<std::uint64_t> length;
  // The length is known only from a Content-Length without chunking; an answer already complete
  // after its head (a 204, or Content-Length 0) has length 0.
  if (auto declared = answer.content_length(); declared && !answer.chunked()) length = *declared;
  if (answer.is_done()) length = 0;
  // A declared length over the limit fails before anything reaches the caller, e.g. Content-Length
  // 10,000,000 with a limit of 1,000,000 gives 502 and an unhealthy instance.
  if (length && *length > call.max_answer_bytes) {
    co_return co_await fail(
        502, "the function's answer is larger than " + std::to_string(call.max_answer_bytes) + " bytes",
        false);
  }

  Headers headers;
  bool has_type = false;
  for (const auto& field : worker_headers) {
    if (is_answer_hop_header(field.name)) continue;
    has_type = has_type || equal_ignoring_ascii_case(field.name, "Content-Type");
    headers.add(field.name, field.value);
  }
  // Without a Content-Type from the instance the caller gets application/octet-stream; the call's
  // answer_headers come after it and replace any field of the same name.
  if (!has_type) headers.add("Content-Type", "application/octet-stream");
  for (const auto& field : call.answer_headers) headers.set(field.name, field.value);
  // What came with the head goes out with it, in one write.
  std::uint64_t relayed = 0;
  std::size_t first = 0;
  // Body bytes already read along with the head are parsed into `piece` here so they go out with
  // the head in one write.
  if (!answer.is_done() && buffer.size() > 0) {
    answer.get().body().data = piece;
    answer.get().body().size = room;
    auto [error, read] = co_await http::async_read_some(stream, buffer, answer, as_result);
    if (error == http::error::need_buffer) error = {};
    if (error) co_return co_await fail(502, "the function's answer is malformed", false);
    // buffer_body counts its remaining room down, so the bytes received are the room minus what is
    // left: 65536 room with 65000 left means 536 bytes.
    first = room - answer.get().body().size;
    relayed = first;
  }
  // When the whole answer is already in hand, the call is counted before the head goes out, since
  // the caller may then have everything.
  if (answer.is_done()) tell(status);
  // A false return means the caller has gone; the instance is still healthy, but the connection is
  // dropped and not kept.
  if (!co_await exchange.send_head(status, headers, length, std::string_view(piece, first))) {
    // The caller left; the rest of the answer stays unread on this connection.
    tell(status);
    co_return RelayOutcome{status, true};
  }

  while (!answer.is_done()) {
    answer.get().body().data = piece;
    answer.get().body().size = room;
    stream.expires_at(call.deadline);
    auto [error, read] = co_await http::async_read_some(stream, buffer, answer, as_result);
    if (error == http::error::need_buffer) error = {};
    // The head has already been sent, so the only way to show the failure is to cut the caller's
    // connection; a timeout counts as 504, anything else as 502.
    if (error) {
      exchange.close_connection();
      int cut_short = error == beast::error::timeout ? 504 : 502;
      tell(cut_short);
      co_return RelayOutcome{cut_short, false};
    }
    std::size_t got = room - answer.get().body().size;
    relayed += got;
    // Running total across all pieces: an answer without a declared length is cut off as soon as
    // it passes the limit.
    if (relayed > call.max_answer_bytes) {
      exchange.close_connection();
      tell(502);
      co_return RelayOutcome{502, false};
    }
    // The last piece is counted before it is sent, so `answered` runs before the caller has the
    // whole answer.
    if (answer.is_done()) tell(status);
    if (!co_await exchange.send_body(std::string_view(piece, got))) {
      tell(status);
      co_return RelayOutcome{status, true};
    }
  }
  tell(status);
  if (!co_await exchange.finish_body()) co_return RelayOutcome{status, true};
  // The connection goes back to the instance only after the whole answer was read and sent and the
  // instance allows keep-alive.
  if (answer.keep_alive()) instance.keep_connection(std::move(connection));
  co_return RelayOutcome{status, true};
}

}  // namespace rirederud::devservice
