#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace rirederud::devservice {

template <typename T>
using Awaitable = boost::asio::awaitable<T>;

// Completes an operation with its error code as a value instead of throwing.
inline constexpr auto as_result = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace rirederud::devservice
