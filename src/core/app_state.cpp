#include "core/app_state.h"

#include "platform/ascii_text.h"

namespace ovrana::app_state {

namespace {
std::mutex BOOTSTRAP_LOCK;
bool BOOTSTRAP_IN_FLIGHT = false;
std::mutex PENDING_TOAST_LOCK;
std::string PENDING_TOAST_MESSAGE;
}  // namespace

bool _acquire_bootstrap_slot() {
  std::lock_guard lock(BOOTSTRAP_LOCK);
  if (BOOTSTRAP_IN_FLIGHT) return false;
  BOOTSTRAP_IN_FLIGHT = true;
  return true;
}

void _release_bootstrap_slot() {
  std::lock_guard lock(BOOTSTRAP_LOCK);
  BOOTSTRAP_IN_FLIGHT = false;
}

void _set_pending_toast(const std::string& message) {
  std::string trimmed = ascii_text::trim(message);
  // A blank message must not wipe out one that is still waiting.
  if (trimmed.empty()) return;
  std::lock_guard lock(PENDING_TOAST_LOCK);
  PENDING_TOAST_MESSAGE = std::move(trimmed);
}

std::optional<std::string> _pop_pending_toast() {
  std::lock_guard lock(PENDING_TOAST_LOCK);
  if (PENDING_TOAST_MESSAGE.empty()) return std::nullopt;
  std::string message = std::move(PENDING_TOAST_MESSAGE);
  PENDING_TOAST_MESSAGE.clear();
  return message;
}

}  // namespace ovrana::app_state
