#pragma once
// What a request handler gets from the page's connection and gives back to it.
#include "server/limited_stream.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace ovrana::server {

// Beast's text views as the standard library's.
inline std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

using PageRequest = boost::beast::http::request<boost::beast::http::string_body>;
using PageResponse = boost::beast::http::response<boost::beast::http::string_body>;

// An answer with its fields already as text ("name: value" and a line end each). The
// connection writes the status line, the length and, when it closes, "Connection: close".
struct TextAnswer {
  unsigned status = 200;
  std::string reason;
  bool keep_alive = true;
  std::string fields;
  std::string body;
};

// The page's side of a request answered later, on the connection's own event loop.
struct PageLink {
  // Where a streamed answer's head and pieces are written.
  LimitedStream& stream;
  // A whole answer, written by the connection, which then goes on. Both calls keep the
  // connection, and so `stream`, alive while the answer is being made.
  std::function<void(TextAnswer)> answer;
  // After a streamed answer ended; `completed` when its last piece went out, so
  // the connection can carry the next request.
  std::function<void(bool completed)> stream_ended;
};

}  // namespace ovrana::server
