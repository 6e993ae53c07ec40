// What the main window's life cycle does for its title bar in each window mode,
// over the in-memory window host: scripts for new documents, the keep-alive,
// and the injections after an application page has loaded.
#include "main/window/titlebar_upkeep.h"
#include "desktop/window_host/fake/fake_host.h"
#include "platform/daemon_steps.h"
#include "short_timings.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace ovrana::titlebar_upkeep {
namespace {

using runtime::WindowMode;
using window_host::FakeHost;
using window_host::FakeWindow;

const Scripts kScripts{.titlebar = "titlebar()", .page_patch = "page_patch()"};

// Outlives the keep-alive threads, which hold their window until it has closed.
FakeHost& host() {
  static auto* fake = new FakeHost();
  return *fake;
}

// Attempts per window and marker; the page never gets a marker.
class Attempts {
 public:
  Attempts() {
    host().set_script_handler([this](const FakeWindow& window, const std::string& script) {
      std::lock_guard lock(mutex_);
      for (const auto& [script_text, marker] :
           {std::pair{"titlebar()", "oc-titlebar"}, std::pair{"page_patch()", "oc-page-shell-style"}}) {
        if (script.find(script_text) != std::string::npos &&
            script.find("getElementById(\"" + std::string(marker) + "\")") != std::string::npos) {
          ++counts_[window.uid() + " " + script_text];
        }
      }
      return Json(false);
    });
  }
  int of(const window_host::Window& window, const std::string& script) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(window.uid() + " " + script);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
};

TEST(TitlebarUpkeep, AtShownRegistersTheModesScriptsAndKeepsTheBarAlive) {
  Attempts attempts;
  const struct {
    WindowMode mode;
    std::vector<std::string> document_scripts;
    bool kept_alive;
  } cases[] = {
      {WindowMode::Custom, {"titlebar()", "page_patch()"}, true},
      {WindowMode::Frameless, {"titlebar()"}, true},
      {WindowMode::Native, {}, false},
  };
  for (const auto& c : cases) {
    const char* mode = runtime::window_mode_name(c.mode);
    const auto window = std::dynamic_pointer_cast<FakeWindow>(host().create_window({}));
    at_shown(window, c.mode, kScripts, testing::short_upkeep_timings());
    EXPECT_EQ(window->document_scripts(), c.document_scripts) << mode;
    if (c.kept_alive) {
      EXPECT_TRUE(testing::wait_until([&] { return attempts.of(*window, "titlebar()") >= 2; })) << mode;
    }
    EXPECT_EQ(attempts.of(*window, "page_patch()"), 0) << mode;
    window->destroy();
  }
}

TEST(TitlebarUpkeep, AfterAnApplicationLoadEachModeInjectsWithItsOwnBudget) {
  Attempts attempts;
  const struct {
    WindowMode mode;
    int titlebar_attempts;
    int page_patch_attempts;
  } cases[] = {{WindowMode::Custom, 12, 8}, {WindowMode::Frameless, 15, 0}, {WindowMode::Native, 0, 0}};
  for (const auto& c : cases) {
    const auto window = host().create_window({});
    after_application_load(window, c.mode, kScripts, testing::short_upkeep_timings());
    // The budgets are spent once every injection step has ended.
    ASSERT_TRUE(daemon_steps::wait_until_idle(std::chrono::seconds(30)));
    const char* mode = runtime::window_mode_name(c.mode);
    EXPECT_EQ(attempts.of(*window, "titlebar()"), c.titlebar_attempts) << mode;
    EXPECT_EQ(attempts.of(*window, "page_patch()"), c.page_patch_attempts) << mode;
    window->destroy();
  }
}

}  // namespace
}  // namespace ovrana::titlebar_upkeep
