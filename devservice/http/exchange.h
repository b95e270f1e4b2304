#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "devservice/http/coroutines.h"
#include "devservice/http/message.h"

namespace rirederud::devservice {

// One request on a connection, for a route that reads its body and writes its
// answer piece by piece, so neither is ever held whole.
class Exchange {
 public:
  // The error of read_body past its limit.
  static constexpr std::string_view body_too_large = "the request body is too large";

  virtual ~Exchange() = default;

  // The request's head; its body is empty, read_body gives it.
  virtual const Request& request() const = 0;
  // The body's length as the caller declared it; none when it comes chunked.
  virtual std::optional<std::uint64_t> declared_body_length() const = 0;
  virtual bool has_body() const = 0;
  // The next piece of the body, "" at its end; valid until the next call.
  // Past `limit` bytes in all, body_too_large.
  virtual Awaitable<Result<std::string_view>> read_body(std::uint64_t limit) = 0;

  // A whole answer.
  virtual Awaitable<bool> send(Response response) = 0;
  // The head of an answer whose body follows in pieces: with its length, or
  // chunked when none is given, and the body's first piece when it is at hand.
  // A HEAD request gets the head alone.
  virtual Awaitable<bool> send_head(int status, const Headers& headers, std::optional<std::uint64_t> length,
                                    std::string_view first_piece) = 0;
  virtual Awaitable<bool> send_body(std::string_view piece) = 0;
  virtual Awaitable<bool> finish_body() = 0;
  virtual bool head_sent() const = 0;
  // The connection ends after this exchange: its answer was cut short.
  virtual void close_connection() = 0;

  // Runs `job` on a thread where it may block, then resumes here.
  virtual Awaitable<void> run_blocking(std::function<void()> job) = 0;
  virtual boost::asio::any_io_executor executor() = 0;
};

// A route that serves its requests as exchanges, whatever their method.
struct StreamRoute {
  // A regular expression the whole undecoded path must match.
  std::string pattern;
  std::function<Awaitable<void>(Exchange&)> serve;
};

}  // namespace rirederud::devservice
