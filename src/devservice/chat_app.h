#pragma once
// The service's chat application: login page and cookie session, /chat, agent
// registration, the SSE chat stream and the notes page. Kept apart from the
// tunnel and the test API so each can change on its own.
#include "devservice/router.h"
#include "devservice/service_state.h"

namespace ovrana::devservice {

// Called once by main before the server starts.
void add_chat_app_routes(Router& router, ServiceState& state);

}  // namespace ovrana::devservice
