/*
 * An HTTP/1.1 server whose single io_context thread accepts connections and drives each as a
 * coroutine, while route handlers run on a separate thread pool. State owns the router, limits,
 * pool, io_context, acceptor and serving thread: listen binds and spawns the accept loop on a new
 * thread, stop halts the io_context, and the destructor stops, joins that thread, then joins the
 * pool. Each connection loops: read a head, refuse oversized or ill-framed heads, route, then
 * either hand the stream to a streaming exchange or read the whole body, run the handler on the
 * pool and write the answer, keeping the connection only when the path taken allows it.
 */
#include "devservice/http/http_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <mutex>
#include <thread>

#include "devservice/http/asio_names.h"
#include "devservice/http/beast_fields.h"
#include "devservice/http/connection_exchange.h"
#include "devservice/http/connection_io.h"
#include "devservice/http/header_rules.h"
#include "devservice/http/replies.h"
#include "devservice/http/router.h"

namespace rirederud::devservice {

namespace {

// Enough for most requests whole, small enough that many waiting connections
// cost little.
constexpr std::size_t first_read_bytes = 8 * 1024;

// The body is left empty here, the target stays raw, and only the path is percent-decoded.
Request head_of(const HeadParser& parser, const std::string& remote_address) {
  const auto& message = parser.get();
  Request head;
  head.method = text_of(message.method_string());
  head.target = text_of(message.target());
  head.path = percent_decoded(path_of_target(head.target));
  head.headers = headers_of(message.base());
  head.remote_address = remote_address;
  return head;
}

}  // namespace

struct HttpServer::State {
  State(std::vector<Route> routes, std::vector<StreamRoute> streams, LogSink& log, HttpLimits limits)
      : router(std::move(routes), std::move(streams)),
        log(log),
        limits(limits),
        handlers(limits.handler_threads) {}

  Awaitable<void> accept_connections();
  Awaitable<void> serve_connection(tcp::socket socket);
  // Logs "address method path status bytes", with "-" for an empty method or target; the query is
  // dropped and bytes is the answer body's size.
  void log_line(const Request& head, int status, std::size_t bytes) {
    log.line(head.remote_address + ' ' + (head.method.empty() ? "-" : head.method) + ' ' +
             (head.target.empty() ? "-" : std::string(path_of_target(head.target))) + ' ' +
             std::to_string(status) + ' ' + std::to_string(bytes));
  }

