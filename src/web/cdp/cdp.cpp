#include "web/cdp/cdp.h"

#include "web/cdp/browser.h"
#include "web/cdp/chromium_process.h"
#include "web/cdp/pipe.h"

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

const WaitState& wait_state(WaitUntil wait_until) {
  for (const WaitState& state : WAIT_STATES)
    if (state.wait_until == wait_until) return state;
  return WAIT_STATES[0];
}

PageResult failure(Status status, std::string error) {
  PageResult result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

using Page = PageHandles;

// True when the browser let go of the page's context (false: it is stuck).
bool close_page(Pipe& pipe, const Page& page) {
  if (!page.session_id.empty()) pipe.close_session(page.session_id);
  if (page.context_id.empty()) return true;
  try {
    pipe.call("Target.disposeBrowserContext", {{"browserContextId", page.context_id}}, "",
              Clock::now() + std::chrono::seconds(5));
    return true;
  } catch (const ProtocolError&) {
    return false;
  }
}

// A blank page in a browser context of its own: no cookie, storage or cache
// passes from one call to the next, and calls side by side stay apart.
Page open_blank_page(Pipe& pipe, Clock::time_point deadline, const std::string& proxy_server = "") {
  Json context_params{{"disposeOnDetach", true}};
  if (!proxy_server.empty()) {
    context_params["proxyServer"] = proxy_server;
    // Chromium otherwise sends loopback addresses around any proxy.
    context_params["proxyBypassList"] = "<-loopback>";
  }
  const Json context = pipe.call("Target.createBrowserContext", context_params, "", deadline);
  Page page{context.value("browserContextId", ""), ""};
  try {
    const Json target =
        pipe.call("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", page.context_id}}, "", deadline);
    const Json attached = pipe.call("Target.attachToTarget",
                                    {{"targetId", target.value("targetId", "")}, {"flatten", true}}, "", deadline);
    page.session_id = attached.value("sessionId", "");
    pipe.open_session(page.session_id);
    pipe.call("Page.enable", Json::object(), page.session_id, deadline);
    pipe.call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, page.session_id, deadline);
  } catch (const ProtocolError&) {
    close_page(pipe, page);
    throw;
  }
  return page;
}

// The spare page opened after the last call, else a new one; a page with a
// proxy of its own is always new, since the spare's context has none.
Page open_page(Browser& browser, const PageRequest& request, Clock::time_point deadline) {
  const std::optional<Page> spare = request.proxy_server.empty() ? browser.take_spare() : std::nullopt;
  const Page page = spare ? *spare : open_blank_page(browser.pipe(), deadline, request.proxy_server);
  try {
    browser.pipe().call("Emulation.setUserAgentOverride", {{"userAgent", request.user_agent}}, page.session_id,
                        deadline);
  } catch (const ProtocolError&) {
    close_page(browser.pipe(), page);
    throw;
  }
  return page;
}

// Empty on success, else the navigation's failure text.
std::string navigate(Pipe& pipe, const Page& page, const PageRequest& request) {
  const auto deadline = Clock::now() + request.time_limit;
  const std::string timed_out = "timed out after " + std::to_string(request.time_limit.count()) + " ms waiting for " +
                                wait_state(request.wait_until).word;
  try {
    const Json navigation = pipe.call("Page.navigate", {{"url", request.url}}, page.session_id, deadline);
    const std::string error_text = navigation.value("errorText", "");
    if (!error_text.empty()) return error_text + " at " + request.url;
    // Without a loader the navigation stayed inside the document: nothing to wait for.
    if (!navigation.contains("loaderId")) return "";
    const Json frame_id = navigation["frameId"];
    const Json loader_id = navigation["loaderId"];
    auto reached = [&](const char* name) {
      pipe.wait_event(
          page.session_id,
          [&](const Json& event) {
            if (event.value("method", "") != "Page.lifecycleEvent") return false;
            const Json& params = event["params"];
            return params.value("name", "") == name && params["frameId"] == frame_id && params["loaderId"] == loader_id;
          },
          deadline);
    };
    // Idle counts only once the page has loaded, not in a lull before it.
    if (request.wait_until == WaitUntil::NetworkIdle) reached("load");
    reached(wait_state(request.wait_until).lifecycle_event);
    return "";
  } catch (const ProtocolError& error) {
    return error.kind == ProtocolError::Kind::TimedOut ? timed_out : error.what();
  }
}

// Navigates and reads the page in a context of its own on `browser`.
PageResult load_page(Browser& browser, const PageRequest& request, std::chrono::milliseconds setup_limit,
                     bool& browser_stuck) {
  Pipe& pipe = browser.pipe();
  Page page;
  try {
    page = open_page(browser, request, Clock::now() + setup_limit);
  } catch (const ProtocolError& error) {
    return failure(Status::Failed, error.what());
  }
  PageResult result;
  try {
    const std::string navigation_error = navigate(pipe, page, request);
    if (!navigation_error.empty()) {
      result = failure(Status::NavigationFailed, navigation_error);
    } else {
      const Json evaluated = pipe.call("Runtime.evaluate", {{"expression", READ_PAGE_SCRIPT}, {"returnByValue", true}},
                                       page.session_id, Clock::now() + setup_limit);
      const Json value = evaluated.contains("result") ? evaluated["result"].value("value", Json()) : Json();
      if (evaluated.contains("exceptionDetails")) {
        result = failure(Status::Failed, "reading the page failed");
      } else if (!value.is_array() || value.size() != 2 || !value[0].is_string() || !value[1].is_string()) {
        result = failure(Status::Failed, "reading the page gave no document");
      } else {
        result.title = value[0].get<std::string>();
        result.html = value[1].get<std::string>();
      }
    }
  } catch (const ProtocolError& error) {
    result = failure(Status::Failed, error.what());
  }
  browser_stuck = !close_page(pipe, page);
  if (!browser_stuck && request.proxy_server.empty()) {
    browser.prepare_spare(
        [setup_limit](Pipe& spare_pipe) { return open_blank_page(spare_pipe, Clock::now() + setup_limit); });
  }
  return result;
}

}  // namespace

std::optional<WaitUntil> parse_wait_until(std::string_view word) {
  for (const WaitState& state : WAIT_STATES)
    if (word == state.word) return state.wait_until;
  return std::nullopt;
}

PageResult render_page(const PageRequest& request, BrowserKeeper& keeper) {
  const auto executable = chromium::find_executable();
  if (!executable) return failure(Status::BrowserMissing, "no chromium executable found on PATH");
  const auto setup_limit = std::max(request.time_limit, SETUP_ALLOWANCE);
  // A kept browser that died since its last use fails the first attempt; one
  // more on a fresh browser tells that apart from a page that kills it.
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<BrowserKeeper::Lease> lease;
    try {
      lease = keeper.acquire(*executable, Clock::now() + setup_limit);
    } catch (const chromium::LaunchError& error) {
      return failure(Status::BrowserDidNotStart, error.what());
    }
    bool browser_stuck = false;
    PageResult result = load_page(lease->browser(), request, setup_limit, browser_stuck);
    const bool died = !lease->browser().alive();
    if (browser_stuck || died) keeper.discard(lease->browser());
    if (!(died && lease->reused() && attempt == 0)) return result;
  }
}

}  // namespace ovrana::cdp
