#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <string>

#include "devservice/http/coroutines.h"
#include "devservice/http/message.h"

namespace rirederud::devservice {

// A request head as it is read; the body follows through the same parser.
using HeadParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// The most a body read or an answer piece takes at a time.
inline constexpr std::size_t body_piece_bytes = 64 * 1024;

bool expects_continue(const Request& head);
// Whether the error only says the caller left or went quiet.
bool connection_gone(const boost::beast::error_code& error);
Response error_response(int status, const std::string& message);
// Tells a caller that sent "Expect: 100-continue" to go on with its body.
Awaitable<bool> send_continue(boost::beast::tcp_stream& stream, std::chrono::milliseconds limit);
// Writes a whole answer; a HEAD request gets its head alone.
Awaitable<bool> write_whole(boost::beast::tcp_stream& stream, const Response& response, bool head_only,
                            bool keep_alive, std::chrono::milliseconds limit);
// Ends a connection after its last answer without losing that answer: a
// caller still sending a body it was refused would otherwise get a reset
// instead of the reply. The rest of the body is read and dropped, for a while.
Awaitable<void> close_after_answer(boost::beast::tcp_stream& stream);

}  // namespace rirederud::devservice
