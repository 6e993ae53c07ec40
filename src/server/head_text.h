#pragma once
// A message's head as it goes on the wire, for answers and requests whose whole
// body is in hand. Beast's serializer serves every kind of body (chunked, in
// pieces, read as it goes) and costs more than all the rest of relaying a small
// answer; here the head is one string and the body is written after it as it is.
#include <boost/beast/http/message.hpp>

#include <string>
#include <string_view>

namespace ovrana::server {

std::string head_text(const boost::beast::http::response_header<>& head);

// "name: value" and its line end, for a head written straight into text.
void append_field(std::string& out, std::string_view name, std::string_view value);

}  // namespace ovrana::server
