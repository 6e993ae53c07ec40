#include "core/app_state.h"

#include "platform/ascii_text.h"

namespace ovrana::app_state {

namespace {
struct Slots {
  std::mutex bootstrap_lock;
  bool bootstrap_in_flight = false;
  std::mutex pending_toast_lock;
  std::string pending_toast_message;
};

// Never destroyed, like the flags: daemon threads use the slots until the process is gone.
Slots& slots() {
  static auto* const process_slots = new Slots;
  return *process_slots;
}
}  // namespace

namespace detail {

bool acquire_bootstrap_slot() {
  auto& held = slots();
  std::lock_guard lock(held.bootstrap_lock);
  if (held.bootstrap_in_flight) return false;
  held.bootstrap_in_flight = true;
  return true;
}

void release_bootstrap_slot() {
  auto& held = slots();
  std::lock_guard lock(held.bootstrap_lock);
  held.bootstrap_in_flight = false;
}

void set_pending_toast(const std::string& message) {
  std::string trimmed = ascii_text::trim(message);
  // A blank message must not wipe out one that is still waiting.
  if (trimmed.empty()) return;
  auto& held = slots();
  std::lock_guard lock(held.pending_toast_lock);
  held.pending_toast_message = std::move(trimmed);
}

std::optional<std::string> pop_pending_toast() {
  auto& held = slots();
  std::lock_guard lock(held.pending_toast_lock);
  if (held.pending_toast_message.empty()) return std::nullopt;
  std::string message = std::move(held.pending_toast_message);
  held.pending_toast_message.clear();
  return message;
}

}  // namespace detail

}  // namespace ovrana::app_state
