/*
 * Implements the web render tool. web_render checks the arguments, starts a ReachFilter for this
 * one call and judges the page's own literal address before any engine runs. render_through then
 * tries the ways in order: the plain download alone when renderer_engine asks for it, otherwise
 * the hidden web view, otherwise the headless browser, which falls back to the plain download when
 * no browser starts. All ways share the one filter, so a refusal in any of them shows in refusals
 * and becomes the refusal error at the end.
 */
#include "tools/renderer.h"

#include "core/config.h"
#include "core/settings_parse.h"
#include "platform/ascii_text.h"
#include "platform/log.h"
#include "platform/url.h"
#include "tools/reach_filter.h"
#include "tools/renderer_static.h"
#include "tools/webview_render.h"
#include "web/cdp/cdp.h"
#include "web/html/basic_extract.h"
#include "web/html/readability.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>

namespace ovrana::tools::renderer {

// The handler name "web_render" is the key tool_module registers. The defaults listed here match
// the ones web_render applies when an argument is missing.
const Json TOOL_MANIFEST = Json::array({Json{
    {"name", "local_web_render"},
    {"handler", "web_render"},
    {"description",
     "使用用户本地浏览器渲染指定 URL，提取正文文本内容，支持 JS 渲染的动态页面（OvranaCode "
     "本地工具）。可以进行搜索、爬取网页等操作。"},
    {"parameters",
     {{"type", "object"},
      {"required", {"url"}},
      {"properties",
       {{"url", {{"type", "string"}, {"description", "目标页面 URL"}}},
        {"wait_for",
         {{"type", "string"},
          {"enum", {"load", "networkidle", "domcontentloaded"}},
          {"default", "networkidle"},
          {"description", "等待策略"}}},
        {"extract_mode",
         {{"type", "string"},
          {"enum", {"readability", "full_text", "html"}},
          {"default", "readability"},
          {"description", "提取模式：readability=正文、full_text=全文、html=原始HTML"}}}}}}},
}});

namespace {

constexpr const char* STATIC_WARNING = "后台 WebView 与无头浏览器均不可用，已降级为纯静态抓取";
constexpr long long DEFAULT_TIME_LIMIT_SECONDS = 20;
constexpr const char* ALLOW_PRIVATE_KEY = "render_allow_private_hosts";

// set_public_loopback_ports writes this and each render reads it, possibly on other threads, so
// each render takes a copy under the lock.
std::mutex public_ports_mutex;
std::vector<std::uint16_t> public_ports;

std::vector<std::uint16_t> public_loopback_ports() {
  std::lock_guard lock(public_ports_mutex);
  return public_ports;
}

// Addresses and error texts come from the model and from pages.
void warn(const std::string& text) { log::line("[OvranaRender] " + log::escaped(text)); }

Json error_record(const std::string& text) { return Json{{"error", text}}; }

// The renderer_timeout setting, in seconds. A value that does not convert gives the 20-second
// default, and anything below one second becomes one, so "0" or "-5" gives 1s.
std::chrono::seconds time_limit() {
  const auto seconds = settings::to_integer(config::config().get("renderer_timeout", DEFAULT_TIME_LIMIT_SECONDS));
  // A limit under a second would fail every page before it could load.
  return std::chrono::seconds(seconds ? std::max<long long>(*seconds, 1) : DEFAULT_TIME_LIMIT_SECONDS);
}

// Only "html" returns the markup unchanged; every other mode goes through extract_readability.
std::string page_content(const std::string& html, const std::string& extract_mode) {
  return extract_mode == "html" ? html : extract_readability(html);
}

// Uses the socks5h form so that libcurl hands host names to the filter unresolved instead of
// looking them up itself.
Json render_static(const std::string& url, const std::string& extract_mode, const ReachFilter& reach) {
  const StaticPage page = fetch_static(url, time_limit(), reach.curl_proxy_url());
  if (!page.error.empty()) return error_record(page.error);
  return Json{{"title", page.title},
              {"content", page_content(page.html, extract_mode)},
              {"url", page.final_url},
              {"engine", STATIC_LABEL}};
}

// Each failure status becomes its own error text. A rendered record reports the requested url, not
// the address where redirects ended.
Json render_webview(webview_render::HiddenRenderer& hidden, const std::string& url, const std::string& extract_mode,
                    const ReachFilter& reach) {
  const std::chrono::seconds limit = time_limit();
  const webview_render::RenderOutcome outcome = hidden.render(url, limit, reach.proxy_url());
  using Status = webview_render::RenderOutcome::Status;
  switch (outcome.status) {
    case Status::CreateFailed: return error_record("创建后台 WebView 失败: " + outcome.detail);
    case Status::TimedOut: return error_record("WebView 渲染超时 (" + std::to_string(limit.count()) + "s)");
    case Status::LoadFailed: return error_record("WebView 加载失败: " + outcome.detail);
    case Status::ScriptFailed: return error_record("WebView JS 执行异常: " + outcome.detail);
    case Status::Rendered: break;
  }
  return Json{{"title", outcome.title},
              {"content", page_content(outcome.html, extract_mode)},
              {"url", url},
              {"engine", "webview"}};
}

// The hidden web view's record, or nullopt to go on with the next way.
std::optional<Json> try_webview(const std::string& url, const std::string& extract_mode, const ReachFilter& reach) {
  const auto hidden = webview_render::hidden_renderer();
  // Without a hidden renderer, or without an open window, the web view is not tried at all.
  if (!hidden) return std::nullopt;
  try {
    if (!hidden->has_open_window()) return std::nullopt;
    Json record = render_webview(*hidden, url, extract_mode, reach);
    // A refused address stays refused in the other ways too.
    if (!record.contains("error") || !reach.refusals().empty()) return record;
    // A web view error without any refusal is only logged, and the next way gets the page.
    warn("WebView render API fallback due to: " + record["error"].get<std::string>());
  } catch (const std::exception& failure) {
    warn(std::string("WebView initialization skipped: ") + failure.what());
  }
  return std::nullopt;
}

// BrowserMissing and BrowserDidNotStart both fall through to the plain download. If that fails
// too, the error for BrowserDidNotStart keeps the browser's own error beside the download's.
Json render_headless(const std::string& url, cdp::WaitUntil wait_until, const std::string& extract_mode,
                     const ReachFilter& reach) {
  const cdp::PageResult page = cdp::render_page({url, wait_until, time_limit(), USER_AGENT, reach.proxy_url()});
  using Status = cdp::PageResult::Status;
  switch (page.status) {
    case Status::Rendered:
      return Json{{"title", page.title}, {"content", page_content(page.html, extract_mode)}, {"url", url}};
    case Status::NavigationFailed: return error_record("Navigation failed: " + page.error);
    case Status::Failed: return error_record(page.error);
    case Status::BrowserMissing:
    case Status::BrowserDidNotStart: break;
  }
  // No usable browser: the plain download is the last resort.
  Json record = render_static(url, extract_mode, reach);
  if (record.contains("error")) {
    const std::string static_error = record["error"].get<std::string>();
    return error_record(page.status == Status::BrowserMissing ? "网页渲染器与静态抓取全部失败: " + static_error
                                                              : page.error + "; 静态抓取也失败: " + static_error);
  }
  // A successful fallback carries this warning, so the caller can tell that no scripts ran.
  record["warning"] = STATIC_WARNING;
  return record;
}

// Every way, in order of preference, each request through `reach`.
Json render_through(const std::string& url, cdp::WaitUntil wait_until, const std::string& extract_mode,
                    const ReachFilter& reach) {
  // Setting renderer_engine to STATIC_WORD skips both browsers.
  if (settings::to_word(config::config().get("renderer_engine", "auto")) == STATIC_WORD)
    return render_static(url, extract_mode, reach);
  if (auto record = try_webview(url, extract_mode, reach)) return *record;
  return render_headless(url, wait_until, extract_mode, reach);
}

}  // namespace

void set_public_loopback_ports(std::vector<std::uint16_t> ports) {
  std::lock_guard lock(public_ports_mutex);
  public_ports = std::move(ports);
}

// An empty extraction gives NO_MAIN_CONTENT. An exception from the extractor falls back to
// basic_extract instead of failing the render.
std::string extract_readability(const std::string& html) {
  try {
    const std::string text = html::readability_extract(html);
    return text.empty() ? NO_MAIN_CONTENT : text;
  } catch (const std::exception& failure) {
    warn(std::string("main-content extraction failed (") + failure.what() + "), using the basic extractor");
    return html::basic_extract(html);
  }
}

Json web_render(const Json& args) {
  const std::string url = args.value("url", "");
  const std::string wait_for = args.value("wait_for", "networkidle");
  const std::string extract_mode = args.value("extract_mode", "readability");
  // Any text outside the three manifest values yields no value and is rejected here, before any
  // filter starts.
  const auto wait_until = cdp::parse_wait_until(wait_for);
  if (!wait_until)
    return error_record("wait_for must be load, networkidle or domcontentloaded, not \"" + wait_for + "\"");
  // Any other scheme (file:, data:, view-source:, ...) would read what allowed_dirs guards.
  if (const std::string scheme = url::split(ascii_text::trim(url)).scheme; scheme != "http" && scheme != "https") {
    return error_record("Only http and https addresses are rendered, not \"" + scheme + "\": " + url);
  }

  // A remote model must not read this machine's or its network's own services.
  const Result<std::unique_ptr<ReachFilter>> started =
      ReachFilter::start({.allow_private = settings::on_word(config::config().get(ALLOW_PRIVATE_KEY, false)),
                          .public_loopback_ports = public_loopback_ports()});
  if (!started) return error_record("cannot start the render's address filter: " + started.error);
  ReachFilter& reach = **started.value;
  // Called only once refusals holds at least one entry; the first refusal names the destination in
  // the error.
  auto refusal = [&] {
    return error_record("Private and local addresses are not rendered: " + url + " led to " + reach.refusals().front() +
                        "; set " + ALLOW_PRIVATE_KEY + " to true to allow them");
  };
  const std::string trimmed = ascii_text::trim(url);
  const int written_port = url::port(trimmed);
  const int port = written_port >= 0 ? written_port : url::split(trimmed).scheme == "https" ? 443 : 80;
  // Refuses a literal host before any engine starts. A name returns false here and is judged when
  // a connection to it is made.
  if (reach.refuse_literal(url::host(trimmed), static_cast<std::uint16_t>(port))) return refusal();
  const Json record = render_through(url, *wait_until, extract_mode, reach);
  // A page that only had a picture refused still rendered; a failed one failed for this.
  if (!record.contains("error") || reach.refusals().empty()) return record;
  return refusal();
}

// Registers web_render under the handler name the manifest uses.
ToolModule tool_module() {
  return ToolModule{.name = "tools.renderer", .load = [] {
                      return LoadedModule{.TOOL_MANIFEST = TOOL_MANIFEST, .handlers = {{"web_render", web_render}}};
                    }};
}

}  // namespace ovrana::tools::renderer
