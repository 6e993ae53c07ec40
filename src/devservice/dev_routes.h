#pragma once
// The test API: drive the connected agent and look at what it sent.
#include "devservice/router.h"
#include "devservice/service_state.h"

namespace ovrana::devservice {

// POST /dev/call_tool, GET /dev/agents, GET /dev/frames, POST /dev/send_frame,
// POST /dev/close_agents.
void add_dev_routes(Router& router, ServiceState& state);

}  // namespace ovrana::devservice
