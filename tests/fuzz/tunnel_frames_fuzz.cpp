/*
 * Fuzz target over the tunnel's frame and auth-answer readers. A call frame must be a call_tool
 * object, an error must be present exactly when a frame is malformed, and detail must be empty
 * exactly when the answer is accepted.
 */
#include "core/tunnel_frames.h"
#include "fuzz_targets.h"

namespace ovrana::fuzz {

void tunnel_frames(std::string_view input) {
  const agent_tunnel::Frame frame = agent_tunnel::read_frame(input);
  if (frame.kind == agent_tunnel::FrameKind::call) {
    expect(frame.call.is_object() && frame.call.value("type", Json()) == "call_tool", "a call is a call_tool object");
  }
  expect((frame.kind == agent_tunnel::FrameKind::malformed) == !frame.error.empty(),
         "only a malformed frame has an error");

  const agent_tunnel::AuthAnswer answer = agent_tunnel::read_auth_answer(input);
  expect((answer.verdict == agent_tunnel::AuthVerdict::accepted) == answer.detail.empty(),
         "only acceptance has no detail");
}

}  // namespace ovrana::fuzz
