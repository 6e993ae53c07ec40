#pragma once
// How long the native frame keeps trying, and how long it pauses between tries,
// while the pieces it works on come up after the window: the top-level window,
// the web view's child windows, the host form, the engine behind the view. The
// defaults are the client's; tests pass shorter ones instead of sleeping.
#include <chrono>

namespace ovrana::wintitle {

struct FrameTimings {
  // Looking for the top-level window of a window the host has shown.
  int search_attempts = 180;
  std::chrono::milliseconds search_pause{30};
  // Passes over the web view's child windows, which the engine adds later.
  int child_passes = 20;
  std::chrono::milliseconds child_pass_pause{200};
  // After a system command, before reading back whether the window manager obeyed.
  std::chrono::milliseconds system_command_settle{20};
  // Waiting for the host form and its browser container.
  int startup_script_attempts = 60;
  int background_attempts = 80;
  int cover_attempts = 80;
  std::chrono::milliseconds form_attempt_pause{80};
  // Waiting for the engine behind the view, to hear of the cover's navigations.
  int bind_attempts = 120;
  std::chrono::milliseconds bind_pause{100};
  // Waiting for the engine's setting of page regions acting as the caption.
  int app_region_attempts = 50;
  std::chrono::milliseconds app_region_pause{100};
};

}  // namespace ovrana::wintitle
