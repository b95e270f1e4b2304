/*
 * Helpers for the connection loop: they sort read errors into those that only mean the caller
 * left, build error answers, and write onto a Beast TCP stream. Each write first sets the stream's
 * deadline, then awaits with as_result, so a failed write comes back as false instead of throwing.
 * close_after_answer is the last call on a connection, made after its final answer is written.
 */
#include "devservice/http/connection_io.h"

#include <boost/beast/core/string.hpp>

#include "devservice/http/asio_names.h"
#include "devservice/http/replies.h"

namespace rirederud::devservice {

namespace {

constexpr auto linger_time = std::chrono::seconds(2);
constexpr std::size_t max_linger_bytes = 64 * 1024 * 1024;

}  // namespace

bool expects_continue(const Request& head) { return beast::iequals(head.header("Expect"), "100-continue"); }

bool connection_gone(const beast::error_code& error) {
  // The caller closed, reset or stalled, the wait was cancelled, or the stream ended mid-message:
  // the connection ends quietly with no reply.
  return error == beast::error::timeout || error == http::error::end_of_stream || error == asio::error::eof ||
         error == asio::error::connection_reset || error == asio::error::operation_aborted ||
         error == http::error::partial_message;
}

Response error_response(int status, const std::string& message) {
  Response response;
  send_error(response, status, message);
  return response;
}

Awaitable<bool> send_continue(beast::tcp_stream& stream, std::chrono::milliseconds limit) {
  http::response<http::empty_body> go_on{http::status::continue_, 11};
  stream.expires_after(limit);
  auto [error, written] = co_await http::async_write(stream, go_on, as_result);
  co_return !error;
}

Awaitable<bool> write_whole(beast::tcp_stream& stream, const Response& response, bool head_only,
                            bool keep_alive, std::chrono::milliseconds limit) {
  http::response<http::string_body> message;
  message.result(static_cast<unsigned>(response.status));
  message.version(11);
  for (const auto& field : response.headers) message.insert(field.name, field.value);
  message.body() = response.body;
  message.prepare_payload();
  message.keep_alive(keep_alive);
  stream.expires_after(limit);
  // The serializer writes only the head, which still carries the Content-Length computed from the
  // full body above.
  if (head_only) {
    http::response_serializer<http::string_body> serializer(message);
    auto [error, written] = co_await http::async_write_header(stream, serializer, as_result);
    co_return !error;
  }
  auto [error, written] = co_await http::async_write(stream, message, as_result);
  co_return !error;
}

Awaitable<void> close_after_answer(beast::tcp_stream& stream) {
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  // One deadline covers the whole drain, not each read, so a caller trickling bytes cannot stretch
  // it.
  stream.expires_after(linger_time);
  char sink[16 * 1024];
  std::size_t dropped = 0;
  // The cap is checked before each read, so it can overshoot by up to one 16 KiB read; any error,
  // the timeout or end of stream also stops it.
  while (dropped < max_linger_bytes) {
    auto [error, read] = co_await stream.async_read_some(asio::buffer(sink), as_result);
    if (error) break;
    dropped += read;
  }
  stream.close();
}

}  // namespace rirederud::devservice
