#pragma once

#include <boost/asio/ip/tcp.hpp>

// Declared here so the alias below needs no Beast header.
namespace boost::beast::http {}

// The short names the service's network code uses for Asio and Beast.
namespace rirederud::devservice {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

}  // namespace rirederud::devservice
