// The GTK window host on a real display (run under tests/e2e/run-gui): pages from
// a loopback server, the bridge, script evaluation, document-creation scripts,
// the persistent profile and the hidden render.
#include <httplib.h>

#include "app_root.h"
#include "core/config.h"
#include "desktop/window_host/gtk_factory.h"
#include "event_loop.h"
#include "main/window/hidden_renderer.h"
#include "page_server.h"
#include "platform/event.h"
#include "platform/url.h"
#include "test_support.h"
#include "tools/reach_filter.h"
#include "tools/renderer.h"
#include "tools/webview_render.h"
#include "wait_until.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ovrana {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::with_event_loop;
using window_host::LoadResult;
using window_host::Window;
using window_host::WindowParams;

// The script runs while the head is parsed and calls three bridge methods at once. `fail` has its
// own rejection handler, so Promise.all still resolves after all three have settled and hands __r
// to `report` once. readyEvents counts each 'ochostready' event, and apiAtReady records whether
// ocHost.api.add existed when the event fired; the test expects exactly one event with the API
// already in place.
constexpr const char* kBridgePage = R"(<!doctype html><html><head><title>bridge</title><script>
window.__r = { readyEvents: 0 };
window.addEventListener('ochostready', function () {
  window.__r.readyEvents += 1;
  window.__r.apiAtReady = !!(window.ocHost && window.ocHost.api && window.ocHost.api.add);
});
Promise.all([
  ocHost.api.add(2, 3).then(function (v) { __r.sum = v; }),
  ocHost.api.echo({ a: [1, 'ü', true], b: null }).then(function (v) { __r.echo = v; }),
  ocHost.api.fail('x').then(function (v) { __r.failResolved = v; },
                            function (e) { __r.failMessage = String(e && e.message || e); })
]).then(function () { ocHost.api.report(__r); });
</script></head><body>bridge</body></html>)";

// The text changes 300 ms after the load event. A render that reads the document as soon as it has
// loaded would still see "waiting", while the hidden-render test expects the filled text.
constexpr const char* kLateFillPage = R"(<!doctype html><html><head><title>Late page</title></head>
<body><p id="x">waiting</p><script>
addEventListener('load', function () { setTimeout(function () {
  document.getElementById('x').textContent = 'filled by script after load';
}, 300); });
</script></body></html>)";

// The pages the window tests load, on a loopback server of their own.
class Pages : public testing::PageServer {
 public:
  // Each fixture instance runs its own server, so the ports and routes differ from test to test;
  // tests may add more routes after construction, as the bridge-origin test does.
  Pages() {
    add("/bridge", kBridgePage);
    add("/late", kLateFillPage);
    // The frame is same-origin with its parent, which the document-creation test needs so it can
    // read the frame's window from the top document.
    add("/frames", "<!doctype html><html><body><iframe src=\"/frame\"></iframe></body></html>");
    add("/frame", "<!doctype html><html><body>inner</body></html>");
    // Max-Age makes this a persistent cookie rather than one that lasts only for the session,
    // which is what lets it outlive the first host in the restart test.
    on_get("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "oc_kept=across-restarts; Max-Age=3600; Path=/");
      res.set_content("<html><body>set</body></html>", "text/html");
    });
    // Echoes the Cookie request header as the title, so document.title shows exactly which cookies
    // the engine sent; it is empty when none were sent.
    on_get("/show-cookie", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<html><head><title>" + req.get_header_value("Cookie") + "</title></head></html>", "text/html");
    });
    start();
  }
};

// Creates a window and an Event set by its first loaded event.
std::shared_ptr<Window> open_window(window_host::WindowHost& host, WindowParams params, Event& loaded) {
  // `loaded` is captured by reference, so the Event must outlive every load callback of the
  // window; each load sets it again.
  return host.create_window(
      params, [&loaded](Window& window) { window.on_loaded([&loaded](const LoadResult&) { loaded.set(); }); });
}