  Router router;
  LogSink& log;
  HttpLimits limits;
  asio::thread_pool handlers;
  // The concurrency hint of 1 matches the single thread that runs this context.
  asio::io_context io{1};
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;
  std::mutex stop_lock;
  // Guarded by stop_lock, so stop acts once even when both a caller and the destructor call it.
  bool stopped = false;
};

Awaitable<void> HttpServer::State::accept_connections() {
  for (;;) {
    auto [error, socket] = co_await acceptor->async_accept(as_result);
    // Cancellation or a closed acceptor means the server is stopping, so the loop ends.
    if (error == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (error) {
      // Out of descriptors, say: wait for connections to end instead of spinning.
      asio::steady_timer pause(io, std::chrono::milliseconds(50));
      co_await pause.async_wait(as_result);
      continue;
    }
    beast::error_code ignored;
    // Turning off Nagle's delay lets small heads and pieces go out at once; a failure here is
    // ignored.
    socket.set_option(tcp::no_delay(true), ignored);
    asio::co_spawn(io, serve_connection(std::move(socket)), asio::detached);
  }
}

Awaitable<void> HttpServer::State::serve_connection(tcp::socket socket) {
  beast::error_code address_error;
  auto endpoint = socket.remote_endpoint(address_error);
  // When the peer's address cannot be read, the log shows "-".
  const std::string remote_address = address_error ? "-" : endpoint.address().to_string();
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  bool first_request = true;
  for (;;) {
    // Leftover bytes from a pipelined request mean the next head has already started arriving, so
    // no read is needed before parsing.
    if (buffer.size() == 0) {
      // Waiting for a request holds no head timer: an idle kept-alive
      // connection only has to say something within the idle time.
      stream.expires_after(first_request ? limits.head_time : limits.idle_time);
      // Any error here, including the head or idle deadline passing, ends the connection with no
      // reply.
      auto [error, read] = co_await stream.async_read_some(buffer.prepare(first_read_bytes), as_result);
      if (error) co_return;
      buffer.commit(read);
    }
    first_request = false;

    HeadParser parser;
    // The header limit turns an oversized head into a 431 below; the body limit is lifted here and
    // set later, per route or by the exchange, so reading the head never trips it.
    parser.header_limit(static_cast<std::uint32_t>(limits.max_head_bytes));
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    // Restarted here, so the whole head must arrive within head_time of this point.
    stream.expires_after(limits.head_time);
    auto [head_error, head_bytes] = co_await http::async_read_header(stream, buffer, parser, as_result);
    Request head;
    if (head_error) {
      if (connection_gone(head_error)) co_return;
      head.remote_address = remote_address;
      // Both errors count as too large, giving 431; every other parse failure gives 400.
      bool too_large = head_error == http::error::header_limit || head_error == http::error::buffer_overflow;
      int status = too_large ? 431 : 400;
      auto response =
          error_response(status, too_large ? "request header fields too large" : "malformed request");
      log_line(head, status, response.body.size());
      // keep_alive false marks the answer as closing; draining happens only when that answer was
      // written.
      if (co_await write_whole(stream, response, false, false, limits.transfer_time)) {
        co_await close_after_answer(stream);
      }
      co_return;
    }
    head = head_of(parser, remote_address);
    std::optional<std::pair<int, std::string>> refusal;
    // The parser limits only the head's bytes, so the field count is checked after parsing.
    if (head.headers.size() > limits.max_header_fields) {
      refusal = {431, "request header fields too large"};
    } else if (auto problem = framing_problem(head.headers)) {
      refusal = {400, "malformed request: " + *problem};
    }
    if (refusal) {
      auto response = error_response(refusal->first, refusal->second);
      log_line(head, refusal->first, response.body.size());
      if (co_await write_whole(stream, response, false, false, limits.transfer_time)) {
        co_await close_after_answer(stream);
      }
      co_return;
    }

    auto found = router.find(head.method, std::string(path_of_target(head.target)), head.path);
    head.matches = std::move(found.matches);
    // Taken before the route runs, so it reflects what the request asked for.
    bool keep_alive = parser.keep_alive();

    if (found.stream) {
      // The exchange reads the body and writes the answer itself through the same stream, buffer
      // and parser.
      ConnectionExchange exchange(limits, handlers, stream, buffer, parser, head);
      try {
        co_await found.stream->serve(exchange);
      } catch (const std::exception&) {
        // A handler that threw may have sent part of its answer, so the connection ends after this
        // exchange.
        exchange.close_connection();
      }
      // A handler that sent nothing, or threw before sending, still gets an answer.
      if (!exchange.head_sent()) {
        co_await exchange.send(error_response(500, "internal error"));
      }
      if (!exchange.reusable()) {
        // When the exchange reports the connection cannot be reused, the connection ends, draining
        // first only if an answer went out.
        if (exchange.answered()) co_await close_after_answer(stream);
        co_return;
      }
      // The buffer may already hold the next request's bytes, so the loop goes straight back to
      // parsing.
      continue;
    }

    Response response;
    bool head_only = head.method == "HEAD";
    if (!found.route) {
      response = error_response(404, "no such endpoint");
      // An unread body would be parsed as the next request's head, so the connection stays open
      // only when the parser has already finished the message.
      keep_alive = keep_alive && parser.is_done();
    } else if (auto turned_away = found.route->admit ? found.route->admit(head) : std::nullopt) {
      response = std::move(*turned_away);
      keep_alive = keep_alive && parser.is_done();
    } else if (parser.content_length() && *parser.content_length() > found.route->body_limit) {
      response = error_response(413, "request body too large");
      keep_alive = false;
    } else {
      bool body_read = true;
      if (!parser.is_done()) {
        // The interim 100 Continue is sent only while the body is still unread and was asked for;
        // failing to send it ends the connection.
        if (expects_continue(head) && !co_await send_continue(stream, limits.transfer_time)) co_return;
        // Moving the parser carries over the head already parsed, so the body read continues where
        // the head read stopped.
        http::request_parser<http::string_body> whole(std::move(parser));
        whole.body_limit(found.route->body_limit);
        // One deadline covers the whole body read, not each piece.
        stream.expires_after(limits.transfer_time);
        auto [error, read] = co_await http::async_read(stream, buffer, whole, as_result);
        if (error == http::error::body_limit) {
          response = error_response(413, "request body too large");
          keep_alive = false;
          body_read = false;
        } else if (error) {
          if (connection_gone(error)) co_return;
          response = error_response(400, "malformed request body");
          keep_alive = false;
          body_read = false;
        } else {
          head.body = std::move(whole.get().body());
        }
      }
      if (body_read) {
        const Route& route = *found.route;
        // The lambda captures by reference, which works only because this coroutine awaits the
        // spawn before route, head and response go out of scope.
        co_await asio::co_spawn(
            handlers,
            [&route, &head, &response]() -> Awaitable<void> {
              try {
                route.handler(head, response);
              } catch (const std::exception&) {
                // A throwing handler's partial answer is replaced whole by a 500.
                response = error_response(500, "internal error");
              }
              co_return;
            },
            asio::use_awaitable);
      }
    }
    log_line(head, response.status, response.body.size());
    // A failed write ends the connection with no drain.
    if (!co_await write_whole(stream, response, head_only, keep_alive, limits.transfer_time)) co_return;
    if (!keep_alive) {
      co_await close_after_answer(stream);
      co_return;
    }
  }
}

HttpServer::HttpServer(std::vector<Route> routes, std::vector<StreamRoute> streams, LogSink& log,
                       HttpLimits limits)
    : state_(std::make_unique<State>(std::move(routes), std::move(streams), log, limits)) {}

// The pool is joined last, so no handler is still running when State is destroyed.
HttpServer::~HttpServer() {
  stop();
  wait();
  state_->handlers.join();
}

Result<int> HttpServer::listen(const std::string& host, int port) {
  beast::error_code error;
  tcp::resolver resolver(state_->io);
  // The passive flag asks for addresses to bind on; only the first resolved address is used.
  auto addresses = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, error);
  if (error || addresses.empty()) return make_error("cannot resolve " + host + ": " + error.message());
  auto& acceptor = state_->acceptor.emplace(state_->io);
  tcp::endpoint endpoint = addresses.begin()->endpoint();
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return make_error(error.message());
  // The port actually bound is returned, which matters when port 0 lets the system pick one.
  int bound_port = acceptor.local_endpoint().port();
  asio::co_spawn(state_->io, state_->accept_connections(), asio::detached);
  // The thread keeps a raw pointer to State, which outlives it because the destructor joins the
  // thread first.
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
  return bound_port;
}

void HttpServer::stop() {
  std::lock_guard guard(state_->stop_lock);
  if (state_->stopped) return;
  state_->stopped = true;
  // run returns once the context is stopped, which lets the serving thread end.
  state_->io.stop();
}

void HttpServer::wait() {
  // Calling wait before listen or a second time returns at once.
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace rirederud::devservice
