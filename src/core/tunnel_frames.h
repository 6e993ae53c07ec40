#pragma once
// What the tunnel reads into the service's text messages: the answer to "auth"
// and the frames of the authenticated link. Pure, so any bytes can be tried on it.
#include "platform/json.h"

#include <string>
#include <string_view>

namespace ovrana::agent_tunnel {

enum class AuthVerdict {
  accepted,   // {"type":"auth_ok",...}
  refused,    // any other object; `detail` is the answer as compact JSON
  malformed,  // not a JSON object; `detail` says why
};

struct AuthAnswer {
  AuthVerdict verdict;
  std::string detail;
};

AuthAnswer read_auth_answer(std::string_view text);

enum class FrameKind {
  ignored,    // empty, not JSON, or an object that is not a call
  call,       // {"type":"call_tool",...}; `call` holds it
  malformed,  // JSON that is not an object: the link ends; `error` says why
};

struct Frame {
  FrameKind kind;
  Json call;
  std::string error;
};

Frame read_frame(std::string_view text);

}  // namespace ovrana::agent_tunnel