// What a page hands over through the bridge's `report` once its own calls have settled.
struct PageReport {
  // Set only after the results are stored, so a thread that sees it set reads the page's values
  // rather than an empty Json.
  Event arrived;
  void offer_on(window_host::BridgeObject& bridge) {
    // The method can run on a thread other than the test body's, which is why results_ is kept
    // under the mutex; returning null lets the page's report promise resolve.
    bridge.add_method("report", [this](const Json& args) {
      {
        std::lock_guard lock(mutex_);
        results_ = args.at(0);
      }
      arrived.set();
      return Json();
    });
  }
  Json results() {
    std::lock_guard lock(mutex_);
    return results_;
  }

 private:
  std::mutex mutex_;
  Json results_;
};

// Each test gets its own page server and a fresh, empty profile directory.
class GtkHostTest : public ::testing::Test {
 protected:
  Pages pages;
  testing::TempDir profile;
};

TEST_F(GtkHostTest, BridgeCallsResolveRejectAndTheReadyEventFires) {
  auto host = window_host::make_gtk_host();
  WindowParams params;
  params.url = pages.url("/bridge");
  params.bridge = std::make_shared<window_host::BridgeObject>();
  std::thread::id method_thread;
  // Records the calling thread so the test can tell that the host really ran the method.
  params.bridge->add_method("add", [&](const Json& args) {
    method_thread = std::this_thread::get_id();
    return Json(args.at(0).get<int>() + args.at(1).get<int>());
  });
  params.bridge->add_method("echo", [](const Json& args) { return args.at(0); });
  // The thrown message is expected to come back to the page as the rejection's message, which the
  // page stores in failMessage.
  params.bridge->add_method("fail", [](const Json&) -> Json { throw std::runtime_error("refused by the host"); });
  // The page reports once every call above has settled.
  PageReport report;
  report.offer_on(*params.bridge);
  Event loaded;
  auto window = open_window(*host, params, loaded);
  with_event_loop(*host, profile.path(), [&] {
    ASSERT_TRUE(loaded.wait_for(20s));
    ASSERT_TRUE(report.arrived.wait_for(20s));
    const Json results = report.results();
    ASSERT_TRUE(results.is_object()) << results.dump();
    EXPECT_EQ(results["sum"], 5);
    // Member order is not kept across the engine's serialisation.
    EXPECT_EQ(nlohmann::json(results["echo"]), nlohmann::json::parse(R"({"a":[1,"ü",true],"b":null})"));
    EXPECT_EQ(results["failMessage"], "refused by the host");
    // The fail call must reject rather than resolve with some value.
    EXPECT_FALSE(results.contains("failResolved"));
    EXPECT_EQ(results["readyEvents"], 1);
    EXPECT_EQ(results["apiAtReady"], true);
    // A default thread id here would mean `add` never ran.
    EXPECT_NE(method_thread, std::thread::id());
  });
}

TEST_F(GtkHostTest, OnlyDocumentsOfTheBridgeOriginsReachIt) {
  const std::string hostile_origin = "http://localhost:" + std::to_string(url::port(pages.url("/")));
  // The top document reports through the bridge once both frames have told it how they fared.
  pages.add("/guarded",
            "<!doctype html><html><body><script>window.__r = {};"
            "addEventListener('message', function (e) { var d = String(e.data);"
            "if (d.indexOf('friendly:') === 0) __r.friendly = Number(d.slice(9)); else __r.hostile = d;"
            "if ('friendly' in __r && 'hostile' in __r) ocHost.api.report(__r); });</script>"
            "<iframe src=\"/friendly\"></iframe><iframe src=\"" +
                hostile_origin + "/hostile\"></iframe></body></html>");
  // Same-origin with the top document, so its call is expected to succeed and post the sum 3.
  pages.add("/friendly",
            "<!doctype html><script>ocHost.api.add(1, 2).then(function (v) { parent.postMessage('friendly:' + v, '*'); "
            "});</script>");
  // Posts either outcome, so the top document hears back even when the bridge refuses the call.
  pages.add("/hostile",
            "<!doctype html><script>ocHost.api.close_window().then("
            "function () { parent.postMessage('resolved', '*'); },"
            "function (e) { parent.postMessage('refused: ' + e.message, '*'); });</script>");
  auto host = window_host::make_gtk_host();
  WindowParams params;
  params.url = pages.url("/guarded");
  // Only the top document's origin may use the bridge; the friendly frame shares that origin, the
  // hostile frame does not.
  params.bridge_origins = {url::document_origin(params.url)};
  params.bridge = std::make_shared<window_host::BridgeObject>();
  std::atomic<bool> close_called{false};
  params.bridge->add_method("add",
                            [](const Json& args) { return Json(args.at(0).get<int>() + args.at(1).get<int>()); });
  params.bridge->add_method("close_window", [&](const Json&) {
    close_called = true;
    return Json(true);
  });
  PageReport report;
  report.offer_on(*params.bridge);
  Event loaded;
  auto window = open_window(*host, params, loaded);
  with_event_loop(*host, profile.path(), [&] {
    // On a timeout, the failure message shows how far the page's __r got.
    ASSERT_TRUE(report.arrived.wait_for(20s)) << window->evaluate_js("JSON.stringify(window.__r)").dump();
    const Json results = report.results();
    EXPECT_EQ(results["friendly"], 3);
    EXPECT_THAT(results["hostile"].get<std::string>(), HasSubstr("refused: bridge not available"));
    EXPECT_FALSE(close_called);
    // The refused call must neither reach the host method nor close the window.
    EXPECT_FALSE(window->closed());
  });
}

