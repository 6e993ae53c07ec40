// The choice of way when the window host offers its hidden web view: an
// implementation of the window host's interface that reports scripted outcomes.
#include "core/config.h"
#include "tools/renderer.h"
#include "tools/webview_render.h"
#include "web/cdp/browser.h"

#include "page_server.h"
#include "render_test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace ovrana::testing {
namespace {

using namespace std::chrono_literals;
using webview_render::RenderOutcome;
using Status = RenderOutcome::Status;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new RenderTestEnvironment);

constexpr const char* ARTICLE_HTML = R"(<html><head><title>From the window</title></head><body><div class="content">
<p>This paragraph came back from the hidden web view, long enough to be content.</p></div></body></html>)";

// Reports what a window host would, and records how it was asked.
class ScriptedHiddenRenderer : public webview_render::HiddenRenderer {
 public:
  bool window_open = true;
  bool host_unusable = false;
  RenderOutcome outcome;
  int renders = 0;
  std::chrono::seconds last_limit{0};

  bool has_open_window() override {
    if (host_unusable) throw std::runtime_error("window host is shutting down");
    return window_open;
  }
  std::string last_proxy;

  RenderOutcome render(const std::string&, std::chrono::seconds limit, const std::string& proxy) override {
    ++renders;
    last_limit = limit;
    last_proxy = proxy;
    return outcome;
  }
};

class RendererWebviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add("/page", "<html><head><title>Downloaded</title></head><body><p>plain</p></body></html>");
    server_.start();
    ASSERT_TRUE(config::config().set("renderer_engine", "auto"));
    ASSERT_TRUE(config::config().set("renderer_timeout", 20));
    // The pages are served on loopback.
    ASSERT_TRUE(config::config().set("render_allow_private_hosts", true));
    webview_render::set_hidden_renderer(hidden_);
  }
  void TearDown() override {
    webview_render::set_hidden_renderer(nullptr);
    server_.stop();
    // The headless way keeps its browser between calls; ended here, nothing may be left.
    cdp::kept_browser().close();
    EXPECT_EQ(children_left_after(10s), std::vector<pid_t>{});
  }

  // The tool's record and what it logged.
  std::pair<Json, std::string> render(const std::string& mode = "readability") {
    ::testing::internal::CaptureStdout();
    Json record =
        tools::renderer::web_render({{"url", server_.url("/page")}, {"wait_for", "load"}, {"extract_mode", mode}});
    return {record, ::testing::internal::GetCapturedStdout()};
  }

  PageServer server_;
  std::shared_ptr<ScriptedHiddenRenderer> hidden_ = std::make_shared<ScriptedHiddenRenderer>();
};

TEST_F(RendererWebviewTest, OpenWindowMakesTheHiddenWebViewTheFirstWay) {
  hidden_->outcome = {Status::Rendered, "From the window", ARTICLE_HTML, ""};
  const auto [record, log] = render();
  EXPECT_EQ(record, (Json{{"title", "From the window"},
                          {"content", "This paragraph came back from the hidden web view, long enough to be content."},
                          {"url", server_.url("/page")},
                          {"engine", "webview"}}));
  EXPECT_EQ(hidden_->last_limit, 20s);
  // The web view's requests go through the render's address filter.
  EXPECT_TRUE(std::regex_match(hidden_->last_proxy, std::regex(R"(socks5://127\.0\.0\.1:[1-9][0-9]*)")))
      << hidden_->last_proxy;
  EXPECT_EQ(render("html").first["content"], ARTICLE_HTML);
}

TEST_F(RendererWebviewTest, FailedHiddenRenderFallsBackToTheHeadlessBrowser) {
  struct Case {
    RenderOutcome outcome;
    bool host_unusable;
    const char* logged;
  };
  const Case cases[] = {
      {{Status::TimedOut, "", "", ""}, false, "WebView render API fallback due to: WebView 渲染超时 (20s)"},
      {{Status::CreateFailed, "", "", "no display"},
       false,
       "WebView render API fallback due to: 创建后台 WebView 失败: no display"},
      {{Status::LoadFailed, "", "", "Could not connect: Connection refused"},
       false,
       "WebView render API fallback due to: WebView 加载失败: Could not connect: Connection refused"},
      {{Status::ScriptFailed, "", "", "ReferenceError: x"},
       false,
       "WebView render API fallback due to: WebView JS 执行异常: ReferenceError: x"},
      {{}, true, "WebView initialization skipped: window host is shutting down"},
  };
  for (const Case& c : cases) {
    hidden_->outcome = c.outcome;
    hidden_->host_unusable = c.host_unusable;
    const auto [record, log] = render();
    EXPECT_THAT(log, ::testing::HasSubstr(c.logged));
    // The headless browser's record: no `engine` member.
    EXPECT_EQ(
        record,
        (Json{{"title", "Downloaded"}, {"content", "[No main content extracted]"}, {"url", server_.url("/page")}}))
        << c.logged;
  }
}

TEST_F(RendererWebviewTest, NoOpenWindowOrNoWindowHostGoesStraightToTheHeadlessBrowser) {
  hidden_->window_open = false;
  EXPECT_EQ(render("html").first.contains("engine"), false);
  EXPECT_EQ(hidden_->renders, 0);
  webview_render::set_hidden_renderer(nullptr);
  const auto [record, log] = render("html");
  EXPECT_EQ(record["title"], "Downloaded");
  EXPECT_EQ(log, "");
}

TEST_F(RendererWebviewTest, StaticWordSkipsTheWebViewToo) {
  ASSERT_TRUE(config::config().set("renderer_engine", "static"));
  EXPECT_EQ(render().first["engine"], "static_fallback");
  EXPECT_EQ(hidden_->renders, 0);
}

TEST(HiddenWindowTitle, PrefixAndEightHexDigits) {
  const std::string first = webview_render::hidden_window_title();
  EXPECT_TRUE(std::regex_match(first, std::regex("hidden_render_[0-9a-f]{8}"))) << first;
  EXPECT_NE(first, webview_render::hidden_window_title());
}

}  // namespace
}  // namespace ovrana::testing
