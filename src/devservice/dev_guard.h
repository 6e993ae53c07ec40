#pragma once
// The local server's request rules for the test API, which drives the agent's
// tools: a page of another site, or a name rebound to 127.0.0.1, must not reach it.
#include "devservice/router.h"

namespace ovrana::devservice {

// The handler behind the rules: a request whose Host is not this service's own
// loopback address gets 403, one with a foreign (or more than one) Origin 403,
// a POST whose body is not declared application/json 415; each with a JSON error.
Handler guarded(Handler handler);

}  // namespace ovrana::devservice