TEST_F(GtkHostTest, EvaluateReturnsEveryJsonTypeAndReportsPageErrors) {
  auto host = window_host::make_gtk_host();
  WindowParams params;
  params.html = "<html><body><p id=p>text</p></body></html>";
  Event loaded;
  std::thread::id loaded_thread;
  auto window = host->create_window(params, [&](Window& w) {
    w.on_loaded([&](const LoadResult&) {
      loaded_thread = std::this_thread::get_id();
      loaded.set();
    });
  });
  const auto ui_thread = std::this_thread::get_id();
  with_event_loop(*host, profile.path(), [&] {
    ASSERT_TRUE(loaded.wait_for(20s));
    // The loaded callback does not run on the thread that created the window.
    EXPECT_NE(loaded_thread, ui_thread);
    const std::vector<std::pair<std::string, Json>> cases = {
        {"40 + 2", 42},
        {"1.5", 1.5},
        {"'tëxt'", "tëxt"},
        {"true", true},
        {"null", nullptr},
        {"undefined", nullptr},
        {"[1, 'a', [false]]", Json::parse(R"([1,"a",[false]])")},
        {"({k: {n: -3}, s: document.getElementById('p').textContent})", Json::parse(R"({"k":{"n":-3},"s":"text"})")},
    };
    for (const auto& [script, expected] : cases) {
      EXPECT_EQ(nlohmann::json(window->evaluate_js(script)), nlohmann::json(expected)) << script;
    }

    try {
      window->evaluate_js("throw new Error('broken on purpose')");
      ADD_FAILURE() << "a page error must throw";
    } catch (const window_host::ScriptError& e) {
      EXPECT_THAT(e.what(), HasSubstr("broken on purpose"));
    }
    EXPECT_THROW(window->evaluate_js("no_such_variable.x"), window_host::ScriptError);

    // On the UI thread the evaluation keeps the loop turning instead of deadlocking.
    Json on_ui;
    // The test body runs off the form's thread, so invoke is needed to evaluate from the UI
    // thread.
    EXPECT_TRUE(window->form().invoke_required());
    EXPECT_TRUE(window->form().invoke([&] { on_ui = window->evaluate_js("6 * 7"); }));
    EXPECT_EQ(on_ui, 42);
  });
  // Once the event loop has ended, evaluation throws ScriptError instead of waiting forever.
  EXPECT_THROW(window->evaluate_js("1"), window_host::ScriptError);
}

