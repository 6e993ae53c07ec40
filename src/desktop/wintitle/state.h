#pragma once
// The module's process-wide tables. Each lookup, insertion and removal holds the
// table lock alone; no lock is held across a call into the window layer or host.
#include "desktop/winapi/types.h"
#include "desktop/window_host/window_host.h"
#include "desktop/wintitle/timings.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ovrana::wintitle {

using winapi::HWND;
using winapi::WNDPROC;
using window_host::Window;

// (left, top, width, height) in screen pixels.
using Box = std::array<long, 4>;

struct InstallRecord {
  WNDPROC proc = nullptr;
  WNDPROC old = nullptr;
  bool emulate_snap = true;
  std::weak_ptr<Window> window;
  FrameTimings timings;
};

struct ManualMaxRecord {
  Box restore{};
  Box work{};
};

struct ChildRecord {
  WNDPROC proc = nullptr;
  WNDPROC old = nullptr;
  HWND parent = 0;
  std::weak_ptr<Window> window;
};

namespace state {

std::optional<InstallRecord> install_record(HWND hwnd);
// False when the handle already has a record (the first one stays).
bool add_install_record(HWND hwnd, InstallRecord record);

std::optional<HWND> cached_hwnd(const std::string& window_id);
void cache_hwnd(const std::string& window_id, HWND hwnd);

std::optional<ManualMaxRecord> manual_max(HWND hwnd);
void set_manual_max(HWND hwnd, const ManualMaxRecord& record);
void remove_manual_max(HWND hwnd);

bool custom_chrome(HWND hwnd);
void add_custom_chrome(HWND hwnd);

// The width at the caption band's right end left to the page's buttons; BTN_AREA_W unless set.
int button_area_width(HWND hwnd);
void set_button_area_width(HWND hwnd, int width);

std::optional<ChildRecord> child_record(HWND hwnd);
// Runs `make` and stores its record only when the child has none yet, as one step.
bool add_child_record_once(HWND hwnd, const std::function<std::optional<ChildRecord>()>& make);

}  // namespace state
}  // namespace ovrana::wintitle
