/*
 * Turns a handler's Beast response into a TextAnswer that holds the status, reason, keep-alive
 * flag and body, plus its other fields already written as wire text; the connection adds the
 * status line and its own framing fields.
 */
#include "server/head_text.h"

#include "platform/ascii_text.h"

namespace ovrana::server {

void append_status_line(std::string& out, unsigned status, std::string_view reason) {
  out.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(reason).append("\r\n");
}

void append_field(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\r\n");
}

TextAnswer text_answer(PageResponse res) {
  TextAnswer answer;
  answer.status = res.result_int();
  answer.reason = std::string(view(res.reason()));
  answer.keep_alive = res.keep_alive();
  for (const auto& field : res) {
    const std::string_view name = view(field.name_string());
    // These three are dropped because the connection writes Connection and Content-Length itself;
    // a copy here would repeat or contradict them.
    if (ascii_text::iequals(name, "content-length") || ascii_text::iequals(name, "connection") ||
        ascii_text::iequals(name, "transfer-encoding")) {
      continue;
    }
    append_field(answer.fields, name, view(field.value()));
  }
  answer.body = std::move(res.body());
  return answer;
}

}  // namespace ovrana::server
