/*
 * Sorts the tunnel service's text messages: read_auth_answer turns the reply to auth into
 * accepted, refused or malformed, and read_frame sorts later frames into calls, ignored frames and
 * malformed ones.
 */
#include "core/tunnel_frames.h"

namespace ovrana::agent_tunnel {

AuthAnswer read_auth_answer(std::string_view text) {
  if (text.empty()) return {.verdict = AuthVerdict::malformed, .detail = "Empty auth response"};
  const auto reply = json_text::parse(text);
  if (!reply) return {.verdict = AuthVerdict::malformed, .detail = "auth answer is not valid JSON"};
  if (!reply->is_object()) {
    return {.verdict = AuthVerdict::malformed,
            .detail = "auth answer is a JSON " + json_text::type_name(*reply) + ", not an object"};
  }
  // value() with a null default means that a missing or non-text type also counts as refused, with
  // the whole reply as its detail.
  if (reply->value("type", Json()) != "auth_ok") {
    return {.verdict = AuthVerdict::refused, .detail = json_text::compact_ascii(*reply)};
  }
  return {.verdict = AuthVerdict::accepted, .detail = ""};
}

Frame read_frame(std::string_view text) {
  if (text.empty()) return {.kind = FrameKind::ignored, .call = Json(), .error = ""};
  auto message = json_text::parse(text);
  // Unparsable text is ignored rather than malformed; only parsed JSON that is not an object ends
  // the link.
  if (!message) return {.kind = FrameKind::ignored, .call = Json(), .error = ""};
  if (!message->is_object()) {
    return {.kind = FrameKind::malformed,
            .call = Json(),
            .error = "message is a JSON " + json_text::type_name(*message) + ", not an object"};
  }
  if (message->value("type", Json()) != "call_tool") return {.kind = FrameKind::ignored, .call = Json(), .error = ""};
  return {.kind = FrameKind::call, .call = std::move(*message), .error = ""};
}

}  // namespace ovrana::agent_tunnel
