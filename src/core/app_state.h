#pragma once
// Process-wide one-shot flags and slots shared by start-up, the window life
// cycle, the bridge and the tunnel. All start clear and are never reset.
#include "platform/event.h"

#include <mutex>
#include <optional>
#include <string>

namespace ovrana::app_state {

// Ends the tunnel and the keep-alive loops.
inline Event STOP_POLL;
inline Event POLL_STARTED;
inline Event NAV_STARTED;
inline Event ASSET_WARM_STARTED;
inline Event FIRST_LAYOUT_NUDGED;
inline Event RUNTIME_STARTUP_ASSERTED;
inline std::mutex RUNTIME_STARTUP_ASSERT_LOCK;

// The bootstrap slot: at most one agent registration in flight.
bool _acquire_bootstrap_slot();
void _release_bootstrap_slot();

// The pending toast slot: one message waiting for the page to be up. The text is
// trimmed; a blank one is ignored, a newer one replaces the one waiting.
void _set_pending_toast(const std::string& message);
// Takes the message out; nullopt when none waits.
std::optional<std::string> _pop_pending_toast();

}  // namespace ovrana::app_state