TEST_F(GtkHostTest, DocumentCreationScriptsReachASameOriginFrame) {
  auto host = window_host::make_gtk_host();
  WindowParams params;
  params.url = pages.url("/frames");
  Event loaded, loaded_again;
  auto window = host->create_window(params, [&](Window& w) {
    // Added in the creation callback, so it runs before the page's own scripts; readyState is
    // therefore still "loading" in each document, frames included.
    w.add_document_script("window.__docStart = location.pathname + ':' + document.readyState;");
    w.on_loaded([&](const LoadResult&) {
      // The first load sets `loaded`; once try_set finds it already set, every later load sets
      // loaded_again instead.
      if (!loaded.try_set()) loaded_again.set();
    });
  });
  with_event_loop(*host, profile.path(), [&] {
    ASSERT_TRUE(loaded.wait_for(20s));
    EXPECT_EQ(window->evaluate_js("window.__docStart"), "/frames:loading");
    // A document's load waits for its frames.
    EXPECT_EQ(window->evaluate_js("document.querySelector('iframe').contentWindow.__docStart || null"),
              "/frame:loading");
    // Scripts added later apply from the next document on.
    window->web_view().core()->add_script_to_execute_on_document_created("window.__later = 1;");
    // The script added late does not reach the document that is already showing.
    EXPECT_EQ(window->evaluate_js("window.__later === undefined"), true);
    // /frame is now loaded as the top document, which is the next document created and so gets
    // __later.
    window->navigate(pages.url("/frame"));
    ASSERT_TRUE(loaded_again.wait_for(20s));
    EXPECT_EQ(window->evaluate_js("location.pathname"), "/frame");
    EXPECT_EQ(window->evaluate_js("window.__later || null"), 1);
  });
}

TEST_F(GtkHostTest, CookiesSurviveARestartWithTheSameProfile) {
  // Each pass builds a new host on the same profile directory, so the second pass only sees the
  // cookie if the first pass stored it on disk.
  for (const char* step : {"/set-cookie", "/show-cookie"}) {
    auto host = window_host::make_gtk_host();
    WindowParams params;
    params.url = pages.url(step);
    Event loaded;
    auto window = open_window(*host, params, loaded);
    with_event_loop(*host, profile.path(), [&] {
      ASSERT_TRUE(loaded.wait_for(20s));
      if (std::string(step) == "/show-cookie") {
        EXPECT_EQ(window->evaluate_js("document.title"), "oc_kept=across-restarts");
      }
    });
  }
  // The cookie store is expected as a file in the profile directory.
  EXPECT_TRUE(std::filesystem::exists(profile.path() / "cookies.sqlite"));
}

TEST_F(GtkHostTest, WindowOperationsChangeTheStateText) {
  auto host = window_host::make_gtk_host();
  WindowParams params;
  params.html = "<html><body>ops</body></html>";
  params.background_color = "#050505";
  Event loaded, shown;
  auto window = host->create_window(params, [&](Window& w) {
    w.on_shown([&] { shown.set(); });
    w.on_loaded([&](const LoadResult&) { loaded.set(); });
  });
  // The host announces no change of state.
  auto wait_state = [&](const std::string& wanted) {
    // The result of wait_until is ignored on purpose: the caller compares whatever state is
    // current, so a failure shows the state actually reached.
    testing::wait_until([&] { return window->state() == wanted; }, 3s);
    return window->state();
  };
  with_event_loop(*host, profile.path(), [&] {
    ASSERT_TRUE(shown.wait_for(20s));
    ASSERT_TRUE(loaded.wait_for(20s));
    // The params' background colour is expected to reach the native form.
    EXPECT_EQ(window->form().back_color(), "#050505");
    EXPECT_NE(window->form().handle(), 0u);
    window->maximize();
    EXPECT_EQ(wait_state("maximized"), "maximized");
    window->restore();
    EXPECT_EQ(wait_state("normal"), "normal");
    window->hide();
    EXPECT_EQ(wait_state("hidden"), "hidden");
    window->show();
    EXPECT_EQ(wait_state("normal"), "normal");
    EXPECT_EQ(host->windows().size(), 1u);
  });
  // With the loop over, the host keeps no windows.
  EXPECT_TRUE(host->windows().empty());
}

