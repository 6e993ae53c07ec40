/*
 * Renders one page in a fresh Chromium process driven over a DevTools protocol pipe. render_page
 * finds and starts the browser, checks the pipe with a version call, and opens a page in its own
 * browser context. It then navigates, waits for the requested lifecycle event, and reads the title
 * and serialised document through a script. Protocol errors and missing or broken replies become a
 * PageResult with a status and text rather than an exception. Setup calls get at least
 * SETUP_ALLOWANCE, while the navigation wait uses only the request's limit.
 */
#include "platform/cdp.h"

#include "platform/cdp_pipe.h"
#include "platform/chromium_process.h"

#include <algorithm>
#include <memory>

namespace ovrana::cdp {
namespace {

using Status = PageResult::Status;

// Starting the browser and opening a page take about a second, far more on a
// busy machine; the caller's limit is for the page, so these get at least this.
constexpr std::chrono::milliseconds SETUP_ALLOWANCE{15000};

// Serialised the way a saved page looks: doctype, then the document element.
constexpr const char* READ_PAGE_SCRIPT = R"JS((() => {
  let html = '';
  if (document.doctype) html = new XMLSerializer().serializeToString(document.doctype);
  if (document.documentElement) html += document.documentElement.outerHTML;
  return [document.title, html];
})())JS";

// Each wait state: its word in requests and the page lifecycle event that marks it.
struct WaitState {
  WaitUntil wait_until;
  const char* word;
  const char* lifecycle_event;
};
constexpr WaitState WAIT_STATES[] = {{WaitUntil::Load, "load", "load"},
                                     {WaitUntil::DomContentLoaded, "domcontentloaded", "DOMContentLoaded"},
                                     {WaitUntil::NetworkIdle, "networkidle", "networkIdle"}};

// An unlisted value falls back to the first entry, load.
const WaitState& wait_state(WaitUntil wait_until) {
  for (const WaitState& state : WAIT_STATES)
    if (state.wait_until == wait_until) return state;
  return WAIT_STATES[0];
}

// Title and html keep their defaults in a failure result.
PageResult failure(Status status, std::string error) {
  PageResult result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

struct Page {
  std::string session_id;
};

Page open_page(Pipe& pipe, const PageRequest& request, Clock::time_point deadline) {
  // Each call throws ProtocolError on failure or timeout, which render_page turns into a Failed
  // result. Missing ids in a reply are passed on as empty strings.
  const Json context = pipe.call("Target.createBrowserContext", {{"disposeOnDetach", true}}, "", deadline);
  const Json target = pipe.call("Target.createTarget",
                                {{"url", "about:blank"}, {"browserContextId", context.value("browserContextId", "")}}, "",
                                deadline);
  const Json attached =
      pipe.call("Target.attachToTarget", {{"targetId", target.value("targetId", "")}, {"flatten", true}}, "", deadline);
  Page page{attached.value("sessionId", "")};
  // The user agent and lifecycle events are set on the page's session before navigation, so the
  // navigation already uses them and reports its lifecycle events.
  pipe.call("Emulation.setUserAgentOverride", {{"userAgent", request.user_agent}}, page.session_id, deadline);
  pipe.call("Page.enable", Json::object(), page.session_id, deadline);
  pipe.call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, page.session_id, deadline);
  return page;
}

