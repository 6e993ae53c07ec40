// The headless browser layer against a real Chromium and loopback pages.
#include "web/cdp/cdp.h"
#include "web/cdp/browser.h"
#include "web/cdp/chromium_process.h"

#include "page_server.h"
#include "render_test_env.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <future>
#include <regex>

namespace ovrana::testing {
namespace {

using cdp::PageResult;
using cdp::WaitUntil;
using namespace std::chrono_literals;

// Registered at namespace scope so the environment exists before any test runs; googletest takes
// ownership of the object, and the pointer is kept only to make the call run during static
// initialisation.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new RenderTestEnvironment);

// The box reads "waiting" until the load event, so finding the later text proves the HTML was
// taken after page scripts ran, not from the served markup.
constexpr const char* SCRIPT_FILLED_PAGE = R"(<!DOCTYPE html><html><head><title>Filled later</title></head>
<body><div id="box">waiting</div>
<script>window.addEventListener('load', () => {
  document.getElementById('box').textContent = 'Filled by the page script after load';
});</script></body></html>)";

// Shows in its title what an earlier visit left behind, then leaves a cookie,
// local storage and a cached copy of itself for the next one.
constexpr const char* REMEMBERING_PAGE = R"(<!DOCTYPE html><html><head><title>-</title></head><body><script>
document.title = 'cookie=' + document.cookie + ' storage=' + localStorage.getItem('seen');
document.cookie = 'seen=yes; max-age=3600';
localStorage.setItem('seen', 'yes');
</script></body></html>)";

// Each test gets its own loopback server with the pages below and renders through the process-wide
// kept browser, and TearDown insists nothing of that browser survives.
class CdpTest : public ::testing::Test {
 protected:
  // Pages are added before start(). The tests also request /ua and /stall, which are not added
  // here: /ua is expected to echo the request's user agent in a <p> under the title "ua", and
  // /stall never finishes.
  void SetUp() override {
    server_.add("/filled", SCRIPT_FILLED_PAGE);
    server_.add("/plain",
                "<!DOCTYPE html><html><head><title>Plain  page</title></head><body><p>Hello</p></body></html>");
    // The image request to /stall keeps the load event from firing, while DOMContentLoaded does
    // not wait for images and still arrives.
    server_.add("/never-loads",
                R"(<html><head><title>Hanging</title></head><body><p>Text</p><img src="/stall"></body></html>)");
    server_.add("/remembers", REMEMBERING_PAGE);
    server_.start();
  }
  // The server stops first, then the kept browser, which would otherwise outlive the test; within
  // 10 s no child process and no temporary profile may remain.
  void TearDown() override {
    server_.stop();
    cdp::kept_browser().close();
    EXPECT_EQ(children_left_after(10s), std::vector<pid_t>{}) << "browser processes outlived the render";
    EXPECT_EQ(leftover_profiles(), 0);
  }

  // Every fixture render sends the same agent string, which PresentsTheGivenUserAgent looks for;
  // the keeper defaults to the shared kept browser, so only IdleBrowserIsClosed names its own.
  PageResult render(const std::string& path, WaitUntil wait_until, std::chrono::milliseconds limit = 20s,
                    cdp::BrowserKeeper& keeper = cdp::kept_browser()) {
    return cdp::render_page({server_.url(path), wait_until, limit, "OvranaTestAgent/1.0"}, keeper);
  }

  PageServer server_;
};

// The served markup comes back byte for byte under every wait state, while the title is read from
// the live document.
TEST_F(CdpTest, EachWaitStateGivesTitleAndSerialisedHtml) {
  for (WaitUntil wait_until : {WaitUntil::Load, WaitUntil::DomContentLoaded, WaitUntil::NetworkIdle}) {
    const PageResult page = render("/plain", wait_until);
    ASSERT_EQ(page.status, PageResult::Status::Rendered) << page.error;
    EXPECT_EQ(page.title, "Plain page");  // document.title collapses blanks
    EXPECT_EQ(page.html,
              "<!DOCTYPE html><html><head><title>Plain  page</title></head><body><p>Hello</p></body></html>");
  }
}

TEST_F(CdpTest, ContentFilledByScriptAfterLoadIsRead) {
  const PageResult page = render("/filled", WaitUntil::NetworkIdle);
  ASSERT_EQ(page.status, PageResult::Status::Rendered) << page.error;
  EXPECT_NE(page.html.find("Filled by the page script after load"), std::string::npos) << page.html;
}