TEST_F(GtkHostTest, HiddenRenderReadsAScriptFilledPageWhileAWindowIsOpen) {
  const testing::AppRoot app_root;
  ASSERT_TRUE(config::config().set("render_allow_private_hosts", true));
  auto host = window_host::make_gtk_host();
  // From here on, tools::renderer::web_render renders through this host; it is reset at the end so
  // no later test renders through a host that no longer exists.
  webview_render::set_hidden_renderer(std::make_shared<WindowHostRenderer>(host));
  WindowParams params;
  params.html = "<html><body>main</body></html>";
  Event loaded;
  auto window = open_window(*host, params, loaded);
  with_event_loop(*host, profile.path(), [&] {
    ASSERT_TRUE(loaded.wait_for(20s));
    // The renderer's window is its own: nothing announces it.
    bool hidden_seen = false;
    // web_render blocks this thread, so a second thread polls every 10 ms for the renderer's
    // hidden window while the render runs.
    std::thread watcher([&] {
      hidden_seen = testing::wait_until(
          [&] {
            for (const auto& w : host->windows()) {
              if (w->title().rfind("hidden_render_", 0) == 0 && w->params().hidden && w->state() == "hidden") {
                return true;
              }
            }
            return false;
          },
          2s, 10ms);
    });
    const Json record = tools::renderer::web_render({{"url", pages.url("/late")}, {"extract_mode", "html"}});
    watcher.join();
    EXPECT_TRUE(hidden_seen);
    EXPECT_EQ(record.value("engine", ""), "webview") << record.dump();
    EXPECT_EQ(record.value("title", ""), "Late page");
    EXPECT_THAT(record.value("content", ""), HasSubstr("filled by script after load"));
    // The render's hidden window is gone afterwards, and only the test's own window is left.
    EXPECT_EQ(host->windows().size(), 1u);

    WindowHostRenderer renderer(host);
    // The 1 s budget is meant to run out before /stall answers.
    const auto late = renderer.render(pages.url("/stall"), 1s, "");
    EXPECT_EQ(late.status, webview_render::RenderOutcome::Status::TimedOut);
    // The timed-out render's window must also close, leaving only the main window.
    EXPECT_TRUE(testing::wait_until([&] { return host->windows().size() == 1; }, 1s))
        << "the timed-out render's window stays open";

    // Nothing listens there: the engine's error page is a failed load, not the page.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/";
    // A refused connection gives LoadFailed with a detail, instead of treating the engine's error
    // page as rendered content.
    const auto refused = renderer.render(unreachable, 20s, "");
    EXPECT_EQ(refused.status, webview_render::RenderOutcome::Status::LoadFailed) << refused.html;
    EXPECT_FALSE(refused.detail.empty());
    // Through the tool, a failed web view render falls back to something other than the web view,
    // and that result carries an error.
    const Json fallen_back = tools::renderer::web_render({{"url", unreachable}, {"wait_for", "load"}});
    EXPECT_NE(fallen_back.value("engine", ""), "webview") << fallen_back.dump();
    EXPECT_TRUE(fallen_back.contains("error")) << fallen_back.dump();
  });
  webview_render::set_hidden_renderer(nullptr);
}

TEST_F(GtkHostTest, HiddenRenderCarriesNoneOfTheWindowsCookiesAndKeepsNone) {
  const testing::AppRoot app_root;
  ASSERT_TRUE(config::config().set("render_allow_private_hosts", true));
  auto host = window_host::make_gtk_host();
  webview_render::set_hidden_renderer(std::make_shared<WindowHostRenderer>(host));
  WindowParams params;
  params.url = pages.url("/show-cookie");
  Event loaded;
  auto window = open_window(*host, params, loaded);
  // Set before the loop starts, so the window's first request already sends the session cookie.
  window->set_cookie("127.0.0.1", "oc_session", "user-session");
  auto rendered_title = [&](const std::string& path) {
    const Json record = tools::renderer::web_render({{"url", pages.url(path)}, {"extract_mode", "html"}});
    EXPECT_EQ(record.value("engine", ""), "webview") << record.dump();
    return record.value("title", "<none>");
  };
  with_event_loop(*host, profile.path(), [&] {
    ASSERT_TRUE(loaded.wait_for(20s));
    // The window itself sends the session: the render below is shown it exists.
    EXPECT_THAT(window->evaluate_js("document.title").get<std::string>(), HasSubstr("oc_session=user-session"));
    // Empty titles mean no cookie was sent: the render shares none of the window's cookies.
    EXPECT_EQ(rendered_title("/show-cookie"), "");
    // /set-cookie has no title element, so its title is empty too; the render only matters for the
    // cookie it sets.
    EXPECT_EQ(rendered_title("/set-cookie"), "");
    EXPECT_EQ(rendered_title("/show-cookie"), "") << "a cookie set in one render reached the next";
    // The title must be exactly the session cookie; any oc_kept that leaked from the renders would
    // be added to it.
    window->navigate(pages.url("/show-cookie"));
    EXPECT_TRUE(testing::wait_until(
        [&] { return window->evaluate_js("document.title").get<std::string>() == "oc_session=user-session"; }, 10s))
        << "a render's cookie reached the window: " << window->evaluate_js("document.title").dump();
  });
  webview_render::set_hidden_renderer(nullptr);
}