// Empty on success, else the navigation's failure text.
std::string navigate(Pipe& pipe, const Page& page, const PageRequest& request) {
  // The deadline starts here, so the request's time limit covers the navigation and its wait but
  // not the setup before it.
  const auto deadline = Clock::now() + request.time_limit;
  // Built before the try so that a timeout anywhere below reports the request's limit and wait
  // word, e.g. "timed out after 5000 ms waiting for networkidle".
  const std::string timed_out = "timed out after " + std::to_string(request.time_limit.count()) + " ms waiting for " +
                                wait_state(request.wait_until).word;
  try {
    const Json navigation = pipe.call("Page.navigate", {{"url", request.url}}, page.session_id, deadline);
    const std::string error_text = navigation.value("errorText", "");
    // A navigation error is reported with the URL appended rather than as a timeout.
    if (!error_text.empty()) return error_text + " at " + request.url;
    // Without a loader the navigation stayed inside the document: nothing to wait for.
    if (!navigation.contains("loaderId")) return "";
    const Json frame_id = navigation["frameId"];
    const Json loader_id = navigation["loaderId"];
    // Matches only lifecycle events of this session, frame and loader, so events of an earlier
    // document or another frame do not end the wait.
    auto reached = [&](const char* name) {
      pipe.wait_event(
          [&](const Json& event) {
            if (event.value("method", "") != "Page.lifecycleEvent" || event.value("sessionId", "") != page.session_id)
              return false;
            const Json& params = event["params"];
            return params.value("name", "") == name && params["frameId"] == frame_id && params["loaderId"] == loader_id;
          },
          deadline);
    };
    // Idle counts only once the page has loaded, not in a lull before it.
    if (request.wait_until == WaitUntil::NetworkIdle) reached("load");
    // For NetworkIdle this second wait is for networkIdle after load; for the others it is the
    // only wait.
    reached(wait_state(request.wait_until).lifecycle_event);
    return "";
  } catch (const ProtocolError& error) {
    // Only a timeout is rewritten; any other protocol error passes its own text.
    return error.kind == ProtocolError::Kind::TimedOut ? timed_out : error.what();
  }
}

}  // namespace

std::optional<WaitUntil> parse_wait_until(std::string_view word) {
  for (const WaitState& state : WAIT_STATES)
    if (word == state.word) return state.wait_until;
  return std::nullopt;
}

PageResult render_page(const PageRequest& request) {
  const auto executable = chromium::find_executable();
  if (!executable) return failure(Status::BrowserMissing, "no chromium executable found on PATH");

  std::unique_ptr<chromium::BrowserProcess> browser;
  try {
    browser = std::make_unique<chromium::BrowserProcess>(*executable);
  } catch (const chromium::LaunchError& error) {
    return failure(Status::BrowserDidNotStart, std::string("chromium could not be started: ") + error.what());
  }
  Pipe pipe(browser->command_fd(), browser->event_fd());
  // A 5000 ms request limit still gives setup 15000 ms; a 30000 ms limit gives it 30000 ms.
  const auto setup_limit = std::max(request.time_limit, SETUP_ALLOWANCE);
  try {
    pipe.call("Browser.getVersion", Json::object(), "", Clock::now() + setup_limit);
  } catch (const ProtocolError& error) {
    // The browser is stopped with no grace period. Its stderr tail, when non-empty, is appended to
    // explain the failed start.
    browser->stop(std::chrono::milliseconds(0));
    std::string text = std::string("chromium did not start (") + error.what() + ")";
    const std::string tail = browser->stderr_tail();
    if (!tail.empty()) text += ": " + tail;
    return failure(Status::BrowserDidNotStart, text);
  }

  PageResult result;
  try {
    const Page page = open_page(pipe, request, Clock::now() + setup_limit);
    const std::string navigation_error = navigate(pipe, page, request);
    if (!navigation_error.empty()) return failure(Status::NavigationFailed, navigation_error);
    const Json evaluated = pipe.call("Runtime.evaluate", {{"expression", READ_PAGE_SCRIPT}, {"returnByValue", true}},
                                     page.session_id, Clock::now() + setup_limit);
    if (evaluated.contains("exceptionDetails")) return failure(Status::Failed, "reading the page failed");
    // A missing result or value leaves a null Json, which the shape check below rejects.
    const Json value = evaluated.contains("result") ? evaluated["result"].value("value", Json()) : Json();
    if (!value.is_array() || value.size() != 2 || !value[0].is_string() || !value[1].is_string())
      return failure(Status::Failed, "reading the page gave no document");
    result.title = value[0].get<std::string>();
    result.html = value[1].get<std::string>();
  } catch (const ProtocolError& error) {
    return failure(Status::Failed, error.what());
  }
  // An orderly close first; whatever is left of the group is killed after it.
  try {
    // A failed close is ignored, because the stop below ends whatever is left of the browser
    // either way.
    pipe.call("Browser.close", Json::object(), "", Clock::now() + std::chrono::seconds(2));
  } catch (const ProtocolError&) {
  }
  browser->stop(std::chrono::seconds(2));
  return result;
}

}  // namespace ovrana::cdp
