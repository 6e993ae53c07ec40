// The page side of the asset update check, through the window host: the URL
// collection, the check started from a loaded page, and the toasts it leaves.
#include "main/assets/warm_start.h"

#include "core/app_state.h"
#include "desktop/window_host/fake/fake_host.h"
#include "main/assets/manifest.h"
#include "main/assets/urls.h"
#include "main/pages/page_texts.h"
#include "page_server.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace ovrana::asset_update {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;
using window_host::FakeHost;
using window_host::FakeWindow;
using window_host::ScriptError;

// A page whose collection script answers `listed` and that notes every toast
// script. What the page saw lives as long as the check's thread may still ask.
class ScriptedPage {
 public:
  explicit ScriptedPage(Json listed) : seen_(std::make_shared<Seen>()) {
    // The handler holds its own shared_ptr to seen_, so a check thread that runs a script after
    // the page is destroyed still writes to live state. Toast scripts are recognised by the
    // "ovranacode-toast-wrap" substring, and every other script gets null.
    host_.set_script_handler([seen = seen_, listed = std::move(listed)](const FakeWindow&, const std::string& script) {
      if (script == pages::kAssetUrlsJs) {
        {
          std::lock_guard lock(seen->mutex);
          ++seen->collections;
        }
        // The string "throw" stands for a page that fails the collection script. The collection is
        // counted before the throw.
        if (listed == "throw") throw ScriptError("page gone");
        return listed;
      }
      if (script.find("ovranacode-toast-wrap") != std::string::npos) {
        {
          std::lock_guard lock(seen->mutex);
          seen->toasts.push_back(script);
        }
        seen->toast_shown.set();
      }
      return Json(nullptr);
    });
    // The window is created only after the handler is installed, so any script it runs reaches the
    // handler.
    window_ = host_.create_window({});
  }

  const std::shared_ptr<window_host::Window>& window() const { return window_; }
  int collections() const {
    std::lock_guard lock(seen_->mutex);
    return seen_->collections;
  }
  std::vector<std::string> toasts() const {
    std::lock_guard lock(seen_->mutex);
    return seen_->toasts;
  }
  // Bounded at 30 seconds, so a check that never shows a toast fails the test instead of hanging
  // it.
  bool wait_for_toast() const { return seen_->toast_shown.wait_for(std::chrono::seconds(30)); }

 private:
  struct Seen {
    std::mutex mutex;
    int collections = 0;
    std::vector<std::string> toasts;
    Event toast_shown;
  };
  std::shared_ptr<Seen> seen_;
  FakeHost host_;
  std::shared_ptr<window_host::Window> window_;
};

// The message is passed as a JSON string literal to the toast function, so the script ends with
// "})(<literal>);". For example, "第二条" must appear as that literal.
bool toast_carries(const std::string& script, const std::string& message) {
  return script.find("})(" + pages::json_string_literal(message) + ");") != std::string::npos;
}

TEST(CollectAssetUrls, KeepsTrimmedNonBlankEntriesOfAListAndNothingElse) {
  struct Case {
    Json listed;
    std::vector<std::string> urls;
  };
  // Only a JSON array is read, with entries trimmed and blanks dropped. A string, an object, null,
  // or a script that throws each yields no URLs.
  const std::vector<Case> cases = {
      {Json::array({" http://a/x.js ", "", "  ", "http://b/y.css"}), {"http://a/x.js", "http://b/y.css"}},
      {Json::array(), {}},
      {Json("http://a/x.js"), {}},
      {Json{{"0", "http://a/x.js"}}, {}},
      {nullptr, {}},
      {"throw", {}},
  };
  for (const Case& c : cases) {
    ScriptedPage page(c.listed);
    EXPECT_EQ(collect_asset_urls(*page.window()), c.urls) << c.listed;
  }
}

TEST(StartAssetCheck, APageWithoutResourcesStartsNoCheckAndWritesNoManifest) {
  TempDir root;
  ScriptedPage page(Json::array());
  // With an empty list the check is not started. The single collection is the only script run, and
  // no manifest is written.
  EXPECT_FALSE(start_asset_check(page.window(), root.path(), "127.0.0.1", "http://127.0.0.1:27700/oc/shell"));
  EXPECT_EQ(page.collections(), 1);
  EXPECT_FALSE(std::filesystem::exists(root.path() / kManifestFileName));
}

TEST(StartAssetCheck, ShowsTheCheckMessageInThePageAndLeavesItPendingForTheNextPage) {
  app_state::detail::pop_pending_toast();
  testing::PageServer server;
  server.add("/static/app.js", "console.log(1);", "text/javascript");
  server.start();
  TempDir root;
  // missing.css answers 404 but still counts as checked, giving "2 项", and it is recorded with
  // status_code 404.
  ScriptedPage page(Json::array({server.url("/static/app.js"), server.url("/static/missing.css")}));
  ASSERT_TRUE(start_asset_check(page.window(), root.path(), "127.0.0.1", server.url("/chat")));
  ASSERT_TRUE(page.wait_for_toast());

  const std::string message = "OvranaCode 资源清单已建立（2 项）";
  ASSERT_EQ(page.toasts().size(), 1u);
  EXPECT_TRUE(toast_carries(page.toasts()[0], message)) << page.toasts()[0];
  // The same message also stays pending, for the next page.
  EXPECT_EQ(app_state::detail::pop_pending_toast(), message);
  const Json manifest = Json::parse(testing::read_file(root.path() / kManifestFileName));
  EXPECT_EQ(manifest.at("page_url"), server.url("/chat"));
  EXPECT_EQ(manifest.at("assets").at(server.url("/static/missing.css")).at("status_code"), 404);
}

TEST(OnRuntimePageLoaded, ShowsTheLatestPendingToastAndChecksTheFirstRuntimePageOnly) {
  TempDir root;
  // Of the two pending toasts only the latest, trimmed, is shown on the first page.
  app_state::detail::set_pending_toast("本地地址不可达，已回退到线上地址");
  app_state::detail::set_pending_toast("  第二条  ");
  ScriptedPage first(Json::array());
  on_runtime_page_loaded(first.window(), root.path(), "127.0.0.1", "http://127.0.0.1:27700/oc/shell");
  ASSERT_EQ(first.toasts().size(), 1u);
  EXPECT_TRUE(toast_carries(first.toasts()[0], "第二条")) << first.toasts()[0];
  // The first page's single collection returns an empty list, so no manifest is written.
  EXPECT_EQ(first.collections(), 1);

  // Later pages, even with resources, get no check of their own.
  ScriptedPage later(Json::array({"http://127.0.0.1:9/static/app.js"}));
  on_runtime_page_loaded(later.window(), root.path(), "127.0.0.1", "http://127.0.0.1:27700/chat");
  // No collection ran on the later page, even though it lists a resource.
  EXPECT_EQ(later.collections(), 0);
  EXPECT_TRUE(later.toasts().empty());
  EXPECT_FALSE(std::filesystem::exists(root.path() / kManifestFileName));
}

}  // namespace
}  // namespace ovrana::asset_update
