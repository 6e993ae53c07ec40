/*
 * Builds and evaluates the in-page injection attempt. attempt_script splices a caller's script
 * into the attempt page text and fills in the marker id. inject_once evaluates that text in the
 * window and reads the JSON answer as yes or no. inject_with_retry repeats inject_once, with a
 * pause after each failure, until one succeeds or the count runs out.
 */
#include "main/window/titlebar_injection.h"

#include "main/background_steps.h"
#include "main/pages/page_texts.h"
#include "platform/ascii_text.h"

namespace ovrana::titlebar_injection {

namespace {

// The host hands back the page's value as JSON; its text form decides.
bool answered_yes(const Json& answer) {
  // Only a JSON true, the integer 1, or the string "true" or "1" in any case counts as yes. Any
  // other value is no, including null, a double 1.0 or the string "yes".
  if (answer.is_boolean()) return answer.get<bool>();
  if (answer.is_number_integer()) return answer.get<long long>() == 1;
  if (answer.is_string()) {
    const std::string text = ascii_text::to_lower(answer.get<std::string>());
    return text == "true" || text == "1";
  }
  return false;
}

}  // namespace

std::string attempt_script(const std::string& script, const std::string& marker_id) {
  // An empty marker id falls back to the title bar's own marker.
  const std::string marker = marker_id.empty() ? "oc-titlebar" : marker_id;
  const pages::Substitutions fill_marker = {{"__OC_MARKER_ID__", pages::json_string_literal(marker)}};
  // Split at the script's place first: neither text is ever substituted into the other.
  const std::string_view page = pages::kInjectionAttemptJs;
  const std::string_view slot = "__OC_INJECTED_SCRIPT__";
  const size_t at = page.find(slot);
  // at + slot.size() skips the placeholder text itself, so the script takes the place of its first
  // occurrence exactly once.
  return pages::fill_placeholders(page.substr(0, at), fill_marker) + script +
         pages::fill_placeholders(page.substr(at + slot.size()), fill_marker);
}

bool inject_once(window_host::Window& win, const std::string& titlebar_js, const std::string& marker_id) {
  return background_steps::guarded(
      [&] { return answered_yes(win.evaluate_js(attempt_script(titlebar_js, marker_id))); });
}

void inject_with_retry(window_host::Window& win, const std::string& titlebar_js, int max_attempts,
                       std::chrono::milliseconds pause, const std::string& marker_id) {
  // A max_attempts of zero or less makes no attempt. The pause also follows the last failed
  // attempt, so a fully failed run waits max_attempts pauses before returning.
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    if (inject_once(win, titlebar_js, marker_id)) return;
    background_steps::pause(pause);
  }
}

}  // namespace ovrana::titlebar_injection
