/*
 * Serves one request of a stream route on a connection whose stream, read buffer, head parser and
 * parsed head are all owned by the caller and held here by reference. The body is read piece by
 * piece into a fixed array, and a 100-continue is sent before the first read when the caller asked
 * for one. An answer goes out either whole through send, or streamed as send_head, any number of
 * send_body calls, then finish_body through a buffer_body serializer. The flags set along the way
 * let answered and reusable tell the caller whether the connection can take another request.
 */
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <optional>

#include "devservice/http/asio_names.h"
#include "devservice/http/connection_io.h"
#include "devservice/http/exchange.h"
#include "devservice/http/http_limits.h"

namespace rirederud::devservice {

// A request of a stream route, on the connection that carries it.
class ConnectionExchange final : public Exchange {
 public:
  // Every referenced object must outlive this exchange.
  ConnectionExchange(const HttpLimits& limits, boost::asio::thread_pool& blocking, beast::tcp_stream& stream,
                     beast::flat_buffer& buffer, HeadParser& parser, Request& head)
      : limits_(limits),
        blocking_(blocking),
        stream_(stream),
        buffer_(buffer),
        parser_(parser),
        head_(head) {}

  const Request& request() const override { return head_; }
  // A chunked body has no declared length; a head with no Content-Length counts as a length of 0.
  std::optional<std::uint64_t> declared_body_length() const override {
    if (parser_.chunked()) return std::nullopt;
    auto length = parser_.content_length();
    return length ? *length : 0;
  }
  // The body has bytes left as long as the parser has not reached the end of the message.
  bool has_body() const override { return !parser_.is_done(); }

  // Returns the next piece of the body, or an empty view at its end. The view points into piece_
  // and is valid only until the next read. limit applies to the total across all calls, and once a
  // read fails every later call fails too.
  Awaitable<Result<std::string_view>> read_body(std::uint64_t limit) override {
    if (body_failed_) co_return make_error(std::string(body_too_large));
    if (parser_.is_done()) co_return std::string_view();
    // Sent at most once, and only before any head of the answer, since no interim 100 may follow a
    // final head.
    if (!continue_sent_ && expects_continue(head_) && !head_sent_) {
      continue_sent_ = true;
      if (!co_await send_continue(stream_, limits_.transfer_time)) {
        body_failed_ = true;
        co_return make_error("the connection broke");
      }
    }
    // A read takes what the buffer has room for: room for a whole piece keeps
    // large bodies to few reads.
    buffer_.reserve(body_piece_bytes);
    while (!parser_.is_done()) {
      // The parser writes body bytes straight into piece_; afterwards size holds the room that is
      // left.
      parser_.get().body().data = piece_;
      parser_.get().body().size = sizeof piece_;
      stream_.expires_after(limits_.transfer_time);
      auto [error, read] = co_await http::async_read_some(stream_, buffer_, parser_, as_result);
      // need_buffer only means piece_ filled up, which is not a failure.
      if (error == http::error::need_buffer) error = {};
      if (error) {
        body_failed_ = true;
        co_return make_error(connection_gone(error) ? "the caller's body broke off"
                                                    : "the body is malformed");
      }
      // For example, a piece of 8 bytes with 3 left unused gives got = 5.
      std::size_t got = sizeof piece_ - parser_.get().body().size;
      body_read_ += got;
      // The count is checked after each read, so a body over the limit fails as soon as it passes
      // it, even by one byte.
      if (body_read_ > limit) {
        body_failed_ = true;
        co_return make_error(std::string(body_too_large));
      }
      // A read that yields no body bytes, such as one holding only chunk framing, loops for
      // another.
      if (got > 0) co_return std::string_view(piece_, got);
    }
    co_return std::string_view();
  }

  Awaitable<bool> send(Response response) override {
    // A whole answer; for a HEAD request the body is left out.
    head_sent_ = true;
    bool keep = keep_alive();
    bool written =
        co_await write_whole(stream_, response, head_.method == "HEAD", keep, limits_.transfer_time);
    finished_ = written;
    co_return written;
  }