TEST_F(CdpTest, PresentsTheGivenUserAgent) {
  const PageResult page = render("/ua", WaitUntil::Load);
  ASSERT_EQ(page.status, PageResult::Status::Rendered) << page.error;
  EXPECT_NE(page.html.find("<p>OvranaTestAgent/1.0</p>"), std::string::npos) << page.html;
  // Each call on the kept browser (its page opened ahead) presents its own.
  for (const char* agent : {"FirstAgent/2.0", "SecondAgent/3.0"}) {
    // Called without a keeper, so these go to the same kept browser as the first render and must
    // not reuse the agent it was given.
    const PageResult next = cdp::render_page({server_.url("/ua"), WaitUntil::Load, 20s, agent});
    ASSERT_EQ(next.status, PageResult::Status::Rendered) << next.error;
    EXPECT_NE(next.html.find(std::string("<p>") + agent + "</p>"), std::string::npos) << next.html;
  }
}

// Each case waits 2 s; the message gives the limit in milliseconds and the wait state in lower
// case, and the browser must recover afterwards.
TEST_F(CdpTest, PageThatNeverFinishesLoadingFailsWithinTheLimit) {
  struct Case {
    const char* path;
    WaitUntil wait_until;
    const char* expected;
  };
  // /stall never yields its document, so even DOMContentLoaded cannot arrive there.
  for (const Case& c :
       {Case{"/never-loads", WaitUntil::Load, "timed out after 2000 ms waiting for load"},
        Case{"/never-loads", WaitUntil::NetworkIdle, "timed out after 2000 ms waiting for networkidle"},
        Case{"/stall", WaitUntil::DomContentLoaded, "timed out after 2000 ms waiting for domcontentloaded"}}) {
    const PageResult page = render(c.path, c.wait_until, 2s);
    EXPECT_EQ(page.status, PageResult::Status::NavigationFailed);
    EXPECT_EQ(page.error, c.expected);
    // The hanging page's context is gone; the kept browser serves the next page.
    EXPECT_EQ(render("/plain", WaitUntil::Load).title, "Plain page") << c.path;
    // Closing after every case makes the next one start a browser from cold and proves a timed-out
    // render leaves no process behind.
    cdp::kept_browser().close();
    EXPECT_EQ(children_left_after(10s), std::vector<pid_t>{}) << c.path;
  }
}

// The remembering page leaves a cookie and local storage each visit, so an empty cookie and null
// storage on all three visits show every render used a context with no earlier state.
TEST_F(CdpTest, KeptBrowserServesTheNextCallInAFreshContext) {
  for (int visit = 0; visit < 3; ++visit) {
    const PageResult page = render("/remembers", WaitUntil::Load);
    ASSERT_EQ(page.status, PageResult::Status::Rendered) << page.error;
    EXPECT_EQ(page.title, "cookie= storage=null") << "visit " << visit;
  }
  // The pid is taken after the renders and compared after one more, showing the browser was kept
  // rather than started per call.
  const auto first_browser = cdp::kept_browser().browser_pid();
  ASSERT_TRUE(first_browser.has_value());
  EXPECT_EQ(render("/plain", WaitUntil::NetworkIdle).status, PageResult::Status::Rendered);
  EXPECT_EQ(cdp::kept_browser().browser_pid(), first_browser);
}

TEST_F(CdpTest, CallsAtTheSameTimeEachGetTheirOwnPage) {
  // Once from cold (they share the browser the first one starts) and once warm.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::future<PageResult>> calls;
    for (const char* path : {"/plain", "/filled", "/remembers", "/ua"})
      calls.push_back(std::async(std::launch::async, [this, path] { return render(path, WaitUntil::Load); }));
    const char* expected_titles[] = {"Plain page", "Filled later", "cookie= storage=null", "ua"};
    for (size_t i = 0; i < calls.size(); ++i) {
      const PageResult page = calls[i].get();
      ASSERT_EQ(page.status, PageResult::Status::Rendered) << page.error;
      EXPECT_EQ(page.title, expected_titles[i]) << "round " << round;
    }
  }
  EXPECT_NE(render("/filled", WaitUntil::NetworkIdle).html.find("Filled by the page script"), std::string::npos);
}

TEST_F(CdpTest, DeadBrowserIsStartedAgain) {
  ASSERT_EQ(render("/plain", WaitUntil::Load).status, PageResult::Status::Rendered);
  const auto dead = cdp::kept_browser().browser_pid();
  ASSERT_TRUE(dead.has_value());
  // A negative pid sends SIGKILL to the whole process group the browser leads; 0 means the group
  // existed.
  ASSERT_EQ(::kill(-*dead, SIGKILL), 0);
  const PageResult page = render("/plain", WaitUntil::Load);
  ASSERT_EQ(page.status, PageResult::Status::Rendered) << page.error;
  EXPECT_EQ(page.title, "Plain page");
  const auto started_again = cdp::kept_browser().browser_pid();
  ASSERT_TRUE(started_again.has_value());
  EXPECT_NE(*started_again, *dead);
}