// Served from a port counted public, a page may still not lead to loopback.
TEST_F(GtkHostTest, HiddenRenderGoesThroughTheAddressFilter) {
  const testing::AppRoot app_root;
  auto host = window_host::make_gtk_host();
  testing::PageServer secret;
  secret.add("/secret", "<html><head><title>LOOPBACK-ONLY-SECRET</title></head></html>");
  secret.start();
  // Loopback reached by name rather than by address literal.
  const std::string by_name = "http://localhost:" + std::to_string(secret.port()) + "/secret";
  const std::string port = std::to_string(secret.port());
  WindowParams params;
  params.html = "<html><body>main</body></html>";
  Event loaded;
  auto window = open_window(*host, params, loaded);
  using tools::renderer::ReachFilter;
  with_event_loop(*host, profile.path(), [&] {
    ASSERT_TRUE(loaded.wait_for(20s));
    WindowHostRenderer renderer(host);
    // Loopback directly, by name, as an IPv6 literal, a private address, and a redirect from the
    // public page server to loopback by name.
    const std::string refused[] = {
        secret.url("/secret"),
        by_name,
        "http://[::1]:" + port + "/secret",
        "http://10.0.0.1/",
        pages.url("/redirect-to?to=" + by_name),
    };
    for (const std::string& url : refused) {
      // A fresh filter for each URL, so its refusals belong to that URL alone; the page server's
      // port is declared public, the secret server's is not.
      auto filter = ReachFilter::start({.public_loopback_ports = {static_cast<std::uint16_t>(pages.port())}});
      ASSERT_TRUE(filter) << filter.error;
      const auto outcome = renderer.render(url, 20s, (*filter.value)->proxy_url());
      EXPECT_EQ(outcome.status, webview_render::RenderOutcome::Status::LoadFailed) << url << " " << outcome.title;
      EXPECT_FALSE((*filter.value)->refusals().empty()) << url;
    }
    auto filter = ReachFilter::start({.public_loopback_ports = {static_cast<std::uint16_t>(pages.port())}});
    ASSERT_TRUE(filter) << filter.error;
    // A page on the public-declared port passes the same filter without a single refusal.
    const auto allowed = renderer.render(pages.url("/late"), 20s, (*filter.value)->proxy_url());
    EXPECT_EQ(allowed.status, webview_render::RenderOutcome::Status::Rendered) << allowed.detail;
    EXPECT_EQ(allowed.title, "Late page");
    EXPECT_TRUE((*filter.value)->refusals().empty());

    // Through the tool: refused in the web view, never handed on to another way.
    ASSERT_TRUE(config::config().set("render_allow_private_hosts", false));
    // The renderer is installed here, after the config change, and removed again before the loop
    // ends.
    webview_render::set_hidden_renderer(std::make_shared<WindowHostRenderer>(host));
    // The engine answers some literals with a blank page of its own: those are judged before it sees them.
    for (const std::string& url : {by_name, "http://0.0.0.0:" + port + "/secret"}) {
      ::testing::internal::CaptureStdout();
      const Json record = tools::renderer::web_render({{"url", url}, {"wait_for", "load"}});
      const std::string log = ::testing::internal::GetCapturedStdout();
      // The record holds nothing but the error: no content from any other renderer.
      ASSERT_EQ(record.size(), 1u) << record.dump();
      EXPECT_THAT(record.value("error", ""),
                  ::testing::StartsWith("Private and local addresses are not rendered: " + url + " led to "));
      EXPECT_THAT(record.value("error", ""),
                  ::testing::EndsWith("; set render_allow_private_hosts to true to allow them"));
      EXPECT_EQ(log.find("fallback"), std::string::npos) << log;
    }
    webview_render::set_hidden_renderer(nullptr);
  });
}

}  // namespace
}  // namespace ovrana
