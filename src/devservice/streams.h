#pragma once
// The two kinds of connection the service serves: plain and TLS. Each connection
// is held as a WebSocket stream from the start; plain HTTP runs on its next layer,
// so an upgrade needs no move of the socket.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace ovrana::devservice {

using PlainWs = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
using TlsWs = boost::beast::websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>;

}  // namespace ovrana::devservice
