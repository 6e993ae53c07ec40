#include "server/head_text.h"

#include "server/page_link.h"

namespace ovrana::server {

namespace {

std::string version_text(unsigned version) {
  return "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
}

// The fields in the order they were set, and the blank line that ends the head.
void append_fields(const boost::beast::http::fields& fields, std::string& out) {
  for (const auto& field : fields) append_field(out, view(field.name_string()), view(field.value()));
  out.append("\r\n");
}

}  // namespace

void append_field(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\r\n");
}

std::string head_text(const boost::beast::http::response_header<>& head) {
  std::string out = version_text(head.version());
  out.reserve(256);
  out.append(" ").append(std::to_string(head.result_int())).append(" ").append(view(head.reason())).append("\r\n");
  append_fields(head, out);
  return out;
}

}  // namespace ovrana::server
