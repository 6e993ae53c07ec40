#include "desktop/wintitle/state.h"

#include "desktop/wintitle/discovery.h"

namespace ovrana::wintitle::state {

namespace {

struct Tables {
  std::mutex mutex;
  std::map<HWND, InstallRecord> install;       // top-level windows with the frame procedure
  std::map<std::string, HWND> window_hwnd;     // window uid to its top-level handle
  std::map<HWND, ManualMaxRecord> manual_max;  // windows maximised onto the work area by hand
  std::set<HWND> custom_chrome;                // windows whose whole area is client area
  std::map<HWND, ChildRecord> children;        // the web view's child windows, subclassed
  std::map<HWND, int> button_area;             // caption width left to the page's buttons, where not BTN_AREA_W
  std::mutex child_install_mutex;
};

Tables& tables() {
  static Tables t;
  return t;
}

template <typename Map, typename Key>
auto lookup(Map& map, const Key& key) -> std::optional<typename Map::mapped_type> {
  std::lock_guard lock(tables().mutex);
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<InstallRecord> install_record(HWND hwnd) { return lookup(tables().install, hwnd); }

bool add_install_record(HWND hwnd, InstallRecord record) {
  std::lock_guard lock(tables().mutex);
  return tables().install.emplace(hwnd, std::move(record)).second;
}

std::optional<HWND> cached_hwnd(const std::string& window_id) { return lookup(tables().window_hwnd, window_id); }

void cache_hwnd(const std::string& window_id, HWND hwnd) {
  std::lock_guard lock(tables().mutex);
  tables().window_hwnd[window_id] = hwnd;
}

std::optional<ManualMaxRecord> manual_max(HWND hwnd) { return lookup(tables().manual_max, hwnd); }

void set_manual_max(HWND hwnd, const ManualMaxRecord& record) {
  std::lock_guard lock(tables().mutex);
  tables().manual_max[hwnd] = record;
}

void remove_manual_max(HWND hwnd) {
  std::lock_guard lock(tables().mutex);
  tables().manual_max.erase(hwnd);
}

bool custom_chrome(HWND hwnd) {
  std::lock_guard lock(tables().mutex);
  return tables().custom_chrome.count(hwnd) > 0;
}

void add_custom_chrome(HWND hwnd) {
  std::lock_guard lock(tables().mutex);
  tables().custom_chrome.insert(hwnd);
}

int button_area_width(HWND hwnd) { return lookup(tables().button_area, hwnd).value_or(BTN_AREA_W); }

void set_button_area_width(HWND hwnd, int width) {
  std::lock_guard lock(tables().mutex);
  tables().button_area[hwnd] = width;
}

std::optional<ChildRecord> child_record(HWND hwnd) { return lookup(tables().children, hwnd); }

bool add_child_record_once(HWND hwnd, const std::function<std::optional<ChildRecord>()>& make) {
  // A lock of its own: `make` calls into the window layer, which the table lock never spans.
  std::lock_guard once(tables().child_install_mutex);
  if (child_record(hwnd)) return false;
  auto record = make();
  if (!record) return false;
  std::lock_guard lock(tables().mutex);
  tables().children[hwnd] = std::move(*record);
  return true;
}

}  // namespace ovrana::wintitle::state
