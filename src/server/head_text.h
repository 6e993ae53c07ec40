#pragma once
// An answer's head as it goes on the wire, written straight as text. Beast's
// serializer serves every kind of body (chunked, in pieces, read as it goes), and
// its header map costs an allocation per field: for a small relayed answer, more
// than all the rest of relaying it.
#include "server/page_link.h"

#include <string>
#include <string_view>

namespace ovrana::server {

// "HTTP/1.1 200 OK" and its line end.
void append_status_line(std::string& out, unsigned status, std::string_view reason);

// "name: value" and its line end.
void append_field(std::string& out, std::string_view name, std::string_view value);

// A locally made answer as text: its fields but the ones the connection writes itself.
TextAnswer text_answer(PageResponse res);

}  // namespace ovrana::server
