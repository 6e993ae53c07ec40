// The asset update check in the real client: the service's page opened at top
// level lists its resources, the client asks for their metadata through its own
// proxy, keeps the manifest, and shows its toast in the window.
#include "command_output.h"
#include "desktop_geometry.h"
#include "page_server.h"
#include "platform/json.h"
#include "test_support.h"
#include "wait_until.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <sstream>

namespace ovrana {
namespace {

using testing::ChildProcess;
using testing::TempDir;

constexpr const char* kChatPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>chat</title>
<link rel="stylesheet" href="/static/app.css">
<script src="/static/app.js"></script>
</head><body style="margin:0;background:#fff"><img src="/static/logo.png" width="1" height="1"><p>chat</p></body></html>)";

// The service: a chat page whose style sheet's ETag the test changes between runs.
class Service {
 public:
  Service() {
    server_.add("/chat", kChatPage);
    server_.add("/static/app.js", "window.appLoaded = true;", "text/javascript");
    server_.add("/static/logo.png", "not really a picture", "image/png");
    server_.on_get("/static/app.css", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("ETag", "\"css-" + std::to_string(css_version_.load()) + "\"");
      res.set_content("p { color: #333; }", "text/css");
    });
    server_.start();
  }
  std::string base_url() const { return server_.url(""); }
  void change_style_sheet() { ++css_version_; }

 private:
  testing::PageServer server_;
  std::atomic<int> css_version_ = 1;
};

// Watches the bottom-right corner of the client's 1000x700 window, white on the
// page, from the moment the window appears until the dark toast shows there. The
// toast lives 2.4 s; one capture process takes a burst of shots 0.2 s apart and
// the next burst starts as this one ends, so a loaded machine, which slows the
// start of each process, cannot make the watch miss it.
class ToastWatch {
 public:
  ToastWatch() : result_(std::async(std::launch::async, [this] { return watch(); })) {}
  ~ToastWatch() {
    stop_ = true;
    if (result_.valid()) result_.wait();
  }
  // True once the toast was seen.
  bool seen() { return result_.get(); }

 private:
  bool watch() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      // Looked up each time: a window of that name may come and go while the client starts.
      const std::string id = testing::visible_window_id("OvranaCode");
      if (id.empty()) continue;
      std::istringstream darkest(
          testing::command_output("import -window " + id +
                                  " -snaps 12 -pause 0.2 -crop 120x20+856+656 -format '%[fx:minima]\\n' info: "
                                  "2>/dev/null"));
      for (double value; darkest >> value;) {
        if (value < 0.2) return true;
      }
    }
    return false;
  }

  std::atomic<bool> stop_ = false;
  std::future<bool> result_;
};

// A manifest whose text differs from `before`, waited for while the client checks.
Json manifest_after(const std::filesystem::path& file, const std::string& before) {
  std::string text;
  const bool written =
      testing::wait_until([&] { return std::filesystem::exists(file) && (text = testing::read_file(file)) != before; },
                          std::chrono::seconds(60));
  return written ? Json::parse(text) : Json(nullptr);
}

TEST(AssetToast, TheFirstRuntimePageGetsItsManifestAndAChangedResourceIsReportedWithAToastNextTime) {
  Service service;
  TempDir root;
  testing::write_file(root.path() / "config.json", "{\"ovrana_url\": \"" + service.base_url() +
                                                       "\", \"window_mode\": \"native\", "
                                                       "\"window_width\": 1000, \"window_height\": 700}");
  const int port = testing::free_port();
  const std::string local = "http://127.0.0.1:" + std::to_string(port);
  const std::vector<std::string> env{"OVRANA_APP_ROOT=" + root.path().string(),
                                     "OVRANA_LOCAL_PORT=" + std::to_string(port)};
  const std::filesystem::path manifest_file = root.path() / "asset_manifest.json";

  {
    ChildProcess client({testing::binary("ovranacode").string()}, env);
    const Json manifest = manifest_after(manifest_file, "");
    ASSERT_TRUE(manifest.is_object()) << client.output();
    EXPECT_EQ(manifest.at("host"), "127.0.0.1");
    EXPECT_THAT(manifest.at("page_url").get<std::string>(), ::testing::StartsWith(local + "/chat?_oc_page_ts="));
    std::vector<std::string> assets;
    for (const auto& [url, entry] : manifest.at("assets").items()) {
      assets.push_back(url);
      EXPECT_EQ(entry.at("status_code"), 200) << url;
    }
    EXPECT_THAT(assets, ::testing::ElementsAre(local + "/static/app.css", local + "/static/app.js",
                                               local + "/static/logo.png"));
    EXPECT_EQ(manifest.at("assets").at(local + "/static/app.css").at("etag"), "\"css-1\"");
    EXPECT_EQ(client.stop(SIGTERM), 128 + SIGTERM);
  }

  service.change_style_sheet();
  const std::string first = testing::read_file(manifest_file);
  ToastWatch watch;
  ChildProcess client({testing::binary("ovranacode").string()}, env);
  const Json manifest = manifest_after(manifest_file, first);
  ASSERT_TRUE(manifest.is_object()) << client.output();
  EXPECT_EQ(manifest.at("assets").at(local + "/static/app.css").at("etag"), "\"css-2\"");
  EXPECT_TRUE(watch.seen()) << "no toast seen in the window";
  EXPECT_EQ(client.stop(SIGTERM), 128 + SIGTERM);
}

}  // namespace
}  // namespace ovrana