TEST_F(CdpTest, IdleBrowserIsClosed) {
  {
    // A 200 ms idle limit makes the keeper close the browser soon after the render; the block ends
    // the keeper before the profile check.
    cdp::BrowserKeeper keeper(200ms);
    ASSERT_EQ(render("/plain", WaitUntil::Load, 20s, keeper).status, PageResult::Status::Rendered);
    // Every process of the browser ends by itself once the keeper finds it idle.
    EXPECT_EQ(children_left_after(30s), std::vector<pid_t>{});
    EXPECT_EQ(keeper.browser_pid(), std::nullopt);
    // The next call starts another.
    EXPECT_EQ(render("/plain", WaitUntil::Load, 20s, keeper).title, "Plain page");
    EXPECT_TRUE(keeper.browser_pid().has_value());
  }
  EXPECT_EQ(leftover_profiles(), 0);
}

TEST_F(CdpTest, NoBrowserOutlivesTheProgram) {
  for (const char* way_out : {"quick_exit", "exit"}) {
    // render_child renders the URL, prints the title and browser pid, then leaves through
    // quick_exit or exit as its last argument says.
    ChildProcess child({(std::filesystem::path(OVRANA_BINARY_DIR) / "tests" / "render_child").string(),
                        server_.url("/plain"), way_out});
    ASSERT_TRUE(child.wait_for_line("[render_child] title=Plain page browser=", 30000)) << child.output();
    std::smatch browser;
    const std::string output = child.output();
    ASSERT_TRUE(std::regex_search(output, browser, std::regex("browser=(\\d+)"))) << output;
    EXPECT_GT(std::stoi(browser[1]), 0);
    EXPECT_EQ(child.stop(0), 0) << way_out;  // signal 0: only waits for its own end
    // The program and every browser process (re-parented here) end by themselves.
    EXPECT_EQ(children_left_after(20s), std::vector<pid_t>{}) << way_out;
    EXPECT_EQ(leftover_profiles(), 0) << way_out;
  }
}

TEST_F(CdpTest, RefusedConnectionIsANavigationFailure) {
  const PageResult page =
      cdp::render_page({"http://127.0.0.1:" + std::to_string(free_port()) + "/", WaitUntil::Load, 20s, "x"});
  EXPECT_EQ(page.status, PageResult::Status::NavigationFailed);
  EXPECT_NE(page.error.find("net::ERR_CONNECTION_REFUSED"), std::string::npos) << page.error;
}

// PATH is pointed at three folders in turn: no chromium, a chromium that prints to stderr and
// exits 1, and one that never answers; none may leave a process behind.
TEST_F(CdpTest, BrowserMissingOrNotStarting) {
  TempDir empty_dir;
  TempDir broken_dir;
  TempDir silent_dir;
  struct Case {
    std::string path;
    PageResult::Status status;
    const char* error_part;
  };
  for (const Case& c :
       {Case{empty_dir.path().string(), PageResult::Status::BrowserMissing, "no chromium executable found"},
        Case{fake_chromium_dir(broken_dir, "echo 'cannot open display' >&2; exit 1").string(),
             PageResult::Status::BrowserDidNotStart, "cannot open display"},
        // Starts, keeps a helper of its own running, and never speaks: the whole group must go.
        Case{fake_chromium_dir(silent_dir, "/bin/sleep 300 & /bin/sleep 300").string(),
             PageResult::Status::BrowserDidNotStart, "timed out"}}) {
    ScopedPath path(c.path);
    const PageResult page = render("/plain", WaitUntil::Load, 2s);
    EXPECT_EQ(page.status, c.status) << c.path;
    EXPECT_NE(page.error.find(c.error_part), std::string::npos) << page.error;
    EXPECT_EQ(children_left_after(10s), std::vector<pid_t>{}) << c.path;
  }
}

// find_executable searches PATH entries in order: a folder without chromium is passed over, and a
// PATH with none gives nullopt.
TEST(ChromiumLookup, FollowsPathOnly) {
  TempDir first;
  TempDir second;
  fake_chromium_dir(second, "exit 0");
  {
    ScopedPath path(first.path().string() + ":" + second.path().string());
    EXPECT_EQ(chromium::find_executable(), second.path() / "chromium");
  }
  {
    ScopedPath path(first.path().string());
    EXPECT_EQ(chromium::find_executable(), std::nullopt);
  }
  {
    // Debian's launcher script is swapped for the binary it runs.
    ScopedPath path("/usr/bin");
    EXPECT_EQ(chromium::find_executable(), std::filesystem::path("/usr/lib/chromium/chromium"));
  }
}

}  // namespace
}  // namespace ovrana::testing