  // Writes the answer's head and, if given, the first piece of its body. Calling send_body or
  // finish_body before this fails.
  Awaitable<bool> send_head(int status, const Headers& headers, std::optional<std::uint64_t> length,
                            std::string_view first_piece) override {
    head_sent_ = true;
    answer_.result(static_cast<unsigned>(status));
    answer_.version(11);
    for (const auto& field : headers) answer_.insert(field.name, field.value);
    // A given length becomes Content-Length; without one a non-HEAD answer is chunked.
    if (status == 204 || status == 304) {
      // These never carry a body, nor a length.
    } else if (length) {
      answer_.content_length(*length);
    } else if (head_.method != "HEAD") {
      answer_.chunked(true);
    }
    answer_.keep_alive(keep_alive());
    // An empty body with more set lets the serializer write only the head.
    answer_.body().data = nullptr;
    answer_.body().size = 0;
    answer_.body().more = true;
    serializer_.emplace(answer_);
    // With no first piece, or for HEAD, only the head is written.
    if (first_piece.empty() || head_.method == "HEAD") {
      stream_.expires_after(limits_.transfer_time);
      auto [error, written] = co_await http::async_write_header(stream_, *serializer_, as_result);
      if (error) broken_ = true;
      co_return !error;
    }
    co_return co_await write_piece(first_piece, true);
  }

  Awaitable<bool> send_body(std::string_view piece) override {
    // Fails after a broken write or before any head; for HEAD, or an empty piece, nothing is
    // written and the call succeeds.
    if (broken_ || !serializer_) co_return false;
    if (head_.method == "HEAD" || piece.empty()) co_return true;
    co_return co_await write_piece(piece, true);
  }

  Awaitable<bool> finish_body() override {
    if (broken_ || !serializer_) co_return false;
    if (head_.method == "HEAD") {
      finished_ = true;
    } else {
      // A last piece with more unset ends the body, closing a chunked body.
      finished_ = co_await write_piece({}, false);
    }
    co_return finished_;
  }

  bool head_sent() const override { return head_sent_; }
  void close_connection() override { close_ = true; }

  Awaitable<void> run_blocking(std::function<void()> job) override {
    // Runs the job on the blocking pool and resumes here when it is done. The job is captured by
    // reference, which holds because this coroutine waits for it to finish.
    co_await asio::co_spawn(
        blocking_,
        [&job]() -> Awaitable<void> {
          job();
          co_return;
        },
        asio::use_awaitable);
  }
  asio::any_io_executor executor() override { return stream_.get_executor(); }

  // Whether a whole answer went out.
  bool answered() const { return finished_ && !broken_; }
  // Whether the connection can carry the caller's next request.
  bool reusable() const { return answered() && keep_alive() && parser_.is_done(); }

 private:
  // close_connection overrides whatever the parser's keep-alive says.
  bool keep_alive() const { return !close_ && parser_.keep_alive(); }

  // Writes the next piece of the answer's body; the last one (more = false)
  // ends it.
  Awaitable<bool> write_piece(std::string_view piece, bool more) {
    // A null pointer with size 0 stands for no data in this piece.
    answer_.body().data = piece.empty() ? nullptr : const_cast<char*>(piece.data());
    answer_.body().size = piece.size();
    answer_.body().more = more;
    stream_.expires_after(limits_.transfer_time);
    auto [error, written] = co_await http::async_write(stream_, *serializer_, as_result);
    // need_buffer means the serializer has used up this piece and wants the next, the normal
    // outcome while more is set.
    if (error == http::error::need_buffer) error = {};
    if (error) broken_ = true;
    co_return !error;
  }

  const HttpLimits& limits_;
  boost::asio::thread_pool& blocking_;
  beast::tcp_stream& stream_;
  beast::flat_buffer& buffer_;
  HeadParser& parser_;
  Request& head_;
  // The one buffer that body reads land in.
  char piece_[body_piece_bytes];
  // The body bytes read so far, over all calls.
  std::uint64_t body_read_ = 0;
  bool continue_sent_ = false;
  // Set by any failed or oversized read, so later reads fail at once.
  bool body_failed_ = false;
  bool head_sent_ = false;
  bool finished_ = false;
  // Set by any failed write; every later body write then fails.
  bool broken_ = false;
  bool close_ = false;
  // The head and body pieces of a streamed answer.
  http::response<http::buffer_body> answer_;
  // Created by send_head.
  std::optional<http::response_serializer<http::buffer_body>> serializer_;
};

}  // namespace rirederud::devservice
