#pragma once
// Puts a title bar (or the page patch) back into the current document: the
// script is evaluated again until its marker element exists. The scripts handed
// in tolerate any number of runs in one document.
#include "desktop/window_host/window_host.h"

#include <chrono>
#include <string>

namespace ovrana::titlebar_injection {

// The script of one attempt: runs `script` under its own error guard, then
// answers whether an element with the id `marker_id` exists (an empty marker
// means "oc-titlebar"); any error inside answers false.
std::string attempt_script(const std::string& script, const std::string& marker_id);

// One attempt in the top-level document; false on any failure, silently.
bool inject_once(window_host::Window& win, const std::string& titlebar_js, const std::string& marker_id);

// Up to `max_attempts` attempts, `pause` apart (also after the last failing
// one); stops at the first that finds the marker. Never logs, never throws.
void inject_with_retry(window_host::Window& win, const std::string& titlebar_js, int max_attempts = 40,
                       std::chrono::milliseconds pause = std::chrono::milliseconds{250},
                       const std::string& marker_id = "oc-titlebar");

}  // namespace ovrana::titlebar_injection
