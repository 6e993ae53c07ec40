#pragma once
// Process-wide one-shot flags and slots shared by start-up, the window life
// cycle, the bridge and the tunnel. All start clear and are never reset, nor
// destroyed: daemon threads still wait on them while the process exits.
#include "platform/event.h"

#include <mutex>
#include <optional>
#include <string>

namespace ovrana::app_state {

// Ends the tunnel and the keep-alive loops.
inline Event& STOP_POLL = *new Event;
inline Event& POLL_STARTED = *new Event;
inline Event& NAV_STARTED = *new Event;
inline Event& ASSET_WARM_STARTED = *new Event;
inline Event& FIRST_LAYOUT_NUDGED = *new Event;
inline Event& RUNTIME_STARTUP_ASSERTED = *new Event;
inline std::mutex& RUNTIME_STARTUP_ASSERT_LOCK = *new std::mutex;

namespace detail {

// The bootstrap slot: at most one agent registration in flight.
bool acquire_bootstrap_slot();
void release_bootstrap_slot();

// The pending toast slot: one message waiting for the page to be up. The text is
// trimmed; a blank one is ignored, a newer one replaces the one waiting.
void set_pending_toast(const std::string& message);
// Takes the message out; nullopt when none waits.
std::optional<std::string> pop_pending_toast();

}  // namespace detail

}  // namespace ovrana::app_state
