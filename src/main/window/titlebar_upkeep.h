#pragma once
// Where the main window's life cycle keeps its title bar: the page scripts
// registered for every new document, the keep-alive started when the window is
// shown, and the injections after each load of an application page.
#include "desktop/window_host/window_host.h"
#include "main/runtime_options.h"

#include <chrono>
#include <memory>
#include <string>

namespace ovrana::titlebar_upkeep {

struct Scripts {
  std::string titlebar;    // the in-page title bar script, filled
  std::string page_patch;  // the page patch script
};

// The defaults are the product's; tests shorten them.
struct Timings {
  std::chrono::milliseconds keepalive_interval{1200};
  std::chrono::milliseconds injection_pause{200};
};

// At shown, for the "custom" and "frameless" modes: registers the title bar
// script (and in "custom" the page patch script) for every later document and
// starts the keep-alive, one cycle an interval until the stop flag or the
// window's close.
void at_shown(const std::shared_ptr<window_host::Window>& win, runtime::WindowMode mode, const Scripts& scripts,
              const Timings& timings = {});

// After a load of an application page: the injections with retry of the mode,
// each on a counted daemon thread of its own.
void after_application_load(const std::shared_ptr<window_host::Window>& win, runtime::WindowMode mode,
                            const Scripts& scripts, const Timings& timings = {});

}  // namespace ovrana::titlebar_upkeep
